#!/usr/bin/env bash
# Installs what is missing, builds the optimised tree on first use (and after changes) and starts
# the telephone. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/bootstrap.sh release
exec build/release/ui/orvane "$@"
