# SPDX-License-Identifier: MIT
# Hardening and reproducibility flags for every target. Included from the
# top-level CMakeLists.txt before any target is defined, after the sanitizer
# options are known.
#
# FOURTH_HARDEN compiles and links with what Debian's dpkg-buildflags gives
# for DEB_BUILD_MAINT_OPTIONS=hardening=+all: strong stack protector, stack
# clash protection, _FORTIFY_SOURCE=2 (optimised builds), control-flow
# protection where the compiler has it, PIE, full RELRO and BIND_NOW.
# A builder who sets CFLAGS, CXXFLAGS or LDFLAGS when first configuring (as a
# distribution's build does, with its own hardening) gets exactly those
# flags: the option then defaults to OFF. Either default can be overridden.

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if("$ENV{CFLAGS}$ENV{CXXFLAGS}$ENV{LDFLAGS}" STREQUAL "")
  set(fourth_harden_default ON)
else()
  set(fourth_harden_default OFF)
endif()
option(FOURTH_HARDEN
  "Compile and link with Debian's hardening=+all flags (default OFF when \
CFLAGS, CXXFLAGS or LDFLAGS is set at the first configure)"
  ${fourth_harden_default})

if(FOURTH_HARDEN)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  check_pie_supported()
  add_compile_options(-fstack-protector-strong -Wformat
                      -Werror=format-security)
  check_cxx_compiler_flag(-fstack-clash-protection FOURTH_HAVE_STACK_CLASH)
  if(FOURTH_HAVE_STACK_CLASH)
    add_compile_options(-fstack-clash-protection)
  endif()
  # x86 has CET (-fcf-protection); arm64 has BTI and pointer authentication.
  check_cxx_compiler_flag(-fcf-protection FOURTH_HAVE_CF_PROTECTION)
  if(FOURTH_HAVE_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  else()
    check_cxx_compiler_flag(-mbranch-protection=standard
                            FOURTH_HAVE_BRANCH_PROTECTION)
    if(FOURTH_HAVE_BRANCH_PROTECTION)
      add_compile_options(-mbranch-protection=standard)
    endif()
  endif()
  # _FORTIFY_SOURCE needs optimisation (glibc warns without it), and under the
  # sanitizers it would only route calls around their own, finer checks.
  if(NOT FOURTH_SANITIZE AND NOT FOURTH_BUILD_FUZZER)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# No build path in what ships: the source and build directories read as "."
# in debugging information and __FILE__, so that two builds of one commit in
# different directories are byte-identical. Debug builds keep whole paths for
# debuggers and sanitizer reports.
add_compile_options(
  "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
  "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>")
