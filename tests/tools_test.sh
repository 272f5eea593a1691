#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what README.md says of the developer tools: the quick test run, the
# mutation test's selection of mutants and the style check.
#
#   tools_test.sh package-label SOURCE_DIR BUILD_DIR full|sanitize
#     The tests that README.md's quick run (`ctest ... -LE package`) leaves
#     out of BUILD_DIR must be exactly the ones it names. A sanitizer tree
#     (sanitize) does not build the package twice, so there they must be the
#     ones it names that the tree has, and at least one.
#   tools_test.sh mutation-list SOURCE_DIR
#     tools/mutation-test --list over a small fixture tree must show each
#     kind of mutant README.md names, and nothing in comments, literals,
#     preprocessor lines or files outside src/; --sample N --seed S must pick
#     N of them, the same N every time; --ids must pick exactly the ids and
#     ranges given; and --sample with --ids must be refused. Nothing is built.
#   tools_test.sh check-style SOURCE_DIR
#     tools/check-style, with SOURCE_DIR's .clang-format and .clang-tidy, run
#     on a fixture tree of a few lines: it must pass the clean tree, fail a
#     formatting fault or a clang-tidy finding in each kind of directory it
#     checks, naming the file, and leave every file of the tree as it was.
#     Skipped when clang-format or clang-tidy is not installed.
#
# CMAKE and CTEST name the tools to run; by default, cmake and ctest on PATH.

# The backquotes in single-quoted patterns are Markdown's code spans.
# shellcheck disable=SC2016
set -euo pipefail

# The exit status CTest is told to count as "skipped".
readonly SKIP=77

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0

fail() {
  printf 'FAILED: %s\n' "$*"
  failed=$((failed + 1))
}

# README.md's text outside fenced blocks, on one line, so that a sentence
# broken across lines is whole.
readme_prose() {
  awk '/^```/ { fenced = !fenced; next } !fenced' "$1/README.md" | tr '\n' ' '
}

# The names of the tests `ctest -N` lists for the test tree $1, sorted, with
# its further arguments.
test_names() {
  local tree=$1
  shift
  "${CTEST:-ctest}" --test-dir "$tree" -N "$@" |
    sed -n -E 's/^ *Test +#[0-9]+: (.*)$/\1/p' | sort
}

check_package_label() {
  local source_dir=$1 build_dir=$2 tree=$3
  local sentence
  sentence=$(readme_prose "$source_dir" | grep -o -E \
    '`ctest [^`]*` is the quick run: it leaves out the tests labelled `[^`]+` \([^)]*\)' ||
    true)
  [[ -n $sentence ]] ||
    fail "README.md no longer says which tests its quick run (ctest ... -LE LABEL) leaves out"
  local label named
  label=$(grep -o -E -- '-LE [^ `]+' <<<"$sentence" | sed 's/^-LE //' || true)
  named=$(grep -o -E 'labelled `[^`]+`' <<<"$sentence" | sed -E 's/labelled `(.*)`/\1/' || true)
  [[ -n $label && $label == "$named" ]] ||
    fail "README.md's quick run leaves out label \"$label\" but names the tests labelled \"$named\""
  ((failed == 0)) || exit 1

  # A name without a group (`BuildTwice`) is in the group of the one before
  # it (`Packaging.Deb`), as the README writes them.
  local list=${sentence##*\(} group="" name expected=()
  while IFS= read -r name; do
    name=${name//\`/}
    if [[ $name == *.* ]]; then
      group=${name%%.*}
    else
      name=$group.$name
    fi
    expected+=("$name")
  done < <(grep -o -E '`[^`]+`' <<<"$list")
  ((${#expected[@]})) || fail "README.md names no test in: $sentence"

  # ctest writes Testing/Temporary/LastTest.log even with -N: run it on a
  # copy of the tree's test files, not on the tree ctest may be running now.
  local copy=$scratch/tree
  mkdir -p "$copy"
  (cd "$build_dir" && find . -name CTestTestfile.cmake -exec cp --parents {} "$copy" \;)
  local all quick left_out
  all=$(test_names "$copy")
  quick=$(test_names "$copy" -LE "$label")
  [[ -n $all ]] || fail "ctest lists no test in $build_dir"
  left_out=$(comm -23 <(echo "$all") <(echo "$quick"))

  local want
  want=$(printf '%s\n' "${expected[@]}" | sort)
  if [[ $tree == sanitize ]]; then
    want=$(comm -12 <(echo "$want") <(echo "$all"))
    [[ -n $want ]] || fail "this sanitizer tree has none of the tests README.md names"
  fi
  [[ $left_out == "$want" ]] ||
    fail $'-LE '"$label leaves out:"$'\n'"$left_out"$'\nREADME.md names:\n'"$want"
  echo "-LE $label leaves out ${left_out//$'\n'/, }: $failed failed"
  ((failed == 0))
}

check_mutation_list() {
  local mutation_test=$1/tools/mutation-test
  command -v python3 >/dev/null || {
    echo "python3 is not installed"
    exit "$SKIP"
  }
  # One line with each kind of mutant; the same tokens in a comment, a string,
  # a preprocessor line and a file outside src/, where none may be planted.
  local fixture=$scratch/source
  mkdir -p "$fixture/src" "$fixture/tests"
  cat >"$fixture/src/fixture.cc" <<'EOF'
// a < b && true: a comment is not code.
#define LIMIT (1 < 2)
const char* kText = "a < b && !true";
bool Check(int a, int b) { return !(a < b && true) || a == 1 || false; }
EOF
  echo 'bool Test(int a, int b) { return !(a < b && true); }' >"$fixture/tests/fixture_test.cc"
  # --build-dir too is scratch, so that a run that fails to stop after its
  # listing cannot build anything of this tree's.
  mutants() {
    "$mutation_test" --source "$fixture" --build-dir "$scratch/build" "$@"
  }

  local every
  every=$(mutants --list) || fail "--list exited with status $?"
  local want='1 src/fixture.cc:4:35  ! -> (removed)
2 src/fixture.cc:4:39  < -> >=
3 src/fixture.cc:4:43  && -> ||
4 src/fixture.cc:4:46  true -> false
5 src/fixture.cc:4:52  || -> &&
6 src/fixture.cc:4:57  == -> !=
7 src/fixture.cc:4:60  1 -> 0
8 src/fixture.cc:4:60  1 -> 2
9 src/fixture.cc:4:62  || -> &&
10 src/fixture.cc:4:65  false -> true'
  [[ $every == "$want" ]] ||
    fail $'--list shows:\n'"$every"$'\nexpected:\n'"$want"

  local sample again
  sample=$(mutants --sample 4 --seed 7 --list) || fail "--sample exited with status $?"
  again=$(mutants --sample 4 --seed 7 --list) || true
  [[ $(sort -u <<<"$sample" | wc -l) -eq 4 ]] ||
    fail $'--sample 4 --seed 7 picks, not 4 different mutants:\n'"$sample"
  [[ -z $(comm -23 <(sort <<<"$sample") <(sort <<<"$every")) ]] ||
    fail $'--sample 4 --seed 7 picks mutants --list does not show:\n'"$sample"
  [[ $again == "$sample" ]] ||
    fail $'--sample 4 --seed 7 picks different mutants a second time:\n'"$sample"$'\nthen:\n'"$again"

  local chosen
  chosen=$(mutants --ids 2 5-7 --list) || fail "--ids exited with status $?"
  want=$(awk '$1 == 2 || ($1 >= 5 && $1 <= 7)' <<<"$every")
  [[ $chosen == "$want" ]] ||
    fail $'--ids 2 5-7 picks:\n'"$chosen"$'\nexpected:\n'"$want"

  if mutants --sample 2 --ids 1 --list >"$scratch/refused" 2>&1; then
    fail "--sample with --ids is not refused: $(<"$scratch/refused")"
  fi

  echo "--list, --sample, --ids over $(wc -l <<<"$every") mutants: $failed failed"
  ((failed == 0))
}

# Every file of the tree $1 outside build-style/, with its mode, time and
# checksum: what tools/check-style must leave as it was.
tree_state() {
  (cd "$1" && find . -path ./build-style -prune -o -type f -printf '%p %m %T@\n' | sort &&
    find . -path ./build-style -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
}

check_style() {
  local source_dir=$1 tool
  for tool in clang-format clang-tidy; do
    command -v "$tool" >/dev/null || {
      echo "$tool is not installed"
      exit "$SKIP"
    }
  done
  # The cmake that configured this tree, whatever is on PATH.
  mkdir -p "$scratch/bin"
  ln -s "$(command -v "${CMAKE:-cmake}")" "$scratch/bin/cmake"
  PATH=$scratch/bin:$PATH

  # A tree laid out as this one is, of one small library, whose tests (the
  # files of tests/, if any) are part of the build only with the tests on, as
  # here.
  local fixture=$scratch/style
  mkdir -p "$fixture/tools" "$fixture/src" "$fixture/tests" "$fixture/bench"
  cp "$source_dir/tools/check-style" "$fixture/tools/"
  cp "$source_dir/.clang-format" "$source_dir/.clang-tidy" "$fixture/"
  cat >"$fixture/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(fixture CXX)
file(GLOB sources src/*.cc)
add_library(fixture STATIC ${sources})
file(GLOB test_sources tests/*.cc)
if(FOURTH_BUILD_TESTS AND test_sources)
  add_library(fixture_tests STATIC ${test_sources})
endif()
EOF
  printf '%s\n' '#include <cstddef>' '' \
    'std::size_t Twice(std::size_t count) { return count * 2; }' >"$fixture/src/twice.cc"

  local output status before
  # Runs the check on the fixture, which it must leave as it was.
  run_check() {
    before=$(tree_state "$fixture")
    status=0
    output=$("$fixture/tools/check-style" 2>&1) || status=$?
    [[ $(tree_state "$fixture") == "$before" ]] ||
      fail "tools/check-style changed the tree ($1)"
  }

  run_check "clean"
  ((status == 0)) || fail $'the clean tree fails:\n'"$output"

  # Each fault, in a file of its own, and what the report must name besides
  # the file: a header and a file under bench/ are only formatted, the .cc
  # files of src/ and tests/ are also given to clang-tidy. else-after-return
  # is Google style to clang-format, so only clang-tidy can find it.
  local else_after_return='int Sign(int value) {\n  if (value < 0) {\n    return -1;\n  } else {\n    return 1;\n  }\n}'
  local faults=(
    "src/fault.h|int  Twice(int count);|clang-format-violations"
    "bench/fault.cc|int Twice(int count) {return count * 2;}|clang-format-violations"
    "src/fault.cc|$else_after_return|readability-else-after-return"
    "tests/fault_test.cc|$else_after_return|readability-else-after-return"
  )
  local fault file contents finding
  for fault in "${faults[@]}"; do
    IFS='|' read -r file contents finding <<<"$fault"
    printf '%b\n' "$contents" >"$fixture/$file"
    run_check "$file"
    rm "$fixture/$file"
    if ((status == 0)); then
      fail $'a tree with '"$finding in $file passes:"$'\n'"$output"
    elif ! grep -q -F "$file" <<<"$output" || ! grep -q -F "$finding" <<<"$output"; then
      fail $'the report does not name '"$file and $finding:"$'\n'"$output"
    fi
  done

  echo "tools/check-style on a clean tree and ${#faults[@]} faults: $failed failed"
  ((failed == 0))
}

case ${1-} in
  package-label) check_package_label "$2" "$3" "$4" ;;
  mutation-list) check_mutation_list "$2" ;;
  check-style) check_style "$2" ;;
  *)
    echo "usage: $0 package-label SOURCE_DIR BUILD_DIR full|sanitize |" \
      "mutation-list SOURCE_DIR | check-style SOURCE_DIR" >&2
    exit 2
    ;;
esac
