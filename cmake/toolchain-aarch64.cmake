# AArch64 Linux, with Debian's g++-aarch64-linux-gnu and qemu-user:
#   cmake -S . -B build-aarch64 --toolchain cmake/toolchain-aarch64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TONERENDER_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
