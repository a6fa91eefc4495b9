# shellcheck shell=bash
# Shell steps shared by the tests that run the real program under a real X server. Source it
# after `set -euo pipefail`.

# The X server's Qt platform, leak checks off, and a scratch folder $work that is removed on
# exit after every process in $pids is stopped.
x11_scratch() {
  export QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
  work="$(mktemp -d)"
  pids=()
  trap x11_cleanup EXIT
}
x11_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# Runs the command every tenth of a second until it succeeds; false after TENTHS tries.
wait_until() {  # tenths command...
  local tries="$1"; shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# Waits until the file has a line matching the text (30 s unless told otherwise).
wait_for_line() {  # file text [tenths]
  wait_until "${3:-300}" grep -sq "$2" "$1"
}

free_port() {  # tcp|udp
  python3 -c "import socket,sys; s=socket.socket(socket.AF_INET, socket.SOCK_STREAM if sys.argv[1]=='tcp' else socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])" "$1"
}

# The program's profile in the scratch folder: no network test against the machine's network,
# the agent wanted or not (1 or 0).
write_profile() {  # use_agent
  export XDG_CONFIG_HOME="$work/xdg"
  mkdir -p "$XDG_CONFIG_HOME/orvane"
  printf '[Brelvik H.323]\nUse-Agent=%s\nNAT-TestIP=127.0.0.1\n' "$1" >"$XDG_CONFIG_HOME/orvane/orvane.ini"
}

# Starts the stand-in gatekeeper on a free loopback port (its log $work/gatekeeper.log) and sets
# $address to its RAS address; false when it does not come up within 10 s.
start_gatekeeper() {  # program
  "$1" --listen 127.0.0.1:0 >"$work/gatekeeper.log" 2>&1 &
  pids+=($!)
  wait_for_line "$work/gatekeeper.log" 'RAS on' 100 || return 1
  address="$(sed -n 's/.*RAS on \([0-9.:]*\),.*/\1/p' "$work/gatekeeper.log")"
  [ -n "$address" ]
}
# Waits until the gatekeeper has confirmed a registration (10 s unless told otherwise).
wait_registered() {  # [tenths]
  wait_for_line "$work/gatekeeper.log" 'RCF' "${1:-100}"
}

# A copy of the program in the scratch folder with a remembered login (gatekeeper, number 8001,
# and any further config.ini lines) that its login dialog takes by itself.
remembered_login() {  # program gatekeeper [config lines...]
  local program="$1" gatekeeper="$2"; shift 2
  cp "$program" "$work/orvane"
  { printf '[Config]\nGKCount=1\nGK0=%s\nPhoneNumberCount=1\nPhoneNumber0=8001\nSavePassword=1\nFirstLogin=0\nNeedAgent=0\n' "$gatekeeper"
    printf '%s\n' "$@"; } >"$work/config.ini"
}
# Starts the program copied into the scratch folder (its output in $work/orvane.log), sets
# $orvane_pid and $panel, the main panel's window; false when no panel shows within 30 s.
launch_orvane() {
  (cd "$work" && exec ./orvane >"$work/orvane.log" 2>&1) &
  orvane_pid=$!
  pids+=("$orvane_pid")
  panel="$(timeout 30 xdotool search --sync --onlyvisible --name '^SarvonLumetra' | head -1)"
  [ -n "$panel" ]
}
# Esc on the panel ends the program within 10 s; false when it is still running.
close_with_escape() {
  xdotool windowfocus --sync "$panel" key Escape
  wait_until 100 bash -c "! kill -0 $orvane_pid 2>/dev/null"
}
