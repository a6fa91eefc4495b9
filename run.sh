#!/usr/bin/env bash
# Installs what is missing, builds the telephone in the optimised tree on first use (and after
# changes; only the program, not the tests and benchmarks) and starts it. Arguments are passed to
# the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
# --demo: the telephone with a gatekeeper and a far phone on loopback (scripts/demo.sh).
if [ "${1:-}" = --demo ]; then
  shift
  exec scripts/demo.sh "$@"
fi
scripts/bootstrap.sh release orvane
exec build/release/ui/orvane "$@"
