# s390x Linux (big-endian, binary128 long double), with Debian's
# g++-s390x-linux-gnu and qemu-user:
#   cmake -S . -B build-s390x --toolchain cmake/toolchain-s390x.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TONERENDER_CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
