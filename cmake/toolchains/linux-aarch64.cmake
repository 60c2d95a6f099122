# Cross-compiling for arm64 Debian with Debian's cross compilers, against a
# root of Debian's arm64 packages (scripts/cross-arm64 unpacks one). Programs
# built here run under qemu-user, which ctest uses for every test.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT VARNO_ARM64_ROOT)
  set(VARNO_ARM64_ROOT "$ENV{VARNO_ARM64_ROOT}")
endif()
if(NOT VARNO_ARM64_ROOT)
  set(VARNO_ARM64_ROOT /var/cache/varno/arm64-root)
endif()
# try_compile projects see this file again, with the cache only partly
# passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNO_ARM64_ROOT)
set(CMAKE_SYSROOT "${VARNO_ARM64_ROOT}")

set(CMAKE_FIND_ROOT_PATH "${VARNO_ARM64_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VARNO_ARM64_ROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
  "${VARNO_ARM64_ROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${VARNO_ARM64_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# moc, rcc and uic are the host's.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# The programs the tests start themselves reach qemu through the binfmt
# handler scripts/cross-arm64 registers, which finds the root by
# QEMU_LD_PREFIX in the environment they inherit. Qt looks for its plugin
# directory in a way qemu does not redirect into the root, so it is named.
set(CMAKE_CROSSCOMPILING_EMULATOR
  /usr/bin/env "QEMU_LD_PREFIX=${VARNO_ARM64_ROOT}"
  "QT_PLUGIN_PATH=${VARNO_ARM64_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/qt6/plugins"
  qemu-aarch64-static)
