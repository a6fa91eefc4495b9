#!/usr/bin/env bash
# The real program under a real X server (run inside xvfb-run) with openbox as window manager in
# a video call at the usual size, QCIF: it registers with the stand-in gatekeeper and answers by
# itself; a tools/phone far end calls it and sends its test picture. Both video windows appear
# beside the panel, the remote one showing the far picture; their title bars show their whole
# titles (the local one too, though it sends the test picture) and offer no maximise. Both go
# when the far end hangs up (it ends, which clears its call). Writes video_call_under_x.png,
# video_titles_under_x.png (the two windows with their frames) and video_tooltip_under_x.png (the
# local window's tooltip, which names the test picture).
#   video_under_x.sh ORVANE GATEKEEPER PHONE SCREENS_DIR
set -euo pipefail
orvane="$1" gatekeeper="$2" phone="$3" screens="$4"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
x11_scratch
export ORVANE_SOUND_RECORDER=null ORVANE_SOUND_PLAYER=null
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.log; do echo "== $f"; tail -20 "$f"; done >&2; exit 1; }
mkdir -p "$screens"
start_window_manager || fail "openbox did not start"
cp "$orvane" "$work/orvane"
# No camera of the machine: the call sends the test picture.
mkdir "$work/no-cameras"
export ORVANE_VIDEO_DEVICE_FOLDER="$work/no-cameras"
# Its profile in the scratch folder too: no network test, no agent.
write_profile 0

pixel() {  # image x y -> "r g b"
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -1
}
visible() {  # title -> window id, or nothing
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true
}

start_gatekeeper "$gatekeeper" || fail "the gatekeeper did not start"
# A remembered login, which the login dialog takes by itself.
printf '[Config]\nGKCount=1\nGK0=%s\nPhoneNumberCount=1\nPhoneNumber0=8001\nAutoReceive=1\nVideoSize=1\nBandWidth=5\nSavePassword=1\nFirstLogin=0\nNeedAgent=0\n' \
  "$address" >"$work/config.ini"
(cd "$work" && exec ./orvane >"$work/orvane.log" 2>&1) &
orvane_pid=$!
pids+=("$orvane_pid")
panel="$(find_window '^SarvonLumetra')" || fail "no panel"
wait_registered || fail "the panel did not register"
[ -z "$(visible '本地视频( - .+)?')$(visible '对方视频')" ] || fail "video windows shown before a call"

"$phone" --gatekeeper "$address" --number 8002 --listen "$(free_port tcp)" --call 8001 \
  --codecs g711u,h261,h263 --video-size qcif --exit-after 900 >"$work/phone.log" 2>&1 &
phone_pid=$!
pids+=("$phone_pid")
local_window="" remote_window=""
both_windows() {
  local_window="$(visible '本地视频( - .+)?')" remote_window="$(visible '对方视频')"
  [ -n "$local_window" ] && [ -n "$remote_window" ]
}
wait_until "$x11_patience" both_windows || fail "the video windows did not appear"

# Beside each other at the top left: the local window at (20, 20), the remote one beside it
# (once the window manager has placed both).
beside() {
  read -r lx ly _ < <(window_area "$local_window")
  read -r rx ry _ < <(window_area "$remote_window")
  [ "$ly" = "$ry" ] && [ "$rx" -gt "$lx" ]
}
wait_until "$x11_patience" beside || fail "windows at $lx,$ly and $rx,$ry"
# The remote window shows the far test picture once its first pictures have come: of its eight
# bars the second is yellow, the last black.
far_picture() {
  import -window "$remote_window" "$work/remote.png" || return 1
  read -r r g b < <(pixel "$work/remote.png" $((width * 3 / 16)) 60)
  [ "$r" -gt 150 ] && [ "$g" -gt 150 ] && [ "$b" -lt 100 ] || { bar="second bar $r,$g,$b"; return 1; }
  read -r r g b < <(pixel "$work/remote.png" $((width * 15 / 16)) 60)
  [ "$r" -lt 60 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ] || { bar="last bar $r,$g,$b"; return 1; }
}
bar=""
width=176
wait_until "$x11_patience" far_picture || fail "no far picture ($bar)"
import -window root "$screens/video_call_under_x.png"

# The titles at QCIF: the local window sends the test picture, but its title bar has no room to
# name it, so the title is the role alone, which openbox draws whole; neither window offers a
# maximise.
for window in "$local_window" "$remote_window"; do
  [ "$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')" = 176x144 ] ||
    fail "a video window of $(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p') at QCIF"
  offers_no_maximise "$window" || fail "the video window $(xdotool getwindowname "$window") offers a maximise"
done
[ "$(xdotool getwindowname "$local_window")" = 本地视频 ] ||
  fail "the local window is titled '$(xdotool getwindowname "$local_window")'"
frame_picture "$local_window" "$work/local-frame.png"
frame_picture "$remote_window" "$work/remote-frame.png"
convert "$work/local-frame.png" "$work/remote-frame.png" -background black +append \
  "$screens/video_titles_under_x.png"
# The source is named in the local window's tooltip, which shows when the pointer rests on it.
before="$(visible_windows_of "$orvane_pid")"
xdotool mousemove --window "$local_window" --sync 88 72
tooltip="$(wait_new_window "$orvane_pid" "$before")" || fail "no tooltip over the local window"
capture_settled "$screens/video_tooltip_under_x.png" window_picture "$tooltip"

# The far end hangs up: both windows go.
kill -TERM "$phone_pid"
wait_until "$x11_patience" bash -c '[ -z "$(xdotool search --onlyvisible --name "^(本地视频( - .+)?|对方视频)\$" 2>/dev/null)" ]' ||
  fail "the video windows stayed after the call"

xdotool windowfocus --sync "$panel" key Escape
wait_ended "$orvane_pid" || fail "Esc did not end the program"
wait "$orvane_pid" || fail "the program ended with an error"
echo "video under X: both windows beside the panel during the call; $screens/video_call_under_x.png"
