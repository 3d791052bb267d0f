# Windows x86-64, with Debian's MinGW-w64 GCC 12 and wine to run what is built:
#   cmake -S . -B build-windows --toolchain cmake/toolchain-mingw-w64-x86_64.cmake
#
# The compiler of the posix threading model (g++-mingw-w64-x86-64-posix): in
# GCC 12 only that model gives libstdc++ std::thread, std::jthread and the
# waits of std::atomic, which the tone cache uses; the win32 model has them
# from GCC 13 on. The code itself uses the standard library alone for threads.
#
# The C and C++ run-times of GCC (libgcc, libstdc++ and the threads under
# it) are linked in statically, so that a program or the DLL needs only the
# DLLs of Windows itself (msvcrt.dll, kernel32.dll, ...).
#
# wine runs the test discovery of gtest_discover_tests and ctest's tests, in
# a prefix of its own inside the build directory (set up by its first run,
# about 20 s), its messages off.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TONERENDER_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TONERENDER_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TONERENDER_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TONERENDER_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TONERENDER_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# CMake packages also where CMAKE_PREFIX_PATH says, as they are: a program
# built against an unpacked zip of the library finds it there.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all wine)
