#!/usr/bin/env bash
# The real program under a real X server with the agent: the network test finds NAT against the
# test server stand-in, the agent stand-in is started from the program folder, the login (typed
# with xdotool) leads to the panel, which registers with the stand-in gatekeeper. A second copy
# in the same folder is refused and sends nothing; SIGTERM then takes the panel through its close
# steps ("LastNumber" saved, unregistered) and stops the agent.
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
pids+=($!)
"$config_server" --port 1616 --reply "answer config=lifetime=120" >"$work/config_server.log" 2>&1 &
config_server_pid=$!
pids+=("$config_server_pid")
wait_until 100 grep -q 'tcp .*:50003' "$work/net_test_server.log" || fail "no test server"
wait_until 100 grep -q 'listening' "$work/config_server.log" || fail "no configuration server"
start_gatekeeper "$gatekeeper" || fail "no gatekeeper"

(cd "$program" && exec ./orvane >"$work/orvane.log" 2>&1) &
orvane_pid=$!
pids+=("$orvane_pid")

# The network test with its dots, then the agent, then the login.
if test_window="$(timeout 20 xdotool search --sync --onlyvisible --name '^测试网络环境$' | head -1)"; then
  sleep 1.2
  import -window "$test_window" "$screens/network_test_under_x.png" 2>/dev/null || true
fi
login="$(timeout 60 xdotool search --sync --onlyvisible --name '^登录$' | head -1)" || fail "no login"
grep -q '^argv\[2\]=quelmin$' "$program/brenlow.log" || fail "the agent was not started with quelmin"
[ "$(cat "$program/quelmin")" = "lifetime=120" ] || fail "quelmin: $(cat "$program/quelmin")"
import -window "$login" "$screens/login_under_x.png"
xdotool windowfocus --sync "$login" key ctrl+a type --delay 20 "$address"
xdotool key --window "$login" Return

panel="$(timeout 30 xdotool search --sync --onlyvisible --name '^SarvonLumetra' | head -1)" ||
  fail "no panel after the login"
wait_registered 200 || fail "the panel did not register"
grep -q "^GK0=$address\$" "$program/config.ini" || fail "the login did not store the gatekeeper"

# A second copy in the same folder: refused at once, nothing sent.
gatekeeper_lines="$(lines "$work/gatekeeper.log")"
agent_lines="$(lines "$program/brenlow.log")"
set +e
(cd "$program" && timeout 20 ./orvane >"$work/second.log" 2>&1)
second_status=$?
set -e
[ "$second_status" -ne 0 ] && [ "$second_status" -ne 124 ] || fail "the second copy ended with $second_status"
grep -q 'another copy' "$work/second.log" || fail "the second copy did not say why"
sleep 1
[ "$(lines "$work/gatekeeper.log")" = "$gatekeeper_lines" ] || fail "the second copy reached the gatekeeper"
[ "$(lines "$program/brenlow.log")" = "$agent_lines" ] || fail "the second copy reached the agent"

# SIGTERM while registered: the close steps and the agent's stop.
sed -i 's/^LastNumber=.*/LastNumber=1111/' "$program/config.ini"
kill -TERM "$orvane_pid"
wait_until 200 bash -c "! kill -0 $orvane_pid 2>/dev/null" || fail "SIGTERM did not end the program"
wait "$orvane_pid" || fail "the program ended with an error after SIGTERM"
grep -q '^LastNumber=8009$' "$program/config.ini" || fail "LastNumber not saved"
[ ! -s "$work/orvane.log" ] || fail "a normal run printed: $(head -5 "$work/orvane.log")"
wait_until 50 grep -q 'URQ' "$work/gatekeeper.log" || fail "closing did not unregister"
[ "$(grep -c '^shutdown$' "$program/brenlow.log")" = 1 ] || fail "the agent was not stopped once"
kill -TERM "$config_server_pid"
wait "$config_server_pid" || true
grep -q 'agent_config_server: 1 requests' "$work/config_server.log" ||
  fail "configuration requests: $(tail -1 "$work/config_server.log")"
echo "start-up under X: network test, agent, login, panel registered; a second copy refused; SIGTERM closed"
