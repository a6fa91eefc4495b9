#!/usr/bin/env bash
# The real program under a real X server with openbox (run inside xvfb-run): a call comes in while
# the settings dialog "参数设置" is open, and after its OK (确定) the call is the panel's. First a
# call that rings behind the dialog: after OK the green key answers it and the red key ends it.
# Then, with automatic answering, a call answered by itself while the dialog is open: after OK
# the red key ends it. tools/phone far ends call through the stand-in gatekeeper and report each
# step. Writes settings_call_ringing and settings_call_answered into SCREENS_DIR.
#   panel_settings_call_under_x.sh ORVANE GATEKEEPER PHONE SCREENS_DIR
set -euo pipefail
orvane="$1" gatekeeper="$2" phone="$3" screens="$4"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
x11_scratch
# A failure leaves the whole screen as it was in SCREENS_DIR.
fail() {
  import -window root "$screens/settings_call_failed.png" 2>/dev/null || true
  x11_fail "$*" orvane caller-1005 caller-1006 gatekeeper
}
mkdir -p "$screens"
rm -f "$screens/settings_call_failed.png"  # left by an earlier failed run

start_window_manager || fail "openbox did not start"
start_gatekeeper "$gatekeeper" || fail "the gatekeeper did not start"
write_profile 0

# A far end that calls the telephone (8001) as soon as it has registered.
caller() {  # number
  "$phone" --gatekeeper "$address" --number "$1" --password "pw$1" --listen "$(free_port tcp)" \
    --codecs g711u --no-video --exit-after 900 --call 8001 >"$work/caller-$1.log" 2>&1 &
  pids+=($!)
}
# The settings dialog, opened with the panel's options key.
open_settings() {
  xdotool windowactivate --sync "$panel"
  click_in "$panel" 258 101
  settings="$(find_window '^参数设置$')" || fail "the options key opened no settings"
}
# 确定: Enter on the dialog, whose default button it is.
press_ok() {
  xdotool windowactivate --sync "$settings" key Return
  window_gone '^参数设置$' || fail "the settings did not close on OK"
}
key_hang_up() { xdotool windowactivate --sync "$panel"; click_in "$panel" 200 207; }
key_dial() { xdotool windowactivate --sync "$panel"; click_in "$panel" 180 162; }

# --- A call that rings while the settings are open. -------------------------------------------
remembered_login "$orvane" "$address" AutoReceive=0
# The ring file beside the program, as installed: the settings keep it without a question.
mkdir -p "$work/wave"
cp "$(dirname "$orvane")/wave/ring.wav" "$work/wave/"
(cd "$work" && ORVANE_SOUND_RECORDER=null ORVANE_SOUND_PLAYER=null ORVANE_RING_PLAYER=null \
   exec ./orvane >"$work/orvane.log" 2>&1) &
orvane_pid=$!
pids+=("$orvane_pid")
panel="$(find_window '^SarvonLumetra')" || fail "no panel window"
wait_registered || fail "no registration"
# The looks of the hang-up key (194,201) while no call is up.
capture_settled "$work/hang-up-off.png" panel_key_of 194 201

open_settings
caller 1005
wait_for_line "$work/caller-1005.log" '^11 ' || fail "the call did not ring while the settings were open"
press_ok
# The hang-up key is enabled for the ringing call, and the status line names the caller.
wait_until "$x11_patience" panel_key_unlike 194 201 "$work/hang-up-off.png" || fail "the panel does not show the call"
import -window "$panel" "$screens/settings_call_ringing.png"
key_dial
wait_for_line "$work/caller-1005.log" '^2 ' || fail "the green key did not answer the call after OK"
key_hang_up
wait_for_line "$work/caller-1005.log" '^3 ' || fail "the red key did not end the answered call"
wait_until "$x11_patience" panel_key_like 194 201 "$work/hang-up-off.png" || fail "the panel did not leave the call"
close_with_escape || fail "Esc did not end the program"

# --- A call answered by itself while the settings are open. -----------------------------------
remembered_login "$orvane" "$address" AutoReceive=1
launch_orvane || fail "no panel window the second time"
wait_until "$x11_patience" bash -c '[ "$(grep -c RCF "$1")" -ge 2 ]' _ "$work/gatekeeper.log" ||
  fail "no second registration"
open_settings
caller 1006
wait_for_line "$work/caller-1006.log" '^2 ' || fail "the call was not answered by itself while the settings were open"
press_ok
wait_until "$x11_patience" panel_key_unlike 194 201 "$work/hang-up-off.png" || fail "the panel does not show the call"
import -window "$panel" "$screens/settings_call_answered.png"
key_hang_up
wait_for_line "$work/caller-1006.log" '^3 ' || fail "the red key did not end the call after OK"
grep -q '^AutoReceive=1' "$work/config.ini" || fail "OK did not keep config.ini's settings"
close_with_escape || fail "Esc did not end the program the second time"
echo "settings and a call under X: rang and answered after OK, answered by itself and ended after OK; screens in $screens"
