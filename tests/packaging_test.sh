#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what the build tree installs and packages, and how it is built.
#
#   packaging_test.sh install BUILD_DIR
#     `cmake --install` into a scratch prefix must give exactly bin/fourth,
#     which runs, and share/man/man1/fourth.1; bin/fourth loads the shared
#     C++ runtime only where BUILD_DIR was configured to.
#   packaging_test.sh deb BUILD_DIR
#     `cpack -G DEB` must give one .deb holding exactly /usr/bin/fourth, the
#     gzipped man page, the copyright file, the changelog and the lintian
#     overrides, owned by root with Debian's modes, and the control fields a
#     Debian archive needs, with the architecture its program was built for;
#     the program is stripped and has no .comment section.
#   packaging_test.sh build-twice SOURCE_DIR WORK_DIR
#     Builds the package as README says, `cmake --workflow --preset deb`, in
#     two copies of SOURCE_DIR under WORK_DIR, with one SOURCE_DATE_EPOCH but
#     different paths, umasks, time zones and locales. The modes below read
#     WORK_DIR.
#   packaging_test.sh reproducible WORK_DIR
#     The two packages must be byte-identical.
#   packaging_test.sh policy WORK_DIR
#     The package must link the C++ runtime it depends on rather than embed
#     a copy, and lintian must report no error and no warning.
#   packaging_test.sh hardening BUILD_DIR
#     hardening-check must find every hardening feature in BUILD_DIR/fourth.
#   packaging_test.sh harden-default SOURCE_DIR
#     FOURTH_HARDEN must default to OFF when CFLAGS, CXXFLAGS or LDFLAGS is
#     set at the first configure, to ON when none is, and keep that default
#     when the tree is configured again with the flags changed. Configures
#     only, in scratch build directories.
#   packaging_test.sh presets SOURCE_DIR
#     Each preset README.md and docs/packaging.md name must configure, into a
#     scratch build directory rather than the one it names, with the build
#     type and options they say it builds with; and the workflow, build and
#     test presets they run must exist.
#   packaging_test.sh spdx ADD_SPDX
#     tools/add-spdx must tag each kind of source file in its own comment
#     syntax, skip data, keep file modes, and change nothing on a second run.
#
# CMAKE, CPACK and CTEST name the tools to run; by default, cmake, cpack and
# ctest on PATH.
# CXX names the compiler that built BUILD_DIR (for hardening).
# FOURTH_EMULATOR, if set, is the program that runs the installed fourth
# (built for another machine) with the arguments after it.
set -euo pipefail

# The exit status CTest is told to count as "skipped".
readonly SKIP=77

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  printf 'FAILED: %s\n' "$*"
  exit 1
}

# Prints the regular files and links under $1, relative to it, sorted.
files_under() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
}

# dpkg's name for the machine the ELF program $1 is for, from its header:
# class (byte 4: 1 for 32-bit, 2 for 64-bit), byte order (byte 5: 1 for
# little-endian) and machine (bytes 18 and 19).
elf_arch() {
  local header
  read -r -a header < <(od -An -tu1 -w20 -N20 "$1")
  local machine=$((header[18] * 256 + header[19]))
  ((header[5] != 1)) || machine=$((header[19] * 256 + header[18]))
  case ${header[4]}:$machine in
    2:62) echo amd64 ;;
    1:3) echo i386 ;;
    2:183) echo arm64 ;;
    2:22) echo s390x ;;
    *) echo "unknown (ELF class ${header[4]}, machine $machine)" ;;
  esac
}

# Prints the value BUILD_DIR's cache holds for $2, whatever its type.
cache_value() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# Whether BUILD_DIR's cache sets the option $2 to a true value, as CMake
# reads one.
cache_is_on() {
  local value
  value=$(cache_value "$1" "$2")
  [[ ${value^^} =~ ^(ON|1|TRUE|YES|Y)$ ]]
}

# binutils comes with the compiler that built the tree; without readelf, a
# check that finds nothing would pass.
need_readelf() {
  command -v readelf >/dev/null || fail "readelf (binutils) is not installed"
}

check_install() {
  local build=$1 prefix=$scratch/prefix
  "${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null
  local want=$'bin/fourth\nshare/man/man1/fourth.1'
  local got
  got=$(files_under "$prefix")
  [[ $got == "$want" ]] || fail $'installed files:\n'"$got"$'\nexpected:\n'"$want"
  local out
  out=$(printf '1\n4\na\nb\nc\nd\n' |
    ${FOURTH_EMULATOR:+"$FOURTH_EMULATOR"} "$prefix/bin/fourth")
  [[ $out == $'c\nc\nc\nc\nc' ]] || fail "installed fourth printed: $out"

  # The C++ runtime is linked in by default, as loading it took a large part
  # of a short run; the package build (FOURTH_STATIC_RUNTIME off) and the
  # sanitizer and fuzzer builds, whose runtimes need the shared one, load it.
  need_readelf
  local needed
  needed=$(readelf -d "$prefix/bin/fourth" | grep NEEDED || true)
  if cache_is_on "$build" FOURTH_STATIC_RUNTIME &&
    ! cache_is_on "$build" FOURTH_SANITIZE &&
    ! cache_is_on "$build" FOURTH_BUILD_FUZZER; then
    [[ $needed != *libstdc++* && $needed != *libgcc_s* ]] ||
      fail "the installed fourth loads the shared C++ runtime:"$'\n'"$needed"
    echo "install layout checked; the C++ runtime is linked in"
  else
    [[ $needed == *libstdc++.so* ]] ||
      fail "the installed fourth does not load the shared C++ runtime:"$'\n'"$needed"
    echo "install layout checked; the shared C++ runtime is loaded"
  fi
}

# Prints the single .deb in directory $1, or fails.
the_deb() {
  local debs=("$1"/*.deb)
  ((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] ||
    fail "no single .deb in $1: ${debs[*]}"
  echo "${debs[0]}"
}

check_deb() {
  local build=$1
  if ! command -v dpkg-deb >/dev/null; then
    echo "dpkg-deb is not installed: skipped"
    exit "$SKIP"
  fi
  "${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
  local deb
  deb=$(the_deb "$scratch")
  [[ $(basename "$deb") =~ ^fourth_[0-9.]+-[0-9]+_[a-z0-9]+\.deb$ ]] ||
    fail "package file name: $(basename "$deb")"

  dpkg-deb -x "$deb" "$scratch/root"
  local want='usr/bin/fourth
usr/share/doc/fourth/changelog.Debian.gz
usr/share/doc/fourth/copyright
usr/share/lintian/overrides/fourth
usr/share/man/man1/fourth.1.gz'
  local got
  got=$(files_under "$scratch/root")
  [[ $got == "$want" ]] || fail $'packaged files:\n'"$got"$'\nexpected:\n'"$want"
  local file
  for file in usr/share/man/man1/fourth.1.gz usr/share/doc/fourth/changelog.Debian.gz; do
    gzip -t "$scratch/root/$file" || fail "$file is not gzip data"
  done

  # Owned by root; 0755 for directories and the program, 0644 for the rest.
  local mode owner name
  while read -r mode owner _ _ _ name; do
    case $mode:$name in
      d*) want=drwxr-xr-x ;;
      *:./usr/bin/fourth) want=-rwxr-xr-x ;;
      *) want=-rw-r--r-- ;;
    esac
    [[ $mode == "$want" && $owner == root/root ]] ||
      fail "$name is $mode $owner, expected $want root/root"
  done < <(dpkg-deb -c "$deb")
  # Labelled for the machine its program runs on, a cross build's included.
  local arch
  arch=$(elf_arch "$scratch/root/usr/bin/fourth")
  [[ $(dpkg-deb -f "$deb" Architecture) == "$arch" && $deb == *_"$arch".deb ]] ||
    fail "$(basename "$deb") is labelled" \
      "'$(dpkg-deb -f "$deb" Architecture)'; its program is for $arch"

  # Stripped of its symbols, as dh_strip would, and of the compiler's
  # .comment; the names of the sections left show both.
  need_readelf
  local sections
  sections=$(readelf -S -W "$scratch/root/usr/bin/fourth")
  [[ $sections == *' .text '* ]] || fail "readelf lists no sections:"$'\n'"$sections"
  if grep -E ' \.(symtab|strtab|comment|debug_[a-z_]+) ' <<<"$sections"; then
    fail "the packaged fourth keeps the sections above"
  fi

  local field value
  for field in Package:fourth Section:utils Maintainer: Description: Depends:; do
    value=$(dpkg-deb -f "$deb" "${field%%:*}")
    [[ -n $value && $value == "${field#*:}"* ]] ||
      fail "control field ${field%%:*} is '$value'"
  done
  local maintainer
  maintainer=$(sed -n 's/^FOURTH_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
  [[ $(dpkg-deb -f "$deb" Maintainer) == "$maintainer" ]] ||
    fail "Maintainer is '$(dpkg-deb -f "$deb" Maintainer)', FOURTH_MAINTAINER '$maintainer'"

  # The changelog's latest entry is this version, signed by the maintainer.
  if command -v dpkg-parsechangelog >/dev/null; then
    zcat "$scratch/root/usr/share/doc/fourth/changelog.Debian.gz" >"$scratch/changelog"
    for field in Version Maintainer; do
      value=$(dpkg-parsechangelog -l "$scratch/changelog" -S "$field")
      [[ $value == "$(dpkg-deb -f "$deb" "$field")" ]] ||
        fail "changelog $field '$value' differs from the control field"
    done
  fi
  local copyright=$scratch/root/usr/share/doc/fourth/copyright
  [[ $(head -n 1 "$copyright") == 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ]] &&
    grep -q '^Copyright: [0-9]\{4\} ' "$copyright" &&
    grep -q '^License: Expat$' "$copyright" ||
    fail "copyright is not a machine-readable copyright file:"$'\n'"$(cat "$copyright")"
  echo "Debian package checked: $(basename "$deb")"
}

# The package's reproducibility depends on this being fixed, not on its value.
readonly EPOCH=1765756800

build_twice() {
  local source=$1 work=$2
  rm -rf "$work"
  mkdir -p "$work"
  # Two paths of different lengths, so that a path in the output shows.
  local copies=("$work/a" "$work/second-build/fourth")
  local settings=("022 UTC+12 C" "002 UTC-14 C.UTF-8")
  local i
  for i in 0 1; do
    local copy=${copies[i]}
    mkdir -p "$copy"
    # The working tree as it is, without version control or build trees.
    tar -C "$source" --exclude=./.git --exclude='./build*' --exclude=./out \
      -cf - . | tar -C "$copy" -xf -
    read -r mask zone locale <<<"${settings[i]}"
    echo "building in $copy (umask $mask, TZ=$zone, LC_ALL=$locale)"
    (
      cd "$copy"
      umask "$mask"
      # Flags from the environment would turn the default hardening off.
      env -u CFLAGS -u CXXFLAGS -u LDFLAGS -u CPPFLAGS \
        SOURCE_DATE_EPOCH=$EPOCH TZ="$zone" LC_ALL="$locale" \
        "${CMAKE:-cmake}" --workflow --preset deb >"$copy.log" 2>&1 ||
        { tail -n 30 "$copy.log"; exit 1; }
    ) || fail "cmake --workflow --preset deb failed in $copy"
    ln -sfn "$copy/build-deb" "$work/build$i"
  done
}

# The package builds of Packaging.BuildTwice in `work`, or a skip where that
# test did not run (`ctest -E BuildTwice`).
need_package_builds() {
  [[ -e $1/build0 ]] || {
    echo "no package builds in $1 (Packaging.BuildTwice makes them): skipped"
    exit "$SKIP"
  }
}

check_reproducible() {
  local work=$1 first second
  need_package_builds "$work"
  first=$(the_deb "$work/build0")
  second=$(the_deb "$work/build1")
  if cmp "$first" "$second"; then
    echo "two builds gave byte-identical packages: $(basename "$first")"
    return
  fi
  # Say which archive member differs before failing.
  local dir
  for dir in 0 1; do
    mkdir -p "$scratch/$dir"
    (cd "$scratch/$dir" && ar x "$(the_deb "$work/build$dir")")
  done
  for member in "$scratch"/0/*; do
    cmp "$member" "$scratch/1/${member##*/}" || true
  done
  fail "the two packages differ"
}

check_policy() {
  local work=$1 deb
  need_package_builds "$work"
  deb=$(the_deb "$work/build0")
  # Debian policy 4.13: no embedded copy of a library Debian ships.
  dpkg-deb -x "$deb" "$scratch/root"
  local needed
  needed=$(readelf -d "$scratch/root/usr/bin/fourth" | grep NEEDED || true)
  [[ $needed == *libstdc++.so* ]] ||
    fail "the packaged fourth does not load the shared C++ runtime:"$'\n'"$needed"
  if ! command -v lintian >/dev/null; then
    echo "lintian is not installed (Debian package lintian): skipped"
    exit "$SKIP"
  fi
  local report status=0
  report=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
  printf '%s\n' "$report"
  if ((status != 0)) || grep -q '^[EW]: ' <<<"$report"; then
    fail "lintian reports errors or warnings on $(basename "$deb")"
  fi
  echo "lintian: no error or warning on $(basename "$deb")"
}

# Fails unless every object of fourth's own code in BUILD_DIR $1 carries the
# control-flow note $2 that the compiler option $3 gives; says so with $4.
check_own_objects_marked() {
  local build=$1 mark=$2 option=$3 says=$4
  local objects=("$build/libfourth_core.a")
  mapfile -t -O 1 objects < <(find "$build/CMakeFiles/fourth.dir" -name '*.o')
  local object members marked total=0
  for object in "${objects[@]}"; do
    # An archive lists each member's notes under a "File:" line.
    members=$(readelf -n "$object" | grep -c '^File: ' || true)
    ((members > 0)) || members=1
    marked=$(readelf -n "$object" | grep -c "$mark" || true)
    ((marked == members)) ||
      fail "$object: $marked of $members objects built with $option"
    total=$((total + members))
  done
  echo "control flow: all $total objects of fourth's own code carry $says"
}

check_hardening() {
  local build=$1 program=$1/fourth
  [[ -e $program ]] || {
    echo "no $program (for a package build, Packaging.BuildTwice makes it): skipped"
    exit "$SKIP"
  }
  if ! command -v hardening-check >/dev/null; then
    echo "hardening-check is not installed (Debian package devscripts): skipped"
    exit "$SKIP"
  fi
  local options=() start_files machine
  start_files=$("${CXX:-c++}" -print-file-name=crti.o)
  machine=$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')
  # The linker marks a program as built for control-flow protection only if
  # every object in it is, the C library's start files and the static C++
  # runtime included: where those are not (Debian 12's glibc is built
  # without CET; its arm64 programs linked here carry no BTI mark), no program
  # can carry the mark, so each of fourth's own objects must.
  if [[ $machine == *X86-64* ]]; then
    if ! readelf -n "$start_files" 2>/dev/null | grep -q 'IBT, SHSTK'; then
      options+=(--nocfprotection)
      check_own_objects_marked "$build" 'x86 feature: IBT, SHSTK' \
        "-fcf-protection" "IBT and SHSTK; $start_files does not, so the program cannot"
    fi
  elif [[ $machine == *AArch64* ]]; then
    # hardening-check reads x86's mark only.
    options+=(--nocfprotection)
    check_own_objects_marked "$build" 'AArch64 feature: BTI, PAC' \
      "-mbranch-protection=standard" "BTI and PAC"
  else
    # No control-flow protection to check on other machines.
    options+=(--nocfprotection)
  fi
  if "${CXX:-c++}" --version | grep -q clang; then
    # fourth's one call that glibc checks is printf-like, and Debian 12's
    # glibc checks those only under GCC (they need __builtin_va_arg_pack).
    options+=(--nofortify)
    echo "fortify: not checked, as clang builds have no checked call to show"
  fi
  local report status=0
  report=$(hardening-check "${options[@]}" "$program") || status=$?
  printf '%s\n' "$report"
  ((status == 0)) || fail "hardening-check finds a feature missing"
  # hardening-check knows an older compiler's probe sequence only, and says
  # "unknown" for GCC 12's loop ("sub $0x1000,%rsp" then "or $0x0,(%rsp)",
  # a page at a time) or clang's ("mov $0x0,(%rsp)"), or where no frame
  # reaches a page, as none of fourth's own does (the build fails one that
  # would). On x86-64, look at every frame of a page or more instead: each
  # must grow a page at a time, probing each page.
  local line
  while IFS= read -r line; do
    case $line in
      *:) ;;
      *': yes'*) ;;
      ' Stack clash protection: unknown, no -fstack-clash-protection instructions found')
        if readelf -h "$program" | grep -q 'Machine:.*X86-64'; then
          local code pages unprobed
          code=$(objdump -d --no-show-raw-insn "$program")
          # A frame of a page or more set up in one step skips the guard.
          if grep -q -E 'sub +\$0x([1-9a-f][0-9a-f]{3}|[0-9a-f]{5,}),%rsp' \
            <<<"$(grep -v -E 'sub +\$0x1000,%rsp' <<<"$code")"; then
            fail "a frame of a page or more without probes in $program"
          fi
          pages=$(grep -c -E 'sub +\$0x1000,%rsp' <<<"$code" || true)
          unprobed=$(grep -A1 -E 'sub +\$0x1000,%rsp' <<<"$code" |
            grep -v -E 'sub +\$0x1000,%rsp|^--$' |
            grep -c -v -E '(or|mov)[lq]? +\$0x0,\(%rsp\)' || true)
          ((unprobed == 0)) || fail "$unprobed page steps without a probe in $program"
          echo "stack clash: $pages page steps, each probed; no frame of a page or more set up at once"
        fi
        ;;
      ' Control flow integrity: no, not found! (ignored)') ;;
      ' Fortify Source functions: no, only unprotected functions found! (ignored)') ;;
      *) fail "not present: $line" ;;
    esac
  done <<<"$report"
}

# Configures SOURCE_DIR into BUILD_DIR with CFLAGS, CXXFLAGS and LDFLAGS
# unset but for the NAME=value settings after them.
configure_with_flags() {
  local source=$1 build=$2
  shift 2
  env -u CFLAGS -u CXXFLAGS -u LDFLAGS "$@" \
    "${CMAKE:-cmake}" -S "$source" -B "$build" >"$build.log" 2>&1 ||
    { tail -n 30 "$build.log"; fail "configuring with '$*' failed"; }
}

check_harden_default() {
  local source=$1 build=$scratch/harden
  # Each row: the flags at the first configure, the flags at the second,
  # and the value FOURTH_HARDEN must have after each.
  local rows=(
    "CFLAGS=-O1||OFF"
    "CXXFLAGS=-O1||OFF"
    "LDFLAGS=-Wl,-O1||OFF"
    "|CXXFLAGS=-O1|ON"
  )
  local row first again want got
  for row in "${rows[@]}"; do
    IFS='|' read -r first again want <<<"$row"
    rm -rf "$build"
    configure_with_flags "$source" "$build" ${first:+"$first"}
    got=$(cache_value "$build" FOURTH_HARDEN)
    [[ $got == "$want" ]] ||
      fail "FOURTH_HARDEN is '$got' after configuring with '${first:-no flags}'," \
        "expected $want"
    configure_with_flags "$source" "$build" ${again:+"$again"}
    got=$(cache_value "$build" FOURTH_HARDEN)
    [[ $got == "$want" ]] ||
      fail "FOURTH_HARDEN is '$got' after configuring with '${first:-no flags}'," \
        "then again with '${again:-no flags}'; expected $want, as at first"
  done
  echo "FOURTH_HARDEN defaults checked in ${#rows[@]} fresh trees"
}

check_presets() {
  local source=$1
  # Each configure preset the pages name, with the cache entries that make
  # it the build they say: README's release build and its test suite
  # (`--workflow --preset test` configures `debug`), the suite under the
  # sanitizers, and docs/packaging.md's package build, linked against the
  # shared C++ runtime.
  local rows=(
    "release CMAKE_BUILD_TYPE=Release"
    "debug CMAKE_BUILD_TYPE=Debug FOURTH_BUILD_TESTS=ON"
    "asan CMAKE_BUILD_TYPE=Debug FOURTH_BUILD_TESTS=ON FOURTH_SANITIZE=ON"
    "deb CMAKE_BUILD_TYPE=Release FOURTH_STATIC_RUNTIME=OFF"
  )
  local row preset entries entry build got
  for row in "${rows[@]}"; do
    read -r preset entries <<<"$row"
    build=$scratch/preset-$preset
    # -B puts the tree in scratch, not in the preset's own binaryDir under
    # SOURCE_DIR.
    "${CMAKE:-cmake}" -S "$source" -B "$build" --preset "$preset" \
      >"$build.log" 2>&1 ||
      { tail -n 30 "$build.log"; fail "cmake --preset $preset failed"; }
    for entry in $entries; do
      got=$(cache_value "$build" "${entry%%=*}")
      [[ $got == "${entry#*=}" ]] ||
        fail "preset $preset gives ${entry%%=*} '$got', expected ${entry#*=}"
    done
  done

  # The presets the pages run by name, each where they run it. Listing
  # reads CMakePresets.json and writes nothing.
  local kind names name listed
  for row in "--workflow release test deb" "--build asan" "ctest asan"; do
    read -r kind names <<<"$row"
    if [[ $kind == ctest ]]; then
      listed=$(cd "$source" && "${CTEST:-ctest}" --list-presets 2>&1) ||
        fail "ctest --list-presets failed: $listed"
    else
      listed=$(cd "$source" && "${CMAKE:-cmake}" "$kind" --list-presets 2>&1) ||
        fail "cmake $kind --list-presets failed: $listed"
    fi
    for name in $names; do
      grep -q "^  \"$name\"" <<<"$listed" ||
        fail "no $kind preset $name in:"$'\n'"$listed"
    done
  done
  echo "presets checked: ${#rows[@]} configured, the rest listed"
}

# Runs tools/add-spdx in a scratch repository holding one file of each kind.
check_spdx() {
  local tool=$1
  if ! command -v git >/dev/null; then
    echo "git is not installed: skipped"
    exit "$SKIP"
  fi
  local repo=$scratch/repo
  mkdir -p "$repo/tools"
  cp "$tool" "$repo/tools/add-spdx"
  cd "$repo"
  git init -q .
  printf 'int main() {}\n' >a.cc
  printf '#pragma once\n' >b.h
  printf '#!/bin/sh\necho hi' >run.sh
  printf '#!/usr/bin/env bash\ntrue\n' >script
  printf '#!/usr/bin/env python3\n"""Doc."""\n' >tool.py
  printf 'project(x)\n' >CMakeLists.txt
  printf '.TH X 1\n' >page.1
  printf '{}\n' >data.json
  printf '# Title\n' >notes.md
  printf '\0#!binary\n' >corpus
  printf '// SPDX-License-Identifier: Apache-2.0\nint x;\n' >tagged.cc
  printf 'int untracked;\n' >untracked.cc
  chmod 755 run.sh script
  git add a.cc b.h run.sh script tool.py CMakeLists.txt page.1 data.json \
    notes.md corpus tagged.cc tools/add-spdx

  # --check names the tracked files that lack the line, and changes nothing.
  local status=0 listed
  listed=$(tools/add-spdx --check 2>&1) || status=$?
  ((status == 1)) || fail "--check before tagging exited $status, expected 1"
  git diff --quiet || fail "--check changed files: $(git diff --stat)"
  local name
  for name in a.cc b.h run.sh script tool.py CMakeLists.txt page.1; do
    grep -q -F "$name" <<<"$listed" || fail "--check did not list $name: $listed"
  done
  for name in data.json notes.md corpus tagged.cc untracked.cc; do
    ! grep -q -F "$name" <<<"$listed" || fail "--check listed $name: $listed"
  done
  tools/add-spdx >/dev/null
  local expected=(
    'a.cc|// SPDX-License-Identifier: MIT\nint main() {}\n'
    'b.h|// SPDX-License-Identifier: MIT\n#pragma once\n'
    'run.sh|#!/bin/sh\n# SPDX-License-Identifier: MIT\necho hi'
    'script|#!/usr/bin/env bash\n# SPDX-License-Identifier: MIT\ntrue\n'
    'tool.py|#!/usr/bin/env python3\n# SPDX-License-Identifier: MIT\n"""Doc."""\n'
    'CMakeLists.txt|# SPDX-License-Identifier: MIT\nproject(x)\n'
    'page.1|.\\" SPDX-License-Identifier: MIT\n.TH X 1\n'
    'data.json|{}\n'
    'notes.md|# Title\n'
    'tagged.cc|// SPDX-License-Identifier: Apache-2.0\nint x;\n'
    'untracked.cc|int untracked;\n'
  )
  local entry file content
  for entry in "${expected[@]}"; do
    file=${entry%%|*}
    content=$(printf '%bx' "${entry#*|}")
    [[ $(cat "$file"; printf x) == "$content" ]] ||
      fail "$file after add-spdx:"$'\n'"$(cat "$file")"
  done
  cmp -s corpus <(printf '\0#!binary\n') || fail "add-spdx changed binary data"
  [[ -x run.sh && -x script && ! -x a.cc ]] || fail "add-spdx changed file modes"

  git add -u
  tools/add-spdx >"$scratch/second-run"
  [[ ! -s $scratch/second-run ]] && git diff --quiet ||
    fail "a second run changed files: $(cat "$scratch/second-run")"
  tools/add-spdx --check || fail "--check after tagging failed"
  echo "add-spdx checked on ${#expected[@]} files"
}

case ${1-} in
  install) check_install "$2" ;;
  deb) check_deb "$2" ;;
  build-twice) build_twice "$2" "$3" ;;
  reproducible) check_reproducible "$2" ;;
  policy) check_policy "$2" ;;
  hardening) check_hardening "$2" ;;
  harden-default) check_harden_default "$2" ;;
  presets) check_presets "$2" ;;
  spdx) check_spdx "$2" ;;
  *)
    echo "usage: $0 install|deb|hardening BUILD_DIR" >&2
    echo "       $0 harden-default|presets SOURCE_DIR" >&2
    echo "       $0 build-twice SOURCE_DIR WORK_DIR" >&2
    echo "       $0 reproducible|policy WORK_DIR" >&2
    echo "       $0 spdx ADD_SPDX" >&2
    exit 2
    ;;
esac
