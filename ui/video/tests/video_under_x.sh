#!/usr/bin/env bash
# The real program under a real X server (run inside xvfb-run) in a video call: it registers
# with the stand-in gatekeeper and answers by itself; a tools/phone far end calls it and sends
# its test picture. Both video windows appear beside the panel, the remote one showing the far
# picture, and both go when the far end hangs up. Writes video_call_under_x.png.
#   video_under_x.sh ORVANE GATEKEEPER PHONE SCREENS_DIR
set -euo pipefail
orvane="$1" gatekeeper="$2" phone="$3" screens="$4"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
x11_scratch
export ORVANE_SOUND_RECORDER=null ORVANE_SOUND_PLAYER=null
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.log; do echo "== $f"; tail -20 "$f"; done >&2; exit 1; }
mkdir -p "$screens"
cp "$orvane" "$work/orvane"
# No camera of the machine: the call sends the test picture.
mkdir "$work/no-cameras"
export ORVANE_VIDEO_DEVICE_FOLDER="$work/no-cameras"
# Its profile in the scratch folder too: no network test, no agent.
write_profile 0

pixel() {  # image x y -> "r g b"
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -1
}
position() {  # window -> "x y"
  xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'
}
visible() {  # title -> window id, or nothing
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true
}

start_gatekeeper "$gatekeeper" || fail "the gatekeeper did not start"
# A remembered login, which the login dialog takes by itself.
printf '[Config]\nGKCount=1\nGK0=%s\nPhoneNumberCount=1\nPhoneNumber0=8001\nAutoReceive=1\nVideoSize=2\nBandWidth=5\nSavePassword=1\nFirstLogin=0\nNeedAgent=0\n' \
  "$address" >"$work/config.ini"
(cd "$work" && exec ./orvane >"$work/orvane.log" 2>&1) &
orvane_pid=$!
pids+=("$orvane_pid")
panel="$(timeout 30 xdotool search --sync --onlyvisible --name '^SarvonLumetra' | head -1)" || fail "no panel"
wait_registered || fail "the panel did not register"
[ -z "$(visible '本地视频( - .+)?')$(visible '对方视频')" ] || fail "video windows shown before a call"

"$phone" --gatekeeper "$address" --number 8002 --listen "$(free_port tcp)" --call 8001 \
  --codecs g711u,h261,h263 --video-size cif --hangup-after 10 --exit-after 60 >"$work/phone.log" 2>&1 &
pids+=($!)
local_window="" remote_window=""
for _ in $(seq 300); do
  local_window="$(visible '本地视频( - .+)?')" remote_window="$(visible '对方视频')"
  [ -n "$local_window" ] && [ -n "$remote_window" ] && break
  sleep 0.1
done
[ -n "$local_window" ] && [ -n "$remote_window" ] || fail "the video windows did not appear"
# Without a camera the test picture is sent, and the local window shows it and says so.
for _ in $(seq 50); do
  [ "$(xdotool getwindowname "$local_window")" = "本地视频 - test picture" ] && break
  sleep 0.1
done
[ "$(xdotool getwindowname "$local_window")" = "本地视频 - test picture" ] ||
  fail "the local window is titled '$(xdotool getwindowname "$local_window")'"
sleep 3
import -window root "$screens/video_call_under_x.png"

# Beside each other at the top left: the local window at (20, 20), the remote one beside it.
read -r lx ly < <(position "$local_window")
read -r rx ry < <(position "$remote_window")
[ "$ly" = "$ry" ] && [ "$rx" -gt "$lx" ] || fail "windows at $lx,$ly and $rx,$ry"
# The remote window shows the far test picture: its second bar is yellow, its last black.
import -window "$remote_window" "$work/remote.png"
read -r r g b < <(pixel "$work/remote.png" 66 60)
[ "$r" -gt 150 ] && [ "$g" -gt 150 ] && [ "$b" -lt 100 ] || fail "no far picture (second bar $r,$g,$b)"
read -r r g b < <(pixel "$work/remote.png" 330 60)
[ "$r" -lt 60 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ] || fail "no far picture (last bar $r,$g,$b)"

# The far end hangs up: both windows go.
for _ in $(seq 200); do
  [ -z "$(visible '本地视频( - .+)?')$(visible '对方视频')" ] && break
  sleep 0.1
done
[ -z "$(visible '本地视频( - .+)?')$(visible '对方视频')" ] || fail "the video windows stayed after the call"

xdotool windowfocus --sync "$panel" key Escape
for _ in $(seq 100); do kill -0 "$orvane_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$orvane_pid" 2>/dev/null && fail "Esc did not end the program"
wait "$orvane_pid" || fail "the program ended with an error"
echo "video under X: both windows beside the panel during the call; $screens/video_call_under_x.png"
