# SPDX-License-Identifier: MIT
# IBM Z (Debian's s390x), the big-endian target, built with Debian's cross
# compiler and run under qemu-user:
#
#   apt-get install g++-s390x-linux-gnu qemu-user googletest
#   cmake -S . -B build-s390x \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
set(FOURTH_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(FOURTH_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
