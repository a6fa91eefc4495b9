#!/usr/bin/env bash
# The real program under a real X server (run inside xvfb-run) while another program listens on
# the call-signalling port 1720: the box it shows names the port and says nothing of the
# password, and its button reads "确定" (Qt's Chinese texts); after it the panel is offline.
# The box is read as a person reads it, from its picture (tesseract, Simplified Chinese).
# Writes panel_call_port_busy.png into SCREENS_DIR.
#   panel_port_busy_under_x.sh ORVANE GATEKEEPER SCREENS_DIR
set -euo pipefail
orvane="$1" gatekeeper="$2" screens="$3"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
x11_scratch
fail() {
  echo "FAIL: $*" >&2
  for log in orvane gatekeeper holder; do
    [ -f "$work/$log.log" ] && sed "s/^/$log: /" "$work/$log.log" | tail -20 >&2
  done
  exit 1
}
mkdir -p "$screens"
write_profile 0

# Another telephone, as far as the port goes: a listener on 1720 on every interface.
# Connections of an earlier test's telephone may still linger on the port (TIME_WAIT), and its
# process may take a moment to end: the holder reuses the address and tries for 10 s.
python3 -u -c '
import socket, time
for _ in range(100):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("0.0.0.0", 1720)); break
    except OSError:
        s.close(); time.sleep(0.1)
s.listen(1)
print("holding 1720", flush=True)
time.sleep(600)' >"$work/holder.log" 2>&1 &
pids+=($!)
wait_for_line "$work/holder.log" 'holding 1720' 120 || fail "port 1720 could not be taken"

start_gatekeeper "$gatekeeper" || fail "the gatekeeper did not start"
remembered_login "$orvane" "$address"
launch_orvane || fail "no panel window"
box="$(find_window '^Orvane$')" || fail "no box"
wait_until "$x11_patience" window_drawn "$box" || fail "the box was not drawn"
capture_settled "$screens/panel_call_port_busy.png" window_picture "$box"
# The box comes after the program's attempt: a datagram sent to the gatekeeper now is read after
# anything the program sent it.
python3 -c 'import socket, sys; h, p = sys.argv[1].rsplit(":", 1); socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b"\0marker", (h, int(p)))' "$address"
wait_for_line "$work/gatekeeper.log" 'junk:' || fail "the gatekeeper did not read the marker"
grep -Eq 'RCF|RRJ' "$work/gatekeeper.log" && fail "a registration was tried"

# Read the box, enlarged and in grey: the text as one block of Chinese, the button (its label at
# the bottom right, left of the frame) as one line in black and white. Spaces the reader may put
# between characters are dropped.
read_image() {  # psm convert-options...
  local psm="$1"; shift
  convert "$screens/panel_call_port_busy.png" "$@" -colorspace Gray "$work/read.png"
  # One thread: the reader's spinning threads take minutes on a busy machine.
  OMP_THREAD_LIMIT=1 tesseract "$work/read.png" - -l chi_sim --psm "$psm" 2>/dev/null | tr -d ' \t'
}
text="$(read_image 6 -resize 300%)"
button="$(read_image 7 -gravity SouthEast -crop 56x22+6+10 +repage -resize 400% -threshold 60%)"
echo "$text" | sed 's/^/text: /'
echo "button: $button"
grep -q '1720' <<<"$text" || fail "the box does not name port 1720"
grep -q '端口' <<<"$text" || fail "the box does not speak of the port"
grep -q '密码' <<<"$text" && fail "the box speaks of the password"
grep -q '确定' <<<"$button" || fail "the box's button does not read 确定"

xdotool windowfocus --sync "$box" key Return
window_gone '^Orvane$' || fail "the box stayed"
capture_settled "$screens/panel_call_port_busy_offline.png" window_picture "$panel"
close_with_escape || fail "Esc did not end the program"
grep -q 'Could not open H.323 listener port on "ip\$\*:1720"' "$work/orvane.log" ||
  fail "no diagnostic line for the port"
echo "port busy under X: the box names port 1720, not the password, and reads 确定"
