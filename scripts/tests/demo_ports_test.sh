#!/usr/bin/env bash
# A second demo while a telephone or a demo holds the ports: `run.sh --demo` says at once which
# ports are held and ends with a failure, before it installs or builds anything. With the ports
# free, or held with the other protocol, it goes on to the build. Runs in a network namespace of its own, where it holds the ports
# itself.
#   demo_ports_test.sh SOURCE_DIR
set -euo pipefail
if [ -z "${DEMO_PORTS_TEST_NETNS:-}" ]; then
  DEMO_PORTS_TEST_NETNS=1 exec unshare -rn bash "$0" "$@"
fi
ip link set lo up
source_dir="$1"
work="$(mktemp -d)"
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# run.sh in a copy of the tree whose build step only leaves a mark.
tree="$work/tree"
source "$(dirname "${BASH_SOURCE[0]}")/stub_tree.sh"
stub_tree "$tree" "$source_dir"

# Holds the sockets ("tcp PORT" listening on all addresses, "udp PORT" bound on loopback) until
# killed; returns once they are held.
hold() {  # "proto port"...
  python3 - "$@" >"$work/holder.out" 2>&1 <<'PY' &
import socket, sys, time
held = []
for entry in sys.argv[1:]:
    proto, port = entry.split()
    if proto == "tcp":
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("0.0.0.0", int(port)))
        s.listen()
    else:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", int(port)))
    held.append(s)
print("held", flush=True)
time.sleep(3600)
PY
  holder=$!
  local deadline=$((SECONDS + 60))
  until grep -q '^held' "$work/holder.out"; do
    kill -0 "$holder" 2>/dev/null || fail "could not hold $*: $(cat "$work/holder.out")"
    [ "$SECONDS" -lt "$deadline" ] || fail "the ports were not held within 60 s"
    sleep 0.05
  done
}
release() {
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  holder=""
}

# Each case: what is held, and what the refusal names (nothing: the demo goes on to its build).
# The configuration server's port is a UDP one: a TCP listener on 1616 is another program's.
cases=(
  "tcp 1720|tcp 1720"                                          # a telephone running
  "udp 1718;udp 1616;tcp 50003|udp 1718, udp 1616, tcp 50003"  # a demo's servers
  "tcp 1616;udp 1720|"                                         # not the ports' protocols
  "|"                                                          # nothing held
)
for row in "${cases[@]}"; do
  IFS=';' read -r -a sockets <<<"${row%%|*}"
  named="${row#*|}"
  hold "${sockets[@]}"
  rm -f "$tree/bootstrap-reached"
  code=0
  "$tree/run.sh" --demo >"$work/out" 2>"$work/err" </dev/null || code=$?
  release
  if [ -z "$named" ]; then
    [ -e "$tree/bootstrap-reached" ] ||
      fail "held ${row%%|*}: run.sh --demo did not go on to the build: $(cat "$work/err")"
    continue
  fi
  [ "$code" -ne 0 ] || fail "held ${row%%|*}: run.sh --demo ended with 0"
  [ ! -e "$tree/bootstrap-reached" ] || fail "held ${row%%|*}: run.sh --demo went on to the build"
  grep -qF "a telephone or a demo is running already: it holds $named on this machine" "$work/err" ||
    fail "held ${row%%|*}: the message does not name $named: $(cat "$work/err")"
done
echo "demo ports: held ports named at once, free ones and other protocols' let the demo go on"
