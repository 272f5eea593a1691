# SPDX-License-Identifier: MIT
# 32-bit x86 (Debian's i386), built by the native g++ with -m32 and run
# natively where the kernel runs 32-bit x86 programs, under qemu-user where
# it does not (a kernel built without IA-32 emulation, as some virtual
# machines have):
#
#   apt-get install g++-12-multilib googletest [qemu-user]
#   cmake -S . -B build-i386 \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i386-linux-gnu.cmake
#
# (g++-multilib would do as well, but it conflicts with the cross compilers.)
# -march=i686 is Debian's i386 baseline, which has no SSE2: any SSE2 code
# must be chosen at run time, as on the oldest machine Debian supports.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(fourth_i386_flags "-m32 -march=i686")
# The kernel's x86 headers in /usr/include/x86_64-linux-gnu/asm serve 32-bit
# programs too; gcc-multilib links them to /usr/include/asm, g++-12-multilib
# does not. Without that link or the i386 headers, the same link goes here.
if(NOT EXISTS /usr/include/asm AND NOT EXISTS /usr/include/i386-linux-gnu/asm)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/i386-include)
  file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm
       ${CMAKE_BINARY_DIR}/i386-include/asm SYMBOLIC)
  string(APPEND fourth_i386_flags " -idirafter ${CMAKE_BINARY_DIR}/i386-include")
endif()
set(CMAKE_C_FLAGS_INIT "${fourth_i386_flags}")
set(CMAKE_CXX_FLAGS_INIT "${fourth_i386_flags}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -m32)
endforeach()

# The 32-bit dynamic loader, from libc6-i386, runs if 32-bit programs do.
execute_process(COMMAND /lib/ld-linux.so.2 --version
                RESULT_VARIABLE fourth_i386_loader_status
                OUTPUT_QUIET ERROR_QUIET)
if(NOT fourth_i386_loader_status EQUAL 0)
  find_program(FOURTH_QEMU_I386_PATH qemu-i386)
  if(FOURTH_QEMU_I386_PATH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${FOURTH_QEMU_I386_PATH})
  elseif(NOT CMAKE_IN_TRY_COMPILE)
    message(WARNING "This kernel does not run 32-bit x86 programs and "
      "qemu-i386 was not found (Debian's qemu-user): the build works, but "
      "nothing it makes can run here, the tests included")
  endif()
endif()
