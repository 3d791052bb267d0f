# 64-bit RISC-V Linux (rv64gc, Debian's baseline), with Debian's
# g++-riscv64-linux-gnu and qemu-user:
#   cmake -S . -B build-riscv64 --toolchain cmake/toolchain-riscv64.cmake
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(TONERENDER_CROSS_TRIPLET riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
