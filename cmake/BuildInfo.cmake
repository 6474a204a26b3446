# The version banner names the commit and branch the library was built from; the header is
# refreshed at every build (and rewritten only when they change). Outside a git checkout
# both say "unknown". The compile time and date come from the compiler (__TIME__, __DATE__).
set(VARELO_BUILD_INFO_HEADER ${PROJECT_BINARY_DIR}/generated/BuildInfo.h)
add_custom_target(varelo_build_info
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${VARELO_BUILD_INFO_HEADER}
          -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
  BYPRODUCTS ${VARELO_BUILD_INFO_HEADER}
  COMMENT "Reading the build's commit and branch"
  VERBATIM)
