#!/usr/bin/env bash
# An unknown option of run.sh, of the program and of the headless phone prints the usage and
# ends with exit code 2 before anything starts; run.sh does so before its first build, and the
# program keeps Qt's own options (-platform, -style) working.
#   command_lines_test.sh SOURCE_DIR ORVANE PHONE
set -euo pipefail
source_dir="$1" orvane="$2" phone="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

# run.sh in a copy of the tree whose build step only leaves a mark: reaching it means run.sh
# went on to install and build.
tree="$work/tree"
source "$(dirname "${BASH_SOURCE[0]}")/stub_tree.sh"
stub_tree "$tree" "$source_dir"

# Runs a command line; checks its exit code, that standard error (or output) holds the texts.
check() {  # name expected-code stream command... -- text...
  local name="$1" want="$2" stream="$3" code=0
  shift 3
  local cmd=()
  while [ "$1" != -- ]; do cmd+=("$1"); shift; done
  shift
  rm -f "$tree/bootstrap-reached"
  "${cmd[@]}" >"$work/out" 2>"$work/err" </dev/null || code=$?
  [ "$code" = "$want" ] || fail "$name: exit code $code, not $want; stderr: $(cat "$work/err")"
  local text
  for text in "$@"; do
    grep -qF -- "$text" "$work/$stream" || fail "$name: no \"$text\" in its $stream: $(cat "$work/$stream")"
  done
}

check "run.sh --bogus-flag" 2 err "$tree/run.sh" --bogus-flag -- "unknown option --bogus-flag" "usage: ./run.sh"
[ ! -e "$tree/bootstrap-reached" ] || fail "run.sh --bogus-flag went on to the build"
check "run.sh --verbose --bogus" 2 err "$tree/run.sh" --verbose --bogus -- "unknown option --bogus" "usage:"
check "run.sh --help" 0 out "$tree/run.sh" --help -- "usage: ./run.sh" "--demo"
[ ! -e "$tree/bootstrap-reached" ] || fail "run.sh --help went on to the build"
check "run.sh --demo --bogus" 2 err "$tree/run.sh" --demo --bogus -- "unknown option --bogus" "usage:"
[ ! -e "$tree/bootstrap-reached" ] || fail "run.sh --demo --bogus went on to the build"
# The options the program knows, Qt's among them, go on to the build.
check "run.sh --verbose -platform offscreen" 3 err "$tree/run.sh" --verbose -platform offscreen --
[ -e "$tree/bootstrap-reached" ] || fail "run.sh --verbose -platform offscreen did not go on to the build"

check "orvane --bogus" 2 err env QT_QPA_PLATFORM=offscreen "$orvane" --bogus -- \
  "orvane: unknown option --bogus" "usage: orvane"
check "orvane -platform offscreen --no-such-option" 2 err "$orvane" -platform offscreen --no-such-option -- \
  "orvane: unknown option --no-such-option" "usage: orvane"
check "orvane with Qt's options" 0 out "$orvane" -platform offscreen -style Fusion -reverse --verbose --help -- \
  "usage: orvane"
check "orvane stray word" 2 err env QT_QPA_PLATFORM=offscreen "$orvane" 1001 -- "orvane: unknown option 1001"

check "phone --bogus" 2 err "$phone" --bogus -- "phone: unknown option --bogus" "usage: phone"
check "phone --number 8001 --bogus 1" 2 err "$phone" --number 8001 --bogus 1 -- "phone: unknown option --bogus"
check "phone --help" 0 out "$phone" --help -- "usage: phone"
echo "command lines: unknown options refused with the usage and 2, known ones taken"
