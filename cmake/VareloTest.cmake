# varelo_test(NAME name SOURCES ... [LIBS ...] [ENV VAR=value ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable, registered as one CTest test. ENV entries are set for that
# test only, after the defaults (debug switches are read once per process, so a test that needs a switch on
# gets its own process).
function(varelo_test)
  cmake_parse_arguments(VT "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS;ARGS" ${ARGN})
  if(NOT TARGET ${VT_NAME})
    add_executable(${VT_NAME} ${VT_SOURCES})
    target_link_libraries(${VT_NAME} PRIVATE varelo_test_support ${VT_LIBS})
    target_precompile_headers(${VT_NAME} REUSE_FROM varelo_test_pch)
    target_compile_definitions(${VT_NAME} PRIVATE
      VARELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VARELO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  endif()
  set(_test_name ${VT_NAME})
  if(VT_ARGS)
    # A run of a filter is named after it: "--gtest_filter=PatchDump.*" gives
    # name.PatchDump, "--gtest_filter=-MemoryDebug*" (all but those) name.not_MemoryDebug.
    string(REGEX REPLACE "^--gtest_filter=" "" _suffix "${VT_ARGS}")
    string(REGEX REPLACE "^-" "not_" _suffix "${_suffix}")
    string(REPLACE "*" "" _suffix "${_suffix}")
    string(MAKE_C_IDENTIFIER "${_suffix}" _suffix)
    string(REGEX REPLACE "_+$" "" _suffix "${_suffix}")
    set(_test_name ${VT_NAME}.${_suffix})
  endif()
  add_test(NAME ${_test_name} COMMAND ${VT_NAME} ${VT_ARGS})
  # CTest runs tests side by side: each gets one network thread unless it sets its own, so that
  # parallel tests do not crowd the cores and push a patch past the one-second NPU limit.
  set(_env "ANDROID_LOG_TAGS=*:S" "VARELO_NN_THREADS=1" ${VT_ENV})
  set_tests_properties(${_test_name} PROPERTIES ENVIRONMENT "${_env}")
  if(VT_LABELS)
    set_tests_properties(${_test_name} PROPERTIES LABELS "${VT_LABELS}")
  endif()
  if(VT_TIMEOUT)
    set_tests_properties(${_test_name} PROPERTIES TIMEOUT ${VT_TIMEOUT})
  else()
    set_tests_properties(${_test_name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
