#!/usr/bin/env bash
# The demo's options in any order, through run.sh and scripts/demo.sh, run to the demo's end on a
# build tree of stand-in programs: --verbose reaches the telephone and the far phone, --keep
# leaves the scratch folder, without it the folder goes, and the far phone takes calls on
# loopback only. Runs in a network namespace of its own, where no telephone holds the ports.
#   demo_options_test.sh SOURCE_DIR
set -euo pipefail
if [ -z "${DEMO_OPTIONS_TEST_NETNS:-}" ]; then
  DEMO_OPTIONS_TEST_NETNS=1 exec unshare -rn bash "$0" "$@"
fi
ip link set lo up
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tree="$work/tree" bin="$work/bin" record="$work/record"
source "$(dirname "${BASH_SOURCE[0]}")/stub_tree.sh"
stub_tree "$tree" "$source_dir"
mkdir -p "$record" "$work/tmp"
stub_bin_tree "$bin" "$record"
export PATH="$bin/path:$PATH" TMPDIR="$work/tmp"

# Each case: the command line (BIN stands for the stand-in tree), whether it asks for the
# telephone's trace, whether it keeps the scratch folder.
cases=(
  "run.sh --verbose --demo --bin-dir BIN|1|0"
  "run.sh --bin-dir BIN --keep --demo|0|1"
  "scripts/demo.sh --keep --bin-dir BIN --verbose|1|1"
)
for row in "${cases[@]}"; do
  IFS='|' read -r line verbose keep <<<"$row"
  read -r -a argv <<<"${line//BIN/$bin}"
  rm -rf "${record:?}"/* "$work"/tmp/*
  code=0
  "$tree/${argv[0]}" "${argv[@]:1}" >"$work/out" 2>"$work/err" </dev/null || code=$?
  [ "$code" = 0 ] || fail "$line: exit code $code; $(cat "$work/err")"
  [ -f "$record/orvane.args" ] || fail "$line: the telephone did not start: $(cat "$work/err")"

  want=""
  ((verbose)) && want="--verbose"
  [ "$(cat "$record/orvane.args")" = "$want" ] ||
    fail "$line: the telephone got \"$(cat "$record/orvane.args")\", not \"$want\""
  far="$(cat "$record/phone.args")"
  grep -qE -- '--listen 127\.0\.0\.1:[0-9]+( |$)' <<<"$far" || fail "$line: the far phone is not on loopback only: $far"
  if ((verbose)); then
    grep -qE -- '(^| )--verbose( |$)' <<<"$far" || fail "$line: the far phone got no --verbose: $far"
  else
    ! grep -qE -- '(^| )--verbose( |$)' <<<"$far" || fail "$line: the far phone got --verbose: $far"
  fi

  folders=("$work"/tmp/orvane-demo.*)
  if ((keep)); then
    [ -f "${folders[0]}/orvane.log" ] || fail "$line: the scratch folder and its logs are gone"
    grep -qF "demo: the logs stay in ${folders[0]}" "$work/out" || fail "$line: the kept folder is not named"
  else
    [ ! -e "${folders[0]}" ] || fail "$line: the scratch folder stayed: ${folders[*]}"
  fi
done
echo "demo options: taken in any order, --verbose passed on, --keep kept, the far phone on loopback"
