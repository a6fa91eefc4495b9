#!/usr/bin/env bash
# The real program under a real X server with openbox (run inside xvfb-run) against a gatekeeper
# that reads every request and never answers: while the panel registers it stays responsive (a
# click on 关于 opens the about box); then the failure box opens over the panel, names the
# gatekeeper's address and says nothing of the password, while the panel behind it is offline.
# The box is read from its picture (tesseract, Simplified Chinese). Writes
# panel_registering_about.png and panel_register_silent_box.png into SCREENS_DIR.
#   panel_register_silent_under_x.sh ORVANE SCREENS_DIR
set -euo pipefail
orvane="$1" screens="$2"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
x11_scratch
fail() {
  import -window root "$screens/x_register_silent_failure.png" 2>/dev/null || true
  x11_fail "$*" orvane silent openbox
}
mkdir -p "$screens"
write_profile 0
start_window_manager || fail "openbox did not start"

# The silent gatekeeper: a UDP socket on loopback that logs and drops what it reads.
python3 -u -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0))
print("listening", s.getsockname()[1], flush=True)
while True:
    data, peer = s.recvfrom(4096)
    print("read", len(data), flush=True)' >"$work/silent.log" 2>&1 &
pids+=($!)
wait_for_line "$work/silent.log" 'listening' || fail "no silent gatekeeper"
port="$(sed -n 's/^listening //p' "$work/silent.log")"
remembered_login "$orvane" "127.0.0.1:$port"
launch_orvane || fail "no panel window"

geometry() {  # window -> "x y width height"
  xdotool getwindowgeometry "$1" |
    sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p; s/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p' | tr '\n' ' '
  echo
}
# Whether the window's centre lies on the panel.
over_panel() {  # window
  local px py pw ph wx wy ww wh
  read -r px py pw ph < <(geometry "$panel")
  read -r wx wy ww wh < <(geometry "$1")
  local cx=$((wx + ww / 2)) cy=$((wy + wh / 2))
  [ "$cx" -ge "$px" ] && [ "$cx" -le $((px + pw)) ] && [ "$cy" -ge "$py" ] && [ "$cy" -le $((py + ph)) ]
}

# Registering: the first request has reached the gatekeeper. The panel takes a click on 关于.
wait_for_line "$work/silent.log" '^read' || fail "no registration request"
# The click comes first: the registration gives up after its three tries, and what the test
# looks at while it runs is taken once the about box is up.
wait_until "$x11_patience" window_drawn "$panel" || fail "the panel is not drawn"
click_in "$panel" 260 243
about="$(find_window '^关于Lumetra$')" || fail "the about key opened nothing while registering"
still_registering() { ! xdotool search --onlyvisible --name '^Orvane$' >/dev/null 2>&1; }
still_registering || fail "the registration ended before the about box was seen"
# The registering status line (the about box, centred over the panel, leaves its top rows free).
window_picture "$panel" "$work/registering.png"
still_registering || fail "the registration ended before the registering panel was taken"
wait_until "$x11_patience" window_drawn "$about" || fail "the about box was not drawn"
over_panel "$about" || fail "the about box ($(geometry "$about")) is not over the panel ($(geometry "$panel"))"
import -window root "$screens/panel_registering_about.png"
# The about box stays open: the failure box opens over both, and the about box closes after it.

# The failure box: over the panel, and the panel behind it offline.
box="$(find_window '^Orvane$')" || fail "no failure box"
wait_until "$x11_patience" window_drawn "$box" || fail "the box was not drawn"
over_panel "$box" || fail "the box ($(geometry "$box")) is not over the panel ($(geometry "$panel"))"
capture_settled "$screens/panel_register_silent_box.png" window_picture "$box"
capture_settled "$screens/panel_register_silent_screen.png" window_picture root
# The panel behind the box, the box moved off it: its status line is no longer the registering one.
xdotool windowmove --sync "$box" 0 0
status_of() {  # image -> its status line's crop
  convert "$1" -crop 206x24+58+31 +repage "$1.status.png"
  echo "$1.status.png"
}
offline_shown() {
  window_picture "$panel" "$work/behind.png"
  [ "$(compare -metric AE "$(status_of "$work/behind.png")" "$(status_of "$work/registering.png")" null: 2>&1)" != "0" ]
}
wait_until "$x11_patience" offline_shown || fail "the status line still reads registering while the box is up"
# Read as a person reads it: the status line (string 105) and the box's text.
read_image() {  # image psm convert-options...
  local image="$1" psm="$2"; shift 2
  convert "$image" "$@" -colorspace Gray "$work/read.png"
  OMP_THREAD_LIMIT=1 tesseract "$work/read.png" - -l chi_sim --psm "$psm" 2>/dev/null | tr -d ' \t'
}
status="$(read_image "$work/behind.png.status.png" 7 -resize 400%)"
text="$(read_image "$screens/panel_register_silent_box.png" 6 -resize 300%)"
echo "status: $status"
echo "$text" | sed 's/^/text: /'
grep -q '网守' <<<"$status" || fail "the status line does not read 注册网守失败"
grep -q "127.0.0.1" <<<"$text" || fail "the box does not name the gatekeeper's address"
grep -q "$port" <<<"$text" || fail "the box does not name the gatekeeper's port"
grep -q '应答' <<<"$text" || fail "the box does not say the gatekeeper did not answer"
grep -q '密码' <<<"$text" && fail "the box speaks of the password"

xdotool windowfocus --sync "$box" key Return
window_gone '^Orvane$' || fail "the box stayed"
wm_delete_window "$about"
window_gone '^关于Lumetra$' || fail "the about box did not close"
close_with_escape || fail "Esc did not end the program"
echo "silent gatekeeper under X: about opened while registering, the box over the panel names 127.0.0.1:$port"
