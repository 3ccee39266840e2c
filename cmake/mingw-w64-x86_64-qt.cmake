# Cross-builds for 64-bit Windows like mingw-w64-x86_64.cmake, but with the compiler's runtime
# (libstdc++, libgcc, winpthread) as DLLs: Qt's DLLs and the program built on them must share one
# C++ runtime, so nothing is linked statically. Used to build Qt for Windows
# (scripts/build-qt-windows.sh) and the Windows program on it (preset windows-qt).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
