# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu compilers against an arm64
# sysroot (scripts/arm64-sysroot makes one), run under qemu-user.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/Arm64Toolchain.cmake -DVARELO_ARM64_SYSROOT=<dir> ...
# The sysroot may also come from the environment variable of the same name.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(NOT VARELO_ARM64_SYSROOT)
  set(VARELO_ARM64_SYSROOT "$ENV{VARELO_ARM64_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${VARELO_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu")
  message(FATAL_ERROR "VARELO_ARM64_SYSROOT='${VARELO_ARM64_SYSROOT}' is not an arm64 sysroot")
endif()
# try_compile projects read this file again: hand them the sysroot too.
set(ENV{VARELO_ARM64_SYSROOT} "${VARELO_ARM64_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARELO_ARM64_SYSROOT)

set(CMAKE_SYSROOT "${VARELO_ARM64_SYSROOT}")
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries, headers and package configs come from the sysroot only; programs (protoc,
# readelf, ...) from the host.
set(CMAKE_FIND_ROOT_PATH "${VARELO_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VARELO_ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
  "${VARELO_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${VARELO_ARM64_SYSROOT}/usr/share/pkgconfig")

# Test programs run under qemu with the sysroot as the root of their absolute paths; the CPU
# model comes from QEMU_CPU in the environment.
find_program(VARELO_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VARELO_QEMU_AARCH64};-L;${VARELO_ARM64_SYSROOT}")
