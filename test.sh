#!/usr/bin/env bash
# Installs what is missing, builds the test tree (ASan + UBSan) and runs every test through ctest,
# then builds the fuzz targets (clang) and runs each for a bounded time.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
jobs="$(nproc)"

scripts/bootstrap.sh test
status=0
ctest --preset test -j "$((jobs * 2))" || status=1

if [ "${ORVANE_SKIP_FUZZ:-0}" != 1 ]; then
  scripts/bootstrap.sh fuzz
  ctest --preset fuzz -j "$jobs" || status=1
fi

if [ "${ORVANE_SKIP_TSAN:-0}" != 1 ]; then
  scripts/bootstrap.sh tsan
  ctest --preset tsan -j "$jobs" --no-tests=ignore || status=1
fi
exit "$status"
