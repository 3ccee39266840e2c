# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the -posix variant: its libstdc++
# has std::thread and std::mutex). Test programs run under Wine.
#   cmake --preset windows-cross            (see scripts/test-windows.sh)
# TAPWRIGHT_MINGW_PREFIX: a folder with libraries built for the target (GoogleTest), searched
# by find_package next to the compiler's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# One self-contained .exe: libstdc++, libgcc and winpthread linked in, so Wine (or a Windows
# machine) needs none of the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# find_package and friends look for target libraries only in the target's folders.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(DEFINED ENV{TAPWRIGHT_MINGW_PREFIX} AND NOT TAPWRIGHT_MINGW_PREFIX)
  set(TAPWRIGHT_MINGW_PREFIX $ENV{TAPWRIGHT_MINGW_PREFIX})
endif()
if(TAPWRIGHT_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TAPWRIGHT_MINGW_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${TAPWRIGHT_MINGW_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
