# Cross-building the programs as native 64-bit Windows programs with MinGW-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The -posix compilers, because the -win32 thread model of GCC 12 has no std::thread or
# std::mutex. Programs built here run on this machine under Wine (ctest does so through the
# emulator below).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KOLBIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KOLBIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOLBIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KOLBIX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOLBIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static, so that an .exe imports system DLLs only: without it, it needs libstdc++, libgcc and
# winpthread's DLLs beside it, and -lz would take zlib's import library.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Each build folder runs its programs in a Wine prefix of its own, so that two builds never
# share a wineserver (cmake/UnitTests.cmake keeps it up for a test run).
set(KOLBIX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${KOLBIX_WINE_PREFIX})
