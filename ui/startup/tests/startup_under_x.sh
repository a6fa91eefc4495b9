#!/usr/bin/env bash
# The real program under a real X server with the agent: the network test finds NAT against the
# test server stand-in, the agent stand-in is started from the program folder, the login (typed
# with xdotool) leads to the panel, which registers with the stand-in gatekeeper. A second copy
# in the same folder is refused and sends nothing; SIGTERM then takes the panel through its close
# steps ("LastNumber" saved, unregistered) and stops the agent. Then, with openbox as window
# manager, the network test's close box and Alt+F4 end it and the login follows, and no window of
# the start-up offers a maximise.
#   startup_under_x.sh ORVANE BRENLOW GATEKEEPER NET_TEST_SERVER CONFIG_SERVER SCREENS_DIR
#
# Runs in a network namespace of its own when the system allows one (the fixed ports are then
# this test's alone), else on the machine's loopback (ctest runs it alone). It starts its own X
# server with xvfb-run -a.
set -euo pipefail
if [ -z "${STARTUP_UNDER_X_INSIDE:-}" ]; then
  export STARTUP_UNDER_X_INSIDE=1
  xvfb=(xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@")
  if command -v ip >/dev/null && unshare -rn true 2>/dev/null; then
    exec unshare -rn bash -c 'ip link set lo up && exec "$@"' inside "${xvfb[@]}"
  fi
  exec "${xvfb[@]}"
fi

orvane="$1" brenlow="$2" gatekeeper="$3" net_test_server="$4" config_server="$5" screens="$6"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
x11_scratch
fail() {
  echo "FAIL: $*" >&2
  import -window root "$screens/startup_failure_under_x.png" 2>/dev/null || true
  for log in "$work"/*.log "$work"/program/*.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; } >&2
  done
  exit 1
}
lines() { wc -l <"$1"; }
mkdir -p "$screens"

# The program folder: the program, the agent stand-in, a config.ini with one remembered number.
program="$work/program"
mkdir -p "$program"
cp "$orvane" "$program/orvane"
cp "$brenlow" "$program/brenlow"
printf '[Config]\nPhoneNumberCount=1\nPhoneNumber0=8001\nLastNumber=8009\n' >"$program/config.ini"
# The profile: the agent wanted, the configuration server on loopback.
write_profile 1

# The usual ports; the first call-back comes late, so the dots are seen growing.
"$net_test_server" --port "udp 1718 callback-delay=2500" --port "udp 20002" --port "udp 50002" \
  --port "tcp 1721" --port "tcp 20003" --port "tcp 50003" >"$work/net_test_server.log" 2>&1 &
net_test_server_pid=$!
pids+=("$net_test_server_pid")
"$config_server" --port 1616 --reply "answer config=lifetime=120" >"$work/config_server.log" 2>&1 &
config_server_pid=$!
pids+=("$config_server_pid")
wait_for_line "$work/net_test_server.log" 'tcp .*:50003' || fail "no test server"
wait_for_line "$work/config_server.log" 'listening' || fail "no configuration server"
start_gatekeeper "$gatekeeper" || fail "no gatekeeper"

(cd "$program" && exec ./orvane >"$work/orvane.log" 2>&1) &
orvane_pid=$!
pids+=("$orvane_pid")

# The network test with its dots (the picture taken once they have grown), then the agent, then
# the login.
dots_grown() {
  import -window "$test_window" "$work/network-test.png" 2>/dev/null && ! same_picture "$work/network-test-first.png" "$work/network-test.png"
}
if test_window="$(find_window '^测试网络环境$')" &&
  wait_until "$x11_patience" window_drawn "$test_window" &&
  import -window "$test_window" "$work/network-test-first.png" 2>/dev/null &&
  wait_until "$x11_patience" dots_grown; then
  cp "$work/network-test.png" "$screens/network_test_under_x.png"
fi
login="$(find_window '^登录$')" || fail "no login"
wait_for_line "$program/brenlow.log" '^argv\[2\]=quelmin$' || fail "the agent was not started with quelmin"
[ "$(cat "$program/quelmin")" = "lifetime=120" ] || fail "quelmin: $(cat "$program/quelmin")"
import -window "$login" "$screens/login_under_x.png"
xdotool windowfocus --sync "$login" key ctrl+a type --delay 20 "$address"
xdotool key --window "$login" Return

panel="$(find_window '^SarvonLumetra')" || fail "no panel after the login"
wait_registered || fail "the panel did not register"
grep -q "^GK0=$address\$" "$program/config.ini" || fail "the login did not store the gatekeeper"

# A second copy in the same folder: refused at once, nothing sent.
gatekeeper_lines="$(lines "$work/gatekeeper.log")"
agent_lines="$(lines "$program/brenlow.log")"
agent_connections="$(grep -c '^connection$' "$program/brenlow.log" || true)"
set +e
(cd "$program" && timeout 20 ./orvane >"$work/second.log" 2>&1)
second_status=$?
set -e
[ "$second_status" -ne 0 ] && [ "$second_status" -ne 124 ] || fail "the second copy ended with $second_status"
grep -q 'another copy' "$work/second.log" || fail "the second copy did not say why"
# It has ended: a datagram to the gatekeeper and a connection to the agent made now reach them
# after anything it sent, and each adds one line to their logs.
python3 -c 'import socket, sys; h, p = sys.argv[1].rsplit(":", 1); socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b"\0marker", (h, int(p)))' "$address"
agent_port="$(sed -n 's/^listening port=//p' "$program/brenlow.log" | head -1)"
python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1]))).close()' "$agent_port"
wait_for_line "$work/gatekeeper.log" 'junk:' || fail "the gatekeeper did not read the marker"
wait_until "$x11_patience" bash -c '[ "$(grep -c "^connection$" "$1")" -gt "$2" ]' _ "$program/brenlow.log" "$agent_connections" ||
  fail "the agent did not take the marker connection"
[ "$(lines "$work/gatekeeper.log")" = "$((gatekeeper_lines + 1))" ] || fail "the second copy reached the gatekeeper"
[ "$(lines "$program/brenlow.log")" = "$((agent_lines + 1))" ] || fail "the second copy reached the agent"

# SIGTERM while registered: the close steps and the agent's stop.
sed -i 's/^LastNumber=.*/LastNumber=1111/' "$program/config.ini"
kill -TERM "$orvane_pid"
wait_ended "$orvane_pid" || fail "SIGTERM did not end the program"
wait "$orvane_pid" || fail "the program ended with an error after SIGTERM"
grep -q '^LastNumber=8009$' "$program/config.ini" || fail "LastNumber not saved"
[ ! -s "$work/orvane.log" ] || fail "a normal run printed: $(head -5 "$work/orvane.log")"
wait_for_line "$work/gatekeeper.log" 'URQ' || fail "closing did not unregister"
[ "$(grep -c '^shutdown$' "$program/brenlow.log")" = 1 ] || fail "the agent was not stopped once"
kill -TERM "$config_server_pid"
wait "$config_server_pid" || true
grep -q 'agent_config_server: 1 requests' "$work/config_server.log" ||
  fail "configuration requests: $(tail -1 "$work/config_server.log")"
# --- The window frames, with openbox. The network test asks for no close box, but openbox draws
# one all the same: it and Alt+F4 end the test as Esc does, and the login follows. The network
# test, the login and the box of its failed gatekeeper query offer no maximise (openbox keeps an
# inert maximise box in their title bars, drawn faded by the test's theme). Two short runs. The
# test server's call-back now comes too late, so the test would find NAT only after its wait for
# call-backs (about 14 s), and with the configuration server gone the agent's set-up would then
# fail with a box over the network test: a close box or Alt+F4 that did nothing leaves that box
# instead of the login.
start_window_manager || fail "openbox did not start"
kill -TERM "$net_test_server_pid"
wait "$net_test_server_pid" || true
"$net_test_server" --port "udp 1718 callback-delay=120000" --port "udp 20002" --port "udp 50002" \
  --port "tcp 1721" --port "tcp 20003" --port "tcp 50003" >"$work/net_test_server_late.log" 2>&1 &
pids+=($!)
wait_for_line "$work/net_test_server_late.log" 'tcp .*:50003' || fail "no late test server"
frames_run() {  # how-the-test-ends how-the-login-ends
  (cd "$program" && exec ./orvane >"$work/orvane-frames.log" 2>&1) &
  orvane_pid=$!
  pids+=("$orvane_pid")
  test_window="$(find_window '^测试网络环境$')" || fail "no network test ($1)"
  wait_until "$x11_patience" offers_no_maximise "$test_window" || fail "the network test offers a maximise"
  frame_picture "$test_window" "$screens/network_test_frame_under_x.png" || fail "no picture of the network test"
  xdotool windowactivate --sync "$test_window" 2>/dev/null || xdotool windowfocus --sync "$test_window"
  case "$1" in
    close-box) click_close_box "$test_window" || fail "no close box found" ;;
    alt-f4) xdotool key alt+F4 ;;
  esac
  window_closed "$test_window" || fail "the network test stayed after its $1"
  login="$(find_window '^登录$')" || fail "no login after the network test's $1"
  box="$(find_window '^GetGatekeeper返回错误$')" ||
    fail "no box for the failed gatekeeper query (the $1 did nothing?)"
  offers_no_maximise "$login" || fail "the login offers a maximise"
  wait_until "$x11_patience" offers_no_maximise "$box" || fail "the message box offers a maximise"
  capture_settled "$screens/login_box_frames_under_x.png" root_picture
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
  xdotool key Return
  window_closed "$box" || fail "the box stayed after Return"
  xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus --sync "$login"
  case "$2" in
    close-box) click_close_box "$login" || fail "no close box found" ;;
    alt-f4) xdotool key alt+F4 ;;
  esac
  wait_ended "$orvane_pid" || fail "the login's $2 did not end the program"
  wait "$orvane_pid" || fail "the program ended with an error after the login's $2"
}
root_picture() { import -window root "$1"; }
frames_run close-box alt-f4
frames_run alt-f4 close-box

echo "start-up under X: network test, agent, login, panel registered; a second copy refused; SIGTERM closed;" \
  "the network test's close box and Alt+F4 end it, no maximise offered"
