#!/usr/bin/env bash
# The demo as a newcomer runs it (scripts/demo.sh, here on the built tree), under a real X
# server: the telephone logs in by itself, one call to 1001 is placed with typed digits and the
# dial key, the far phone reports it connected, both video windows open with the far phone's
# number card in the remote one and the telephone's test picture in the local one, the call is
# hung up. A second call is placed, and while it runs the demo gets Ctrl-C (SIGINT to its whole
# process group, as a terminal sends it): every part ends, the telephone without giving up on
# a call it could not end in time, and the demo ends as an interrupted script does (130),
# leaving nothing behind.
#   demo_under_x.sh SOURCE_DIR BUILD_DIR SCREENS_DIR
set -euo pipefail
source_dir="$1" build="$2" screens="$3"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
work="$(mktemp -d)"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$screens"
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill -TERM "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  sed 's/^/demo: /' "$work/demo.log" | tail -30 >&2
  for log in "$TMPDIR"/orvane-demo.*/*.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -15 "$log"; } >&2
  done
  exit 1
}

# In a process group of its own with SIGINT as a terminal's foreground job has it (a background
# job of a script would ignore it).
set -m
bash "$source_dir/scripts/demo.sh" --bin-dir "$build" >"$work/demo.log" 2>&1 &
demo_pid=$!
set +m
panel="$(find_window '^SarvonLumetra')" || fail "no panel"
demo="$(ls -d "$TMPDIR"/orvane-demo.* | head -1)"
wait_until "$x11_patience" grep -q 'RCF' "$demo/gatekeeper.log" || fail "the telephone did not register"
grep -q '^4 ' "$demo/far-1001.log" || fail "the far phone is not registered"

read -r x y < <(xdotool getwindowgeometry "$panel" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
dial_1001() {
  xdotool windowfocus --sync "$panel"
  # The digits and then the click on the dial key reach the program in the order they were made.
  xdotool type --delay 80 1001
  xdotool mousemove --sync $((x + 199)) $((y + 176)) click 1
}
# Whether the far phone has reported two calls connected.
second_call_connected() { [ "$(grep -c '^2 ' "$demo/far-1001.log")" -ge 2 ]; }
dial_1001
wait_until "$x11_patience" grep -q '^2 ' "$demo/far-1001.log" || fail "the far phone did not report the call connected"
visible() {  # title -> window id, or nothing
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true
}
wait_until "$x11_patience" bash -c "xdotool search --onlyvisible --name '^本地视频( - .+)?\$' >/dev/null &&
                        xdotool search --onlyvisible --name '^对方视频\$' >/dev/null" ||
  fail "the video windows did not open"
# The remote window shows a picture (the far phone's number card), not an empty surface.
remote_picture() {
  import -window "$(visible '对方视频')" "$work/remote.png" || return 1
  spread="$(convert "$work/remote.png" -colorspace Gray -format '%[fx:int(standard_deviation*100)]' info:)"
  [ "$spread" -ge 10 ]
}
spread=0
wait_until "$x11_patience" remote_picture || fail "the remote video window shows no picture (spread $spread)"
# The two windows show two different pictures: the far phone's number card in the remote one,
# the telephone's own test picture in the local one. Compared as the mean colour of eight columns
# of each picture's upper seven tenths (where the test picture has its bars; the moving line and
# the frame code below them differ between any two test pictures), as root mean square of the
# differences, 0 alike to 1: two test pictures stay near 0.
distance=""
pictures_differ() {
  import -window "$(xdotool search --onlyvisible --name '^本地视频( - .+)?$' | head -1)" "$work/local.png" || return 1
  import -window "$(visible '对方视频')" "$work/remote.png" || return 1
  local name
  for name in local remote; do
    convert "$work/$name.png" -gravity North -crop 100%x70%+0+0 +repage -scale '8x1!' "$work/$name-small.png"
  done
  distance="$(compare -metric RMSE "$work/local-small.png" "$work/remote-small.png" null: 2>&1 |
    sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')"
  awk -v d="$distance" 'BEGIN { exit !(d > 0.15) }'
}
wait_until "$x11_patience" pictures_differ ||
  fail "the local and the remote video window show alike pictures (distance ${distance:-unknown})"
echo "demo: local and remote pictures apart by $distance"
import -window "$panel" "$screens/demo_in_call.png"
import -window root "$screens/demo_video.png"
xdotool mousemove --sync $((x + 221)) $((y + 224)) click 1
wait_until "$x11_patience" grep -q '^3' "$demo/far-1001.log" || fail "the call was not cleared"

dial_1001
wait_until "$x11_patience" second_call_connected || fail "the far phone did not report the second call connected"
kill -INT -- "-$demo_pid"
wait_ended "$demo_pid" || fail "the demo did not end after Ctrl-C"
status=0
wait "$demo_pid" || status=$?
demo_pid=""
[ "$status" -eq 130 ] || fail "the demo ended with $status after Ctrl-C, not 130"
! grep -q 'did not end in time' "$work/demo.log" || fail "the telephone gave up waiting for its calls to end"
! ls -d "$TMPDIR"/orvane-demo.* >/dev/null 2>&1 || fail "the demo left its folder"
# The copy of the telephone's output ends with it, a moment after the demo at most.
nothing_left() { ! pgrep -f "$TMPDIR" >/dev/null; }
wait_until "$x11_patience" nothing_left || fail "processes left running: $(pgrep -f "$TMPDIR" | tr '\n' ' ')"
echo "demo: logged in, called 1001, connected, hung up, called again, ended by Ctrl-C cleanly"
