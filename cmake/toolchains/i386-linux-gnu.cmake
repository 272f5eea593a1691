# 32-bit x86 (Debian's i386), built by the native g++ with -m32 and run
# natively, as an x86-64 kernel runs 32-bit programs:
#
#   apt-get install g++-12-multilib googletest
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
set(CMAKE_C_FLAGS_INIT "-m32 -march=i686")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i686")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -m32)
endforeach()
