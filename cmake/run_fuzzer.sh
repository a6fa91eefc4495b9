#!/usr/bin/env bash
# Runs one libFuzzer target from its committed seed corpus and fails when the run fails (a
# crash, a leak, an input over the time limit) or when the loaded seeds reach no more coverage
# than an empty input: then the target does not see the code its seeds are for, and the run is
# only a random-byte run. Coverage need not grow during the run: a saturated corpus or a slow
# machine may find nothing new in the bounded time.
#   run_fuzzer.sh WORK_FOLDER FUZZER [fuzzer arguments...]
# WORK_FOLDER receives the run's new inputs; it is emptied first, so every run starts from the
# committed corpus alone. The fuzzer is the first of the arguments.
set -uo pipefail
work="$1"
shift
rm -rf "$work"
mkdir -p "$work"
log="$(mktemp)"
empty="$(mktemp -d)"
trap 'rm -rf "$log" "$empty"' EXIT

# The coverage of an empty input: the fuzzer on an empty corpus runs only its trivial inputs.
"$1" -runs=0 "$empty" >"$log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "run_fuzzer: the run on an empty input failed" >&2
  exit "$status"
fi
baseline=$(grep -m1 -oE 'INITED cov: [0-9]+' "$log" | grep -oE '[0-9]+$')

"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
inited=$(grep -m1 -oE 'INITED cov: [0-9]+' "$log" | grep -oE '[0-9]+$')
done_cov=$(grep -oE 'DONE   cov: [0-9]+' "$log" | tail -n1 | grep -oE '[0-9]+$')
if [ -z "$baseline" ] || [ -z "$inited" ] || [ -z "$done_cov" ]; then
  echo "run_fuzzer: no coverage figures in the runs' output" >&2
  exit 1
fi
echo "run_fuzzer: coverage $baseline for an empty input, $inited with the seeds, $done_cov at the end"
if [ "$inited" -le "$baseline" ]; then
  echo "run_fuzzer: the seeds reach no more coverage than an empty input" >&2
  exit 1
fi
