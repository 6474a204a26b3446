# Installation of the tool, the data folders and the package files.
#
#   <prefix>/lib/libVareloAlgo.so
#   <prefix>/lib/VareloAlgo/        the host platform libraries it loads (liblog.so, ...)
#   <prefix>/include/VareloAlgo/VareloAlgoInterface.h
#   <prefix>/bin/varelo
#   <prefix>/share/VareloAlgo/{config,models,cl,samples}
#   <prefix>/lib/cmake/VareloAlgo/   find_package(VareloAlgo) -> VareloAlgo::VareloAlgo
#   <prefix>/lib/pkgconfig/VareloAlgo.pc
#
# Everything is found relative to where it lies, so a prefix given at install time
# (cmake --install build --prefix DIR) works; the settings files are configured for the
# installed model directory when they are installed.
include(CMakePackageConfigHelpers)

set(VARELO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/VareloAlgo)
set(VARELO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VareloAlgo)

# The platform libraries find each other in their private directory; the library and the
# camera host find them there from the library directory, the tool from bin/.
file(RELATIVE_PATH _varelo_lib_to_host ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}
     ${CMAKE_INSTALL_PREFIX}/${VARELO_HOST_INSTALL_LIBDIR})
foreach(_lib android_log android_cutils QeNNAdapter DMR)
  if(TARGET ${_lib})
    set_target_properties(${_lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
foreach(_lib VareloAlgo varelo_camera_host)
  if(TARGET ${_lib})
    set_target_properties(${_lib} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${_varelo_lib_to_host}")
  endif()
endforeach()
if(TARGET varelo_camera_host)
  install(TARGETS varelo_camera_host LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET varelo)
  file(RELATIVE_PATH _varelo_bin_to_lib ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(varelo PROPERTIES INSTALL_RPATH
    "$ORIGIN/${_varelo_bin_to_lib};$ORIGIN/${_varelo_bin_to_lib}/${_varelo_lib_to_host}")
  install(TARGETS varelo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Consumers of the package include <VareloAlgoInterface.h>.
set_property(TARGET VareloAlgo APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/VareloAlgo>)

# Data: models (the test models stay in the tree), the OpenCL program, the sample.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/models/ DESTINATION ${VARELO_INSTALL_DATADIR}/models
  PATTERN test EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/cl/ DESTINATION ${VARELO_INSTALL_DATADIR}/cl)
# Only the sample itself: results written beside it stay behind.
install(FILES ${PROJECT_SOURCE_DIR}/samples/document.png DESTINATION ${VARELO_INSTALL_DATADIR}/samples)

# Settings files: their templates name the model directory as @VARELO_MODEL_DIR@, known only
# once the install prefix is. They are configured into a staging folder of the build tree
# and installed from there (so DESTDIR and the install manifest apply as usual).
install(CODE "
  set(_varelo_config_src \"${PROJECT_SOURCE_DIR}/config\")
  set(_varelo_config_stage \"${PROJECT_BINARY_DIR}/install-config\")
  set(_varelo_datadir \"${VARELO_INSTALL_DATADIR}\")
")
install(CODE [[
  if(IS_ABSOLUTE "${_varelo_datadir}")
    set(_varelo_data "${_varelo_datadir}")
  else()
    set(_varelo_data "${CMAKE_INSTALL_PREFIX}/${_varelo_datadir}")
  endif()
  set(VARELO_MODEL_DIR "${_varelo_data}/models")
  file(REMOVE_RECURSE "${_varelo_config_stage}")
  file(GLOB_RECURSE _varelo_templates RELATIVE "${_varelo_config_src}" "${_varelo_config_src}/*.xml")
  foreach(_t IN LISTS _varelo_templates)
    configure_file("${_varelo_config_src}/${_t}" "${_varelo_config_stage}/${_t}" @ONLY)
  endforeach()
  if(_varelo_templates)
    file(INSTALL "${_varelo_config_stage}/" DESTINATION "${_varelo_data}/config")
  endif()
]])

# find_package(VareloAlgo): the library target with its header directory.
install(EXPORT VareloAlgoTargets NAMESPACE VareloAlgo:: DESTINATION ${VARELO_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VareloAlgoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VareloAlgoConfig.cmake
  INSTALL_DESTINATION ${VARELO_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR VARELO_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VareloAlgoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VareloAlgoConfig.cmake ${PROJECT_BINARY_DIR}/VareloAlgoConfigVersion.cmake
  DESTINATION ${VARELO_INSTALL_CMAKEDIR})

# pkg-config, with its prefix taken relative to where the .pc file lies.
set(_varelo_pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VARELO_PC_PREFIX ${CMAKE_INSTALL_PREFIX}/${_varelo_pcdir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VARELO_PC_PREFIX "${VARELO_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/VareloAlgo.pc.in ${PROJECT_BINARY_DIR}/VareloAlgo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/VareloAlgo.pc DESTINATION ${_varelo_pcdir})
