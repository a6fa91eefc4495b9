#!/usr/bin/env bash
# Installs what is missing, builds the telephone in the optimised tree on first use (and after
# changes; only the program, not the tests and benchmarks) and starts it. Arguments are passed to
# the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/bootstrap.sh release orvane
exec build/release/ui/orvane "$@"
