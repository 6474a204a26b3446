# The host's settings files: the committed templates in config/ name their model directory as
# @VARELO_MODEL_DIR@, which is filled in here with this source tree's models/ folder.
set(VARELO_CONFIG_FILES
  textSRconfig.xml
  rgbSRconfig.xml
  demoire/textSRconfig.xml)

# Configures every settings template into <out_dir> with VARELO_MODEL_DIR = <model_dir>
# (a function, so that the variable stays local).
function(varelo_configure_settings out_dir model_dir)
  set(VARELO_MODEL_DIR ${model_dir})
  foreach(_cfg ${VARELO_CONFIG_FILES})
    configure_file(${PROJECT_SOURCE_DIR}/config/${_cfg} ${out_dir}/${_cfg} @ONLY)
  endforeach()
endfunction()

# The build tree's settings name the bundled models; a build whose tests run under an emulator
# names the test placeholders instead (tests/support), because the trained networks take longer
# there than the engine's one-second limit for an NPU run.
set(VARELO_SETTINGS_MODEL_DIR ${PROJECT_SOURCE_DIR}/models CACHE PATH
  "model directory that the build tree's settings files name")
varelo_configure_settings(${PROJECT_BINARY_DIR}/config ${VARELO_SETTINGS_MODEL_DIR})
