#!/usr/bin/env bash
# Installs what is missing, builds the telephone in the optimised tree on first use (and after
# changes; only the program, not the tests and benchmarks) and starts it. Arguments are passed to
# the program; with --demo among them, wherever it stands, the demo starts instead and the other
# arguments go to it (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
usage() {
  cat <<'USAGE'
usage: ./run.sh [--verbose] [Qt's options, such as -platform NAME or -display DISPLAY]
       ./run.sh --demo [--verbose] [--bin-dir BUILD_DIR] [--keep]
  --verbose: the stack's trace, a line per RAS, Q.931 and H.245 message, on standard error
  --demo: the telephone with a gatekeeper and a far phone on loopback (scripts/demo.sh)
  --bin-dir: the demo takes its programs from this build tree and builds nothing
  --keep: the demo leaves its scratch folder with every part's log
The options go in any order; --help anywhere prints this.
USAGE
}
refuse() {
  echo "run.sh: $*" >&2
  usage >&2
  exit 2
}

# Everything is checked here, before a long first build.
demo=0
for arg in "$@"; do
  case "$arg" in
    --help | -h) usage; exit 0 ;;
    --demo) demo=1 ;;
  esac
done
if ((demo)); then
  # The demo checks its own options (and refuses Qt's: it starts the telephone itself).
  demo_args=()
  for arg in "$@"; do
    [ "$arg" = --demo ] || demo_args+=("$arg")
  done
  exec scripts/demo.sh "${demo_args[@]}"
fi
# Qt's options (one dash) and their values go through, the program refuses what it does not know.
for arg in "$@"; do
  case "$arg" in
    --verbose) ;;
    --bin-dir | --keep) refuse "$arg goes with --demo only" ;;
    --*) refuse "unknown option $arg" ;;
  esac
done
scripts/bootstrap.sh release orvane
exec build/release/ui/orvane "$@"
