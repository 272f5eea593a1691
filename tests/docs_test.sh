#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that README.md and the pages under docs/ hold for the tree they
# ship in.
#
#   docs_test.sh paths SOURCE_DIR
#     Every relative link (with its #anchor, if any) and every file or
#     directory of the tree named in `code` outside fenced blocks must exist,
#     so that moving or renaming a file cannot leave a page pointing at
#     nothing. A name with * must match at least one file.
#   docs_test.sh facts SOURCE_DIR
#     What the pages say about the build files must be what the build files
#     say: NEWS's newest entry is the version in CMakeLists.txt's project();
#     every "CMake N.N" in the pages is the minimum of CMakeLists.txt, of
#     tests/CMakeLists.txt or of CMakePresets.json, and the README names all
#     three; the README's test command is the one .ci/run runs; and each list
#     of -DFOURTH_SIMD names is the priority list of src/simd/dispatch.cc.
#   docs_test.sh examples SOURCE_DIR FOURTH
#     Runs every "$ " command in the pages' fenced blocks in SOURCE_DIR, with
#     FOURTH's directory first on PATH, and compares what it prints (standard
#     output and error together) with the lines the page shows after it.
set -euo pipefail

failed=0

fail() {
  printf 'FAILED: %s\n' "$*"
  failed=$((failed + 1))
}

# The pages checked, relative to the source directory.
pages() {
  echo README.md
  local page
  for page in docs/*.md; do
    [[ -e $page ]] && echo "$page"
  done
}

# A page's text outside fenced blocks, on one line, so that a `code` span
# or a link broken across lines is whole.
prose() {
  awk '/^```/ { fenced = !fenced; next } !fenced' "$1" | tr '\n' ' '
}

# GitHub's anchor for a heading: lower case, punctuation dropped, blanks
# turned into dashes.
anchor_of() {
  local heading=${1,,}
  heading=${heading//[^a-z0-9 _-]/}
  echo "${heading// /-}"
}

# Whether `anchor` is the anchor of one of the headings of `page`.
has_anchor() {
  local page=$1 anchor=$2 line
  while IFS= read -r line; do
    [[ $line =~ ^#+\ (.*)$ ]] || continue
    [[ $(anchor_of "${BASH_REMATCH[1]}") == "$anchor" ]] && return 0
  done < <(awk '/^```/ { fenced = !fenced; next } !fenced' "$page")
  return 1
}

check_paths() {
  cd "$1"
  local page checked=0
  while IFS= read -r page; do
    local text dir
    text=$(prose "$page")
    dir=$(dirname "$page")
    local link
    while IFS= read -r link; do
      [[ -n $link ]] || continue
      link=${link#](}
      link=${link%)}
      case $link in
        http://* | https://* | mailto:*) continue ;;
      esac
      local file=${link%%#*} anchor=""
      [[ $link == *'#'* ]] && anchor=${link#*#}
      local target=$page
      if [[ -n $file ]]; then
        target=$dir/$file
        [[ -e $target ]] || { fail "$page links to $link: no such file"; continue; }
      fi
      if [[ -n $anchor ]] && ! has_anchor "$target" "$anchor"; then
        fail "$page links to $link: $target has no heading for #$anchor"
      fi
      checked=$((checked + 1))
    done < <(grep -o '\]([^)]*)' <<<"$text" || true)
    local span
    while IFS= read -r span; do
      span=${span//\`/}
      [[ $span =~ ^(\.ci|bench|cmake|docs|examples|fuzz|man|src|tests|tools)/[^\ ]*$ ]] ||
        continue
      local matches=()
      if [[ $span == *'*'* ]]; then
        mapfile -t matches < <(compgen -G "$span" || true)
      elif [[ -e $span ]]; then
        matches=("$span")
      fi
      ((${#matches[@]})) || fail "$page names $span: no such file"
      checked=$((checked + 1))
    done < <(grep -o "\`[^\`]*\`" <<<"$text" || true)
  done < <(pages)
  echo "$checked links and file names checked, $failed failed"
  ((failed == 0))
}

check_facts() {
  cd "$1"
  local project_version presets_minimum lists_minimum tests_minimum
  project_version=$(sed -n -E 's/^project\(fourth VERSION ([0-9.]+)[ )].*/\1/p' CMakeLists.txt)
  lists_minimum=$(sed -n -E 's/^cmake_minimum_required\(VERSION ([0-9]+\.[0-9]+).*/\1/p' CMakeLists.txt)
  tests_minimum=$(sed -n -E 's/^cmake_minimum_required\(VERSION ([0-9]+\.[0-9]+).*/\1/p' tests/CMakeLists.txt)
  presets_minimum=$(tr -d ' \n' <CMakePresets.json |
    sed -n -E 's/.*"cmakeMinimumRequired":\{"major":([0-9]+),"minor":([0-9]+).*/\1.\2/p')
  [[ -n $project_version && -n $lists_minimum && -n $tests_minimum && -n $presets_minimum ]] ||
    fail "cannot read the version and CMake minimums from CMakeLists.txt, tests/CMakeLists.txt and CMakePresets.json"

  local newest
  newest=$(sed -n -E 's/^\* fourth ([^ ]+) .*/\1/p' NEWS | head -n 1)
  [[ $newest == "$project_version" ]] ||
    fail "NEWS's newest entry is \"$newest\"; CMakeLists.txt has $project_version"

  local page mention
  while IFS= read -r page; do
    while IFS= read -r mention; do
      [[ $mention == "CMake $lists_minimum" || $mention == "CMake $tests_minimum" ||
        $mention == "CMake $presets_minimum" ]] ||
        fail "$page says $mention; CMakeLists.txt needs $lists_minimum, tests/CMakeLists.txt $tests_minimum, CMakePresets.json $presets_minimum"
    done < <(prose "$page" | grep -o -E 'CMake [0-9]+\.[0-9]+' || true)
  done < <(pages)
  local minimum
  for minimum in "$lists_minimum" "$tests_minimum" "$presets_minimum"; do
    prose README.md | grep -q -F "CMake $minimum" ||
      fail "README.md does not say that CMake $minimum is needed"
  done

  local test_command
  test_command=$(grep -E '^cmake -S \. -B build-tests ' README.md || true)
  [[ -n $test_command ]] || fail "README.md shows no test command (cmake -S . -B build-tests ...)"
  grep -q -x -F -- "$test_command" .ci/run ||
    fail "README.md's test command is not a line of .ci/run: $test_command"
  local implementations
  implementations=$(grep -o -E '^ *\{"[a-z0-9]+", &' src/simd/dispatch.cc |
    grep -o -E '[a-z0-9]+' | sort | tr '\n' ' ')
  [[ -n $implementations ]] || fail "cannot read the priority list of src/simd/dispatch.cc"
  local list
  while IFS= read -r page; do
    while IFS= read -r list; do
      list=${list#-DFOURTH_SIMD=}
      [[ $(tr '|' '\n' <<<"$list" | sort | tr '\n' ' ') == "$implementations" ]] ||
        fail "$page lists -DFOURTH_SIMD=$list; src/simd/dispatch.cc has $implementations"
    done < <(grep -o -E -- '-DFOURTH_SIMD=[a-z0-9]+(\|[a-z0-9]+)+' "$page" || true)
  done < <(pages)

  echo "version $project_version, CMake $lists_minimum, $tests_minimum and $presets_minimum: $failed failed"
  ((failed == 0))
}

check_examples() {
  local source_dir=$1 fourth=$2
  PATH="$(cd "$(dirname "$fourth")" && pwd):$PATH"
  cd "$source_dir"
  local page checked=0
  while IFS= read -r page; do
    local fenced=0 command="" expected="" line

    # Compares the pending command's output with the lines gathered for it.
    check_pending() {
      [[ -n $command ]] || return 0
      local actual
      actual=$(bash -c "$command" 2>&1 || true)
      if [[ $actual != "${expected%$'\n'}" ]]; then
        fail "$page: $command"
        printf -- '--- the page shows:\n%s--- it prints:\n%s\n' "$expected" "$actual"
      fi
      checked=$((checked + 1))
      command=""
      expected=""
    }

    while IFS= read -r line; do
      if [[ $line == '```'* ]]; then
        check_pending
        fenced=$((!fenced))
      elif ((fenced)); then
        if [[ $line == '$ '* ]]; then
          check_pending
          command=${line#\$ }
        elif [[ -n $command ]]; then
          expected+="$line"$'\n'
        fi
      fi
    done <"$page"
  done < <(pages)
  if ((checked == 0)); then
    echo "no \"\$ \" commands found in the fenced blocks of README.md and docs/"
    exit 1
  fi
  echo "$checked examples checked, $failed failed"
  ((failed == 0))
}

case ${1-} in
  paths) check_paths "$2" ;;
  facts) check_facts "$2" ;;
  examples) check_examples "$2" "$3" ;;
  *)
    echo "usage: $0 paths SOURCE_DIR | facts SOURCE_DIR | examples SOURCE_DIR FOURTH" >&2
    exit 2
    ;;
esac
