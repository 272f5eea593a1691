# SPDX-License-Identifier: MIT
# Shared by the toolchain files for Debian's cross compilers: set
# FOURTH_CROSS_TRIPLET (aarch64-linux-gnu), CMAKE_SYSTEM_PROCESSOR and
# FOURTH_QEMU (qemu-aarch64), then include this file.
#
# Needs Debian's g++-<triplet> for the compiler and its target's C library
# under /usr/<triplet>, and qemu-user to run what it builds: ctest runs the
# test programs through CMAKE_CROSSCOMPILING_EMULATOR, and the tests run the
# built `fourth` the same way.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${FOURTH_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${FOURTH_CROSS_TRIPLET}-g++)

# Libraries, headers and CMake packages come from the target's tree only, so
# that the build machine's own (a host GoogleTest above all) are never taken
# for the target's; programs come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${FOURTH_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user finds the target's dynamic loader and libraries under -L.
find_program(FOURTH_QEMU_PATH ${FOURTH_QEMU})
if(FOURTH_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${FOURTH_QEMU_PATH} -L /usr/${FOURTH_CROSS_TRIPLET})
elseif(NOT CMAKE_IN_TRY_COMPILE)
  message(WARNING "${FOURTH_QEMU} was not found (Debian's qemu-user): "
    "the build works, but nothing it makes can run here, the tests included")
endif()
