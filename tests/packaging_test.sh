#!/usr/bin/env bash
# Checks what the build tree installs and packages.
#
#   packaging_test.sh install BUILD_DIR
#     `cmake --install` into a scratch prefix must give exactly bin/fourth,
#     which runs, and share/man/man1/fourth.1.
#   packaging_test.sh deb BUILD_DIR
#     `cpack -G DEB` must give one .deb holding exactly /usr/bin/fourth and
#     the gzipped man page, with the control fields a Debian archive needs
#     and the architecture its program was built for.
#
# CMAKE and CPACK name the tools to run; by default, cmake and cpack on PATH.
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
  echo "install layout checked"
}

check_deb() {
  local build=$1
  if ! command -v dpkg-deb >/dev/null; then
    echo "dpkg-deb is not installed: skipped"
    exit "$SKIP"
  fi
  "${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
  local debs=("$scratch"/*.deb)
  ((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] ||
    fail "cpack made no single .deb: ${debs[*]}"
  local deb=${debs[0]}
  [[ $(basename "$deb") =~ ^fourth_[0-9.]+-[0-9]+_[a-z0-9]+\.deb$ ]] ||
    fail "package file name: $(basename "$deb")"

  dpkg-deb -x "$deb" "$scratch/root"
  local want=$'usr/bin/fourth\nusr/share/man/man1/fourth.1.gz'
  local got
  got=$(files_under "$scratch/root")
  [[ $got == "$want" ]] || fail $'packaged files:\n'"$got"$'\nexpected:\n'"$want"
  gzip -t "$scratch/root/usr/share/man/man1/fourth.1.gz" ||
    fail "the packaged man page is not gzip data"
  # Labelled for the machine its program runs on, a cross build's included.
  local arch
  arch=$(elf_arch "$scratch/root/usr/bin/fourth")
  [[ $(dpkg-deb -f "$deb" Architecture) == "$arch" && $deb == *_"$arch".deb ]] ||
    fail "$(basename "$deb") is labelled" \
      "'$(dpkg-deb -f "$deb" Architecture)'; its program is for $arch"

  local field value
  for field in Package:fourth Section:utils Maintainer: Description: Depends:; do
    value=$(dpkg-deb -f "$deb" "${field%%:*}")
    [[ -n $value && $value == "${field#*:}"* ]] ||
      fail "control field ${field%%:*} is '$value'"
  done
  echo "Debian package checked: $(basename "$deb")"
}

case ${1-} in
  install) check_install "$2" ;;
  deb) check_deb "$2" ;;
  *)
    echo "usage: $0 install|deb BUILD_DIR" >&2
    exit 2
    ;;
esac
