# Every dependency comes from Debian's packages (scripts/bootstrap installs them).
find_package(Threads REQUIRED)

find_path(TINYXML2_INCLUDE_DIR tinyxml2.h REQUIRED)
find_library(TINYXML2_LIBRARY tinyxml2 REQUIRED)
add_library(dep_tinyxml2 INTERFACE)
target_include_directories(dep_tinyxml2 INTERFACE ${TINYXML2_INCLUDE_DIR})
target_link_libraries(dep_tinyxml2 INTERFACE ${TINYXML2_LIBRARY})

find_path(HWY_INCLUDE_DIR hwy/highway.h REQUIRED)
find_library(HWY_LIBRARY hwy REQUIRED)
add_library(dep_hwy INTERFACE)
target_include_directories(dep_hwy INTERFACE ${HWY_INCLUDE_DIR})
target_link_libraries(dep_hwy INTERFACE ${HWY_LIBRARY})

find_path(OPENCL_INCLUDE_DIR CL/cl.h REQUIRED)
find_library(OPENCL_LIBRARY OpenCL REQUIRED)
add_library(dep_opencl INTERFACE)
target_include_directories(dep_opencl INTERFACE ${OPENCL_INCLUDE_DIR})
target_link_libraries(dep_opencl INTERFACE ${OPENCL_LIBRARY})
target_compile_definitions(dep_opencl INTERFACE CL_TARGET_OPENCL_VERSION=200)

# OpenCV ships neither a CMake config nor a pkg-config file for these modules here.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(mod core dnn imgproc)
  find_library(OPENCV_${mod}_LIBRARY opencv_${mod})
endforeach()
add_library(dep_opencv_dnn INTERFACE)
target_include_directories(dep_opencv_dnn INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(dep_opencv_dnn INTERFACE ${OPENCV_dnn_LIBRARY} ${OPENCV_core_LIBRARY})
add_library(dep_opencv_imgproc INTERFACE)
target_include_directories(dep_opencv_imgproc INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(dep_opencv_imgproc INTERFACE ${OPENCV_imgproc_LIBRARY} ${OPENCV_core_LIBRARY})

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb)
add_library(dep_stb INTERFACE)
target_include_directories(dep_stb INTERFACE ${STB_INCLUDE_DIR})

find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
add_library(dep_nlohmann_json INTERFACE)
target_include_directories(dep_nlohmann_json INTERFACE ${NLOHMANN_JSON_INCLUDE_DIR})

find_library(YUV_LIBRARY NAMES libyuv.so yuv)

if(VARELO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VARELO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
