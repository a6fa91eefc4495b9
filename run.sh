#!/usr/bin/env bash
# Installs what is missing, builds the telephone in the optimised tree on first use (and after
# changes; only the program, not the tests and benchmarks) and starts it. Arguments are passed to
# the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
usage() {
  cat <<'USAGE'
usage: ./run.sh [--verbose] [Qt's options, such as -platform NAME or -display DISPLAY]
       ./run.sh --demo [--bin-dir BUILD_DIR] [--keep]
  --verbose: the stack's trace, a line per RAS, Q.931 and H.245 message, on standard error
  --demo: the telephone with a gatekeeper and a far phone on loopback (scripts/demo.sh)
USAGE
}
# --demo: the telephone with a gatekeeper and a far phone on loopback (scripts/demo.sh).
if [ "${1:-}" = --demo ]; then
  shift
  exec scripts/demo.sh "$@"
fi
# The program's own options are checked here too, before a long first build: Qt's options (one
# dash) and their values go through, the program refuses what it does not know.
for arg in "$@"; do
  case "$arg" in
    --help | -h) usage; exit 0 ;;
    --verbose) ;;
    --*) echo "run.sh: unknown option $arg" >&2; usage >&2; exit 2 ;;
  esac
done
scripts/bootstrap.sh release orvane
exec build/release/ui/orvane "$@"
