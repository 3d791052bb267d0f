# The part of the cross toolchain files (toolchain-aarch64.cmake,
# toolchain-riscv64.cmake, toolchain-s390x.cmake) that is the same for every
# target: Debian's cross compiler for TONERENDER_CROSS_TRIPLET, the target's
# libraries and headers from /usr/TRIPLET (the cross compiler's own glibc,
# libstdc++ and libgcc), and qemu-user to run what is built for the target
# (the test discovery of gtest_discover_tests, and ctest), with the same
# libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TONERENDER_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TONERENDER_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TONERENDER_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${TONERENDER_CROSS_TRIPLET})
