#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the man page.
#
#   man_page_test.sh lint PAGE
#     groff must render PAGE without a single warning.
#   man_page_test.sh examples PAGE FOURTH
#     Runs every "$ " command in PAGE's .EX/.EE blocks with FOURTH's directory
#     first on PATH, and compares what it prints (standard output and error
#     together) with the lines the page shows after it, so the page cannot
#     drift from what the program does.
#   man_page_test.sh version PAGE
#     The version in PAGE's footer (.TH) must be the project's, from the
#     CMakeLists.txt in the directory above PAGE's, so that `man fourth`
#     names the release it describes.
#   man_page_test.sh syscalls PAGE
#     The system calls PAGE says the seccomp filter allows must be those of
#     kRules in src/syscall_filter.cc of the directory above PAGE's, so that
#     a rule added or dropped cannot leave the page behind.
set -euo pipefail

# The exit status CTest is told to count as "skipped".
readonly SKIP=77

lint() {
  local page=$1
  if ! command -v groff >/dev/null; then
    echo "groff is not installed (Debian package groff-base): skipped"
    exit "$SKIP"
  fi
  local warnings status=0
  warnings=$(groff -man -ww -z "$page" 2>&1) || status=$?
  if [[ -n $warnings || $status -ne 0 ]]; then
    printf 'groff -man -ww -z %s (exit %d):\n%s\n' "$page" "$status" "$warnings"
    exit 1
  fi
}

# Turns the roff escapes that the examples use back into the characters a
# reader types; \e goes last so that the backslashes it yields stay as they are.
unescape() {
  sed -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\(ha/^/g' -e 's/\\-/-/g' \
    -e 's/\\e/\\/g' "$1"
}

examples() {
  local page=$1 fourth=$2
  PATH="$(dirname "$fourth"):$PATH"
  local in_example=0 command="" expected="" checked=0 failed=0

  # Compares the pending command's output with the lines gathered for it.
  check_pending() {
    [[ -n $command ]] || return 0
    local actual
    actual=$(bash -c "$command" 2>&1 || true)
    if [[ $actual != "${expected%$'\n'}" ]]; then
      printf 'FAILED: %s\n--- the page shows:\n%s--- it prints:\n%s\n' \
        "$command" "$expected" "$actual"
      failed=$((failed + 1))
    fi
    checked=$((checked + 1))
    command=""
    expected=""
  }

  local line
  while IFS= read -r line; do
    case $line in
      .EX) in_example=1 ;;
      .EE)
        check_pending
        in_example=0
        ;;
      *)
        ((in_example)) || continue
        if [[ $line == '$ '* ]]; then
          check_pending
          command=${line#\$ }
        else
          expected+="$line"$'\n'
        fi
        ;;
    esac
  done < <(unescape "$page")

  if ((checked == 0)); then
    echo "no \"\$ \" commands found in the examples of $page"
    exit 1
  fi
  echo "$checked examples checked, $failed failed"
  ((failed == 0))
}

version() {
  local page=$1
  local cmake_lists
  cmake_lists="$(dirname "$page")/../CMakeLists.txt"
  local project_version="" page_version=""
  local pattern_project='^project\(fourth VERSION ([0-9.]+)[ )]'
  local pattern_page='^\.TH [^ ]+ [^ ]+ [^ ]+ "fourth ([^"]*)"'
  local line
  while IFS= read -r line; do
    if [[ $line =~ $pattern_project ]]; then project_version=${BASH_REMATCH[1]}; fi
  done <"$cmake_lists"
  while IFS= read -r line; do
    if [[ $line =~ $pattern_page ]]; then page_version=${BASH_REMATCH[1]}; fi
  done <"$page"
  if [[ -z $project_version ]]; then
    echo "no project(fourth VERSION ...) in $cmake_lists"
    exit 1
  fi
  if [[ $page_version != "$project_version" ]]; then
    printf '%s footer names version "%s"; CMakeLists.txt has %s\n' \
      "$page" "$page_version" "$project_version"
    exit 1
  fi
  echo "the page and the project are both at version $project_version"
}

syscalls() {
  local page=$1
  local filter
  filter="$(dirname "$page")/../src/syscall_filter.cc"
  # Each rule's call, by its __NR_ name or, for the constants that stand
  # for one call under each architecture's name (kPoll for poll or ppoll),
  # by the name the constant spells.
  local rules
  rules=$(sed -n '/^constexpr Rule kRules\[\] = {/,/^};/p' "$filter" |
    grep -o -E '^ *\{(__NR_[a-z0-9_]+|k[A-Z][A-Za-z0-9]*),' |
    sed -E 's/^ *\{(__NR_)?//; s/,$//; s/^k([A-Z])/\1/' | tr '[:upper:]' '[:lower:]' |
    sort -u || true)
  if [[ -z $rules ]]; then
    echo "no rules found in kRules of $filter"
    exit 1
  fi
  # The words of the page's list, from the line after "allows only the
  # system calls" to the one before "Every other system call", roff
  # requests aside.
  local words
  words=$(sed -n '/allows only the system calls/,/Every other system call/p' "$page" |
    sed '1d;$d' | grep -v '^\.' | grep -o -E '[a-z][a-z0-9_]*' | sort -u || true)
  if [[ -z $words ]]; then
    echo "no list of the system calls the filter allows in $page"
    exit 1
  fi
  local failed=0 name
  for name in $rules; do
    if ! grep -q -x -F "$name" <<<"$words"; then
      echo "FAILED: kRules allows $name; $page does not name it"
      failed=$((failed + 1))
    fi
  done
  # Any other word of the list that names a system call in this machine's
  # kernel headers is one the filter refuses.
  local known
  known=$(cat /usr/include/*/asm/unistd_64.h /usr/include/asm/unistd_64.h \
    /usr/include/asm-generic/unistd.h 2>/dev/null | grep -o -E '__NR_[a-z0-9_]+' | sed 's/^__NR_//' | sort -u || true)
  if [[ -z $known ]]; then
    echo "no kernel headers to tell system calls from other words: only kRules' names checked"
  fi
  for name in $(comm -12 <(echo "$words") <(echo "$known")); do
    if ! grep -q -x -F "$name" <<<"$rules"; then
      echo "FAILED: $page names $name among the calls allowed; kRules does not"
      failed=$((failed + 1))
    fi
  done
  echo "$(wc -w <<<"$rules") calls of kRules checked against $page, $failed failed"
  ((failed == 0))
}

case ${1-} in
  lint) lint "$2" ;;
  examples) examples "$2" "$3" ;;
  version) version "$2" ;;
  syscalls) syscalls "$2" ;;
  *)
    echo "usage: $0 lint PAGE | examples PAGE FOURTH | version PAGE | syscalls PAGE" >&2
    exit 2
    ;;
esac
