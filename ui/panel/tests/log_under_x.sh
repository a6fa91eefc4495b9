#!/usr/bin/env bash
# What the real program prints (run inside xvfb-run). A normal run that registers and closes
# prints nothing at all, and nor does a tools/phone far end besides its event lines. Run with
# --verbose, a call dialled from the keyboard prints the stack's trace: one line per RAS, Q.931
# and H.245 message, every line of the log one of those or one of the endpoint's information
# lines, none holding the far end's password. Writes log_verbose_call into SCREENS_DIR.
#   log_under_x.sh ORVANE GATEKEEPER PHONE SCREENS_DIR
set -euo pipefail
orvane="$1" gatekeeper="$2" phone="$3" screens="$4"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
x11_scratch
fail() { x11_fail "$*" orvane far-1001 gatekeeper; }
mkdir -p "$screens"

start_gatekeeper "$gatekeeper" || fail "the gatekeeper did not start"
"$phone" --gatekeeper "$address" --number 1001 --password pw1001 --listen "$(free_port tcp)" \
  --codecs g711u --no-video --auto-answer --exit-after 900 >"$work/far-1001.log" 2>&1 &
far_pid=$!
pids+=("$far_pid")
wait_for_line "$work/far-1001.log" '^4 ' || fail "1001 did not register"

remembered_login "$orvane" "$address"
cp -r "$(dirname "$orvane")/wave" "$work/"  # the ring, as installed beside the program
write_profile 0
export ORVANE_SOUND_RECORDER=null ORVANE_SOUND_PLAYER=null ORVANE_RING_PLAYER=null

# A normal run: registered, then closed; not a line. The panel takes the Esc once the
# registration is over.
launch_orvane || fail "no panel window"
wait_registered || fail "no registration"
close_with_escape || fail "Esc did not end the program"
[ ! -s "$work/orvane.log" ] || fail "a normal run printed lines"
mv "$work/orvane.log" "$work/quiet.log"

# A run with the trace: a call to 1001, answered, hung up.
(cd "$work" && exec ./orvane --verbose >"$work/orvane.log" 2>&1) &
orvane_pid=$!
pids+=("$orvane_pid")
panel="$(find_window '^SarvonLumetra')" || fail "no panel window with --verbose"
wait_for_line "$work/orvane.log" '^RAS recv registrationConfirm' || fail "no registration traced"
click() {  # x y inside the panel
  read -r x y < <(xdotool getwindowgeometry "$panel" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
  xdotool mousemove --sync $((x + $1)) $((y + $2)) click 1
}
# The chat key (disabled while idle) shows the call; the digits typed and the click on the dial
# key reach the program in the order they were made.
capture_settled "$work/chat-off.png" panel_key_of 319 93
xdotool windowfocus --sync "$panel"
xdotool type --delay 80 1001
click 199 176  # the dial key
wait_for_line "$work/far-1001.log" '^2 ' || fail "1001 did not report the call connected"
wait_until "$x11_patience" panel_key_unlike 319 93 "$work/chat-off.png" || fail "the panel did not show the call"
import -window "$panel" "$screens/log_verbose_call.png"
click 221 224  # the hang-up key
wait_for_line "$work/far-1001.log" '^3' || fail "1001's call was not cleared"
# The call's last message to the gatekeeper, then the idle panel takes the Esc.
wait_for_line "$work/orvane.log" '^RAS send disengageRequest' || fail "no disengage traced"
wait_until "$x11_patience" panel_key_like 319 93 "$work/chat-off.png" || fail "the panel did not leave the call"
close_with_escape || fail "Esc did not end the program with --verbose"
kill "$far_pid"
wait "$far_pid" 2>/dev/null || true

log="$work/orvane.log"
for start in "RAS send registrationRequest" "RAS recv registrationConfirm" "RAS send admissionRequest" \
  "RAS recv admissionConfirm" "Q.931 send Setup" "Q.931 recv Connect" "H.245 send request terminalCapabilitySet" \
  "H.245 recv request terminalCapabilitySet" "H.245 recv response terminalCapabilitySetAck" \
  "Q.931 send ReleaseComplete" "RAS send disengageRequest" "RAS send unregistrationRequest"; do
  grep -q "^$start" "$log" || fail "no trace line starting \"$start\""
done
stray="$(grep -v -E '^(RAS|Q\.931|H\.245) (send|recv) |^(RecordDevice|PlayDevice):' "$log" || true)"
[ -z "$stray" ] || fail "lines other than the trace: $stray"
! grep -q 'pw1001' "$log" || fail "a password in the trace"
# The far end's call in its own (normal) run: event lines only.
stray="$(grep -v -E '^[0-9]+ [A-Z_]+( |$)' "$work/far-1001.log" || true)"
[ -z "$stray" ] || fail "the far end printed more than its events: $stray"
echo "log under X: quiet normal run; $(grep -c -E '^(RAS|Q\.931|H\.245) ' "$log") traced messages; screen in $screens"
