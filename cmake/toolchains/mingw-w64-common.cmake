# Shared by the mingw-w64 toolchain files; VARNO_WIN_TRIPLET names the target.

# The -posix compilers: GCC 12's win32 thread model has no std::thread or
# std::mutex.
set(CMAKE_C_COMPILER ${VARNO_WIN_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNO_WIN_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNO_WIN_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNO_WIN_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 is the oldest system the DLLs are meant to load on: HIS
# workstations keep it for years, and everything the platform layer calls
# (GetTickCount64, SHGetKnownFolderPath, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
# job objects) is there since Vista or 7. Nothing newer is called without
# being looked up at run time.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE
                        WIN32_LEAN_AND_MEAN NOMINMAX)

# The C and C++ run-times and winpthread linked in, so that a DLL or program
# needs nothing beside it but the system's own DLLs.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT
       " -static -static-libgcc -static-libstdc++")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT
       " -static -static-libgcc -static-libstdc++")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT
       " -static -static-libgcc -static-libstdc++")

# Tests and other built programs run through wine on the build machine.
# Debian's "wine" starts wine32 whenever it is installed, which cannot run
# where the kernel runs no 32-bit programs, so 64-bit programs go to wine64
# itself.
if(VARNO_WIN_TRIPLET MATCHES "^x86_64")
  find_program(VARNO_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
else()
  find_program(VARNO_WINE NAMES wine)
endif()
if(VARNO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNO_WINE})
endif()
