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
  sed -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\-/-/g' -e 's/\\e/\\/g' "$1"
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

case ${1-} in
  lint) lint "$2" ;;
  examples) examples "$2" "$3" ;;
  *)
    echo "usage: $0 lint PAGE | examples PAGE FOURTH" >&2
    exit 2
    ;;
esac
