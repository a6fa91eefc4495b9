#!/usr/bin/env bash
# Runs one libFuzzer target from its committed seed corpus and fails when the run fails or when
# its coverage did not grow between the loaded corpus (INITED) and the end (DONE): a target whose
# code gives no coverage feedback is only a random-byte run.
#   run_fuzzer.sh WORK_FOLDER FUZZER [fuzzer arguments...]
# WORK_FOLDER receives the run's new inputs; it is emptied first, so every run starts from the
# committed corpus alone.
set -uo pipefail
work="$1"
shift
rm -rf "$work"
mkdir -p "$work"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
inited=$(grep -m1 -oE 'INITED cov: [0-9]+' "$log" | grep -oE '[0-9]+$')
done_cov=$(grep -oE 'DONE   cov: [0-9]+' "$log" | tail -n1 | grep -oE '[0-9]+$')
if [ -z "$inited" ] || [ -z "$done_cov" ]; then
  echo "run_fuzzer: no coverage figures in the run's output" >&2
  exit 1
fi
echo "run_fuzzer: coverage $inited at start, $done_cov at the end"
if [ "$done_cov" -le "$inited" ]; then
  echo "run_fuzzer: coverage did not grow" >&2
  exit 1
fi
