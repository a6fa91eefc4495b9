#!/usr/bin/env bash
# The telephone with everything it talks to, on loopback, in a scratch folder: the stand-in
# gatekeeper, configuration server and network test server (the agent program is copied beside
# the telephone, not started: the demo's profile has "Use-Agent" off), a far phone that answers
# number 1001 by itself and plays a spoken sample (and a picture of its own: its number on a
# card, not the telephone's test picture), and the telephone,
# logged in automatically as 8001. Type 1001 and press the green key to call. Closing the
# telephone stops everything and removes the scratch folder; so does Ctrl-C, after which the demo
# ends with status 130.
#   scripts/demo.sh [--verbose] [--bin-dir BUILD_DIR] [--keep]   (or ./run.sh --demo ...)
# The options go in any order. Without --bin-dir the optimised tree is built first
# (build/release). --keep leaves the scratch folder (its *.log files tell what each part did).
# --verbose gives the telephone's stack trace on the terminal and the far phone's in its log.
# The servers listen on 127.0.0.1 only, on the telephone's usual ports (UDP 1616, UDP 1718,
# 20002 and 50002, TCP 1721, 20003 and 50003; the gatekeeper on a free one); the far phone takes
# calls on a free port of 127.0.0.1 only, the telephone on TCP 1720 on every address, as always.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() {
  echo "usage: ./run.sh --demo [--verbose] [--bin-dir BUILD_DIR] [--keep]"
  echo "   or: scripts/demo.sh [--verbose] [--bin-dir BUILD_DIR] [--keep]"
}
refuse() {
  echo "demo: $*" >&2
  usage >&2
  exit 2
}
for arg in "$@"; do
  case "$arg" in
    --help | -h) usage; exit 0 ;;
  esac
done
bin="" keep=0 verbose=()
while (($#)); do
  case "$1" in
    --bin-dir)
      (($# >= 2)) || refuse "--bin-dir needs the folder of a build tree"
      [ -d "$2" ] || refuse "--bin-dir: no folder $2"
      bin="$(cd "$2" && pwd)"
      shift 2 ;;
    --keep) keep=1; shift ;;
    --verbose) verbose=(--verbose); shift ;;
    -[!-]*) refuse "$1: the demo takes no Qt options (it starts the telephone itself)" ;;
    *) refuse "unknown option $1" ;;
  esac
done

# A telephone or a demo running already holds the ports: said at once, before any build.
# /proc/net lists the sockets of this network namespace: TCP ones listening (state 0A), UDP ones
# bound. The telephone's call port 1720; the test server's UDP 1718, 20002, 50002 and TCP 1721,
# 20003, 50003; the configuration server's UDP 1616.
held_ports() {
  local proto files port hex
  for entry in tcp:1720 udp:1718 tcp:1721 udp:1616 udp:20002 tcp:20003 udp:50002 tcp:50003; do
    proto="${entry%%:*}" port="${entry#*:}"
    hex="$(printf '%04X' "$port")"
    files=("/proc/net/$proto" "/proc/net/${proto}6")
    if awk -v hex="$hex" -v tcp="$([ "$proto" = tcp ] && echo 1 || echo 0)" '
        FNR > 1 { split($2, local, ":"); if (local[2] == hex && (!tcp || $4 == "0A")) found = 1 }
        END { exit !found }' "${files[@]}" 2>/dev/null; then
      printf '%s %s\n' "$proto" "$port"
    fi
  done
}
held="$(held_ports | paste -sd, - | sed 's/,/, /g')"
if [ -n "$held" ]; then
  echo "demo: a telephone or a demo is running already: it holds $held on this machine; end it first" >&2
  exit 1
fi
if [ -z "$bin" ]; then
  "$here/scripts/bootstrap.sh" release orvane gatekeeper agent_config_server net_test_server \
    brenlow phone
  bin="$here/build/release"
fi

demo="$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")"
pids=()   # the servers
phones=() # the telephone and the far phone: they end before the gatekeeper, whom they unregister from
# Asks the processes to end (TERM) and waits for them: 10 s at most, then they are killed.
stop() {  # pid...
  local p running
  for p in "$@"; do kill -TERM "$p" 2>/dev/null || true; done
  for _ in $(seq 100); do
    running=0
    for p in "$@"; do kill -0 "$p" 2>/dev/null && running=1; done
    ((running)) || break
    sleep 0.1
  done
  for p in "$@"; do
    kill -0 "$p" 2>/dev/null && { echo "demo: process $p did not end; killed" >&2; kill -KILL "$p" 2>/dev/null; }
    wait "$p" 2>/dev/null || true
  done
}
stop_all() {
  trap '' INT TERM  # a second Ctrl-C does not cut the stopping short
  stop "${phones[@]}"
  stop "${pids[@]}"
  phones=() pids=()
  if ((keep)); then echo "demo: the logs stay in $demo"; else rm -rf "$demo"; fi
}
trap stop_all EXIT
# Ctrl-C sends SIGINT to every part at once: each ends by itself (the telephone and the far phone
# unregister first), the demo stops what is left and ends as an interrupted script does.
trap 'exit 130' INT
trap 'exit 143' TERM
say() { echo "demo: $*"; }
wait_for() {  # file text: true once the file holds a line matching the text (10 s at most)
  for _ in $(seq 100); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "demo: $(basename "$1" .log) did not start:" >&2
  tail -5 "$1" >&2
  return 1
}
start() {  # name program args...: runs in the scratch folder, output in NAME.log
  local name="$1"; shift
  (cd "$demo" && exec "$@" >"$demo/$name.log" 2>&1) &
  pids+=($!)
}

# The far phone's voice: a spoken sample, made the same way every time, as 8 kHz 16-bit mono.
espeak-ng -v en-us -s 140 -w "$demo/sample-22k.wav" \
  "Hello. You are talking to the Orvane demo phone, number one thousand and one. \
Your call came through the gatekeeper on this machine. Hang up with the red key."
sox -q "$demo/sample-22k.wav" -r 8000 -c 1 -b 16 "$demo/sample.wav"

start net_test_server "$bin/tools/net_test_server/net_test_server" --bind 127.0.0.1
start agent_config_server "$bin/tools/agent_config_server/agent_config_server" --bind 127.0.0.1 \
  --port 1616 --reply "answer config=mode=normal"
start gatekeeper "$bin/tools/gatekeeper/gatekeeper" --listen 127.0.0.1:0
wait_for "$demo/net_test_server.log" 'tcp .*:50003'
wait_for "$demo/agent_config_server.log" 'listening'
wait_for "$demo/gatekeeper.log" 'RAS on'
gatekeeper="$(sed -n 's/.*RAS on \([0-9.:]*\),.*/\1/p' "$demo/gatekeeper.log")"
say "gatekeeper on $gatekeeper"

far_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# Its codecs: the phone's audio ones and both video codecs, so that the call carries video both
# ways: the telephone's test picture one way, the far phone's number card the other. It takes
# calls on loopback only.
start far-1001 "$bin/tools/phone/phone" --gatekeeper "$gatekeeper" --number 1001 \
  --password demo --listen "127.0.0.1:$far_port" --auto-answer --mic "$demo/sample.wav" \
  --video-in card --codecs g711a,g711u,g729a,g726-16,g726-24,g726-32,g726-40,h261,h263 "${verbose[@]}"
phones+=("${pids[-1]}")
unset 'pids[-1]'
wait_for "$demo/far-1001.log" '^4 '
say "far phone 1001 registered; it answers by itself and talks"

# The telephone's program folder: the program, the agent, a config.ini with a remembered login
# (taken without a question), the ring; its profile in the scratch folder too. The profile
# starts without the agent: with it, the login proposes the machine's own address as the
# gatekeeper and waits for the user. The test server and configuration server stand-ins run all
# the same and the agent program lies in the program folder (the telephone starts it itself),
# for a start with "Use-Agent=1" in $demo/profile/orvane/orvane.ini.
program="$demo/program"
mkdir -p "$program/wave"
cp "$bin/ui/orvane" "$bin/tools/brenlow/brenlow" "$program/"
cp "$bin/ui/wave/ring.wav" "$program/wave/"
# The number directory names the far phone.
python3 - "$program/addr.db" <<'PY'
import struct, sys
body = struct.pack("<i", 1) + "演示电话".encode("gbk") + b"\0" + b"1001\0" + struct.pack("<ii", 0, 0)
open(sys.argv[1], "wb").write(b"\0" * 4 + struct.pack("<I", len(body)) + body)
PY
printf '[Config]\nGKCount=1\nGK0=%s\nPhoneNumberCount=1\nPhoneNumber0=8001\nLastNumber=1001\nSavePassword=1\nFirstLogin=0\nNeedAgent=0\n' \
  "$gatekeeper" >"$program/config.ini"
export XDG_CONFIG_HOME="$demo/profile"
mkdir -p "$XDG_CONFIG_HOME/orvane"
printf '[Brelvik H.323]\nUse-Agent=0\nNAT-TestIP=127.0.0.1\n' \
  >"$XDG_CONFIG_HOME/orvane/orvane.ini"

say "starting the telephone as 8001: type 1001 and press the green key (or the redial key)"
# In the background, so that an interrupt of the demo reaches the waiting shell at once. The copy
# of its output ignores Ctrl-C, so that the telephone's last lines are kept and it never writes
# into a closed pipe while it ends.
(cd "$program" && exec ./orvane "${verbose[@]}") > >(trap '' INT && exec tee "$demo/orvane.log") 2>&1 &
orvane_pid=$!
phones=("$orvane_pid" "${phones[@]}")
set +e
wait "$orvane_pid"
status=$?
set -e
say "the telephone ended ($status); stopping the demo"
exit "$status"
