# SPDX-License-Identifier: MIT
# 64-bit Arm (Debian's arm64), built with Debian's cross compiler and run
# under qemu-user:
#
#   apt-get install g++-aarch64-linux-gnu qemu-user googletest
#   cmake -S . -B build-aarch64 \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(FOURTH_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(FOURTH_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
