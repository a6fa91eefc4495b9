#!/usr/bin/env bash
# An unknown option of run.sh, of the program and of the headless phone prints the usage and
# ends with exit code 2 before anything starts; run.sh does so before its first build, takes its
# options in any order (--help anywhere) and refuses those that do not go together, and the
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

# run.sh's options go in any order: --help anywhere prints the usage, an unknown option or one
# that does not go with the others is refused with exit code 2; neither goes on to the build
# (nor, with --demo, to the demo's port check). Each case: exit code, stream, arguments, the
# texts the stream holds (besides "usage:"), apart by ";".
run_cases=(
  "2|err|--bogus-flag|unknown option --bogus-flag"
  "2|err|--verbose --bogus|unknown option --bogus"
  "0|out|--help|usage: ./run.sh;--demo"
  "0|out|--demo --help|usage: ./run.sh;./run.sh --demo [--verbose] [--bin-dir BUILD_DIR] [--keep]"
  "0|out|--verbose -platform offscreen --help|usage: ./run.sh"
  "0|out|--keep --demo -h|usage: ./run.sh"
  "2|err|--demo --bogus|unknown option --bogus"
  "2|err|--verbose --demo --bogus|unknown option --bogus"
  "2|err|--bogus --demo|unknown option --bogus"
  "2|err|--keep|--keep goes with --demo only"
  "2|err|--verbose --bin-dir /|--bin-dir goes with --demo only"
  "2|err|-platform offscreen --demo|-platform: the demo takes no Qt options"
  "2|err|--demo 1001|unknown option 1001"
  "2|err|--demo --keep --bin-dir|--bin-dir needs the folder of a build tree"
  "2|err|--demo --bin-dir /no/such/folder|--bin-dir: no folder /no/such/folder"
)
for row in "${run_cases[@]}"; do
  IFS='|' read -r code stream args texts <<<"$row"
  read -r -a argv <<<"$args"
  IFS=';' read -r -a texts <<<"$texts"
  check "run.sh $args" "$code" "$stream" "$tree/run.sh" "${argv[@]}" -- "${texts[@]}" "usage:"
  [ ! -e "$tree/bootstrap-reached" ] || fail "run.sh $args went on to the build"
done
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
