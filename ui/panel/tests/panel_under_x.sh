#!/usr/bin/env bash
# The real program under a real X server (run inside xvfb-run): its window is shaped by the
# background picture, it registers with the stand-in gatekeeper, and Esc ends it through the
# close steps. Writes the panel registering, offline and idle into the screens folder.
#   panel_under_x.sh ORVANE GATEKEEPER SCREENS_DIR
set -euo pipefail
orvane="$1" gatekeeper="$2" screens="$3"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
x11_scratch
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/orvane.log" ] && sed 's/^/orvane: /' "$work/orvane.log" >&2
  exit 1
}
mkdir -p "$screens"
# The program keeps its files beside itself: run a copy in the scratch folder.
cp "$orvane" "$work/orvane"
# Its profile in the scratch folder too: no network test, no agent.
write_profile 0

write_config() {  # a remembered login that the login dialog takes by itself
  printf '[Config]\nGKCount=1\nGK0=%s\nPhoneNumberCount=1\nPhoneNumber0=8001\nLastNumber=8009\nSavePassword=1\nFirstLogin=0\nNeedAgent=0\n' "$1" >"$work/config.ini"
}
start_orvane() {
  (cd "$work" && exec ./orvane >"$work/orvane.log" 2>&1) &
  orvane_pid=$!
  pids+=("$orvane_pid")
  panel="$(find_window '^SarvonLumetra')" || fail "no panel window"
}
pixel() {  # image x y -> "r,g,b"
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -1
}
shot() {
  import -window "$panel" "$screens/$1.png"
}
status_area() {  # image -> the status line's crop
  convert "$1" -crop 206x32+58+31 +repage "$work/$(basename "$1" .png)-status.png"
  echo "$work/$(basename "$1" .png)-status.png"
}
same_status() {  # two screenshots whose status lines look alike
  [ "$(compare -metric AE "$(status_area "$1")" "$(status_area "$2")" null: 2>&1)" = "0" ]
}
# Takes the screenshot `name` until its status line looks like (or, with "not", unlike) the one
# of `other`; unlike, it then takes it again until it has settled.
shot_until() {  # name [not] other
  local name="$1"
  if [ "$2" = not ]; then
    wait_until "$x11_patience" _shot_unlike "$name" "$3" && capture_settled "$screens/$name.png" window_picture "$panel"
  else
    wait_until "$x11_patience" _shot_like "$name" "$2"
  fi
}
_shot_like() {  # name other
  shot "$1"
  same_status "$screens/$1.png" "$2"
}
_shot_unlike() {  # name other
  shot "$1"
  ! same_status "$screens/$1.png" "$2"
}
position() {  # window -> "x y"
  xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'
}
close_with_esc() {
  xdotool windowfocus --sync "$panel" key Escape
  wait_ended "$orvane_pid" || fail "Esc did not end the program"
  wait "$orvane_pid" || fail "the program ended with an error: $(cat "$work/orvane.log")"
  grep -q '^LastNumber=8009$' "$work/config.ini" || fail "LastNumber not saved"
}

# 1. Nobody answers at the gatekeeper's address: the panel shows the registration running, then
#    offline with the failure in a box. The panel is offline while the box is up, and draws
#    itself while the box waits: the box is moved off it for the picture. (The registration
#    takes three unanswered requests, 3 s apart: the registering panel is taken before.)
write_config "127.0.0.1:$(free_port udp)"
start_orvane
wait_until "$x11_patience" window_drawn "$panel" || fail "the panel is not drawn"
capture_settled "$screens/panel_registering.png" window_picture "$panel"
xdotool search --onlyvisible --name '^Orvane$' >/dev/null 2>&1 && fail "the registering panel was not taken in time"
box="$(find_window '^Orvane$')" || fail "no failure box"
read -r _ box_height < <(xdotool getwindowgeometry "$box" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
xdotool windowmove --sync "$box" 0 $((768 - box_height))
shot_until panel_offline_behind_box not "$screens/panel_registering.png" ||
  fail "the panel is not offline while the box is up"

# The window is shaped: its top-left corner (outside the shape) shows the screen behind it.
read -r x y < <(position "$panel")
import -window root "$work/root.png"
[ "$(pixel "$work/root.png" "$x" "$y")" = "0,0,0" ] || fail "the corner outside the shape is drawn"
[ "$(pixel "$work/root.png" $((x + 182)) $((y + 110)))" != "0,0,0" ] || fail "the panel is not drawn"

xdotool windowfocus --sync "$box" key Return
window_gone '^Orvane$' || fail "the box stayed"
shot_until panel_offline "$screens/panel_offline_behind_box.png" || fail "the panel did not stay offline"

close_with_esc

# 2. The stand-in gatekeeper answers: registering, then idle.
start_gatekeeper "$gatekeeper" || fail "the gatekeeper did not start: $(cat "$work/gatekeeper.log")"
write_config "$address"
start_orvane
wait_registered || fail "no registration: $(cat "$work/gatekeeper.log")"
shot_until panel_idle not "$screens/panel_registering.png" || fail "the panel did not go idle"
[ "$(compare -metric AE "$(status_area "$screens/panel_idle.png")" \
      "$(status_area "$screens/panel_registering.png")" null: 2>&1)" != "0" ] ||
  fail "idle and registering look alike"
[ "$(compare -metric AE "$(status_area "$screens/panel_offline.png")" \
      "$(status_area "$screens/panel_registering.png")" null: 2>&1)" != "0" ] ||
  fail "offline and registering look alike"

# Keys: the keypad enters digits only with NumLock on (KP_End is its "1" with NumLock off),
# Backspace removes, Enter in idle does nothing. The keypad's 1 after KP_End and Enter shows when
# they have been handled; two Backspaces then leave the idle panel only when they added nothing.
xdotool windowfocus --sync "$panel"
xdotool key KP_End Return KP_1
shot_until keys_keypad_1 not "$screens/panel_idle.png" || fail "the keypad's 1 entered nothing"
xdotool key 2
shot_until keys_keypad not "$screens/keys_keypad_1.png" || fail "the 2 after the keypad's 1 entered nothing"
xdotool key BackSpace BackSpace
shot_until keys_cleared "$screens/panel_idle.png" || fail "KP_End or Enter changed the panel, or Backspace did not clear"
xdotool key 1
shot_until keys_main_row_1 "$screens/keys_keypad_1.png" || fail "the main row's 1 differs from the keypad's"
xdotool key 2
shot_until keys_main_row "$screens/keys_keypad.png" || fail "the main row differs from the keypad"
xdotool key BackSpace BackSpace
shot_until keys_idle "$screens/panel_idle.png" || fail "Backspace did not clear the main row's digits"
rm -f "$screens"/keys_*.png

# Dragging the surface (outside the buttons and the slider tracks) moves the window.
read -r x y < <(position "$panel")
xdotool mousemove --sync $((x + 180)) $((y + 100)) mousedown 1 mousemove --sync $((x + 220)) $((y + 130)) mouseup 1
wait_until "$x11_patience" bash -c '[ "$(xdotool getwindowgeometry "$1" | grep -o "Position: [0-9]*,[0-9]*")" = "Position: $2" ]' \
  _ "$panel" "$((x + 40)),$((y + 30))" || fail "dragging moved the panel from $x,$y to $(position "$panel")"
read -r nx ny < <(position "$panel")
# On a slider track the drag is the knob's, not the window's. A digit typed after the drag shows
# when the drag has been handled, and with it any move of the window it asked for.
xdotool mousemove --sync $((nx + 240)) $((ny + 79)) mousedown 1 mousemove --sync $((nx + 280)) $((ny + 120)) mouseup 1
xdotool key 1
shot_until keys_after_drag not "$screens/panel_idle.png" || fail "the digit after the drag entered nothing"
rm -f "$screens"/keys_*.png
xdotool key BackSpace
read -r tx ty < <(position "$panel")
[ "$tx,$ty" = "$nx,$ny" ] || fail "a drag on the speaker track moved the panel"
close_with_esc
wait_for_line "$work/gatekeeper.log" 'URQ' || fail "closing did not unregister"
echo "panel under X: shaped, registering, offline, idle; screens in $screens"
