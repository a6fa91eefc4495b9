#!/usr/bin/env bash
# The real program under a real X server (run inside xvfb-run), driven only by input events:
# digits typed with the keyboard and the dial and hang-up keys clicked with the mouse. It calls
# tools/phone far ends through the stand-in gatekeeper: one that only rings (the calling
# picture), then one that answers; the far end reports the call connected and its speaker file
# holds the program's microphone tone. Writes call_calling and call_in_call into SCREENS_DIR.
#   panel_call_under_x.sh ORVANE GATEKEEPER PHONE SCREENS_DIR
set -euo pipefail
orvane="$1" gatekeeper="$2" phone="$3" screens="$4"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
x11_scratch
fail() { x11_fail "$*" orvane far-1001 far-1003 gatekeeper; }
mkdir -p "$screens"
cp "$orvane" "$work/orvane"

# 30 s of a 500 Hz tone, 16-bit mono 8 kHz: the program's microphone.
python3 - "$work/mic.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 500 * i / 8000))) for i in range(8000 * 30)))
w.close()
PY

start_gatekeeper "$gatekeeper" || fail "the gatekeeper did not start"

far() {  # number extra...
  local number="$1"; shift
  "$phone" --gatekeeper "$address" --number "$number" --password "pw$number" \
    --listen "$(free_port tcp)" --codecs g711u --no-video --exit-after 900 "$@" \
    >"$work/far-$number.log" 2>&1 &
  pids+=($!)
  far_pid=$!
  wait_for_line "$work/far-$number.log" '^4 ' || fail "$number did not register"
}
far 1003                                  # rings, never answers
far 1001 --auto-answer --speaker "$work/far-speaker.wav"
answering_pid=$far_pid

# A remembered login that the login dialog takes by itself; the profile in the scratch folder
# too: no network test, no agent.
printf '[Config]\nGKCount=1\nGK0=%s\nPhoneNumberCount=1\nPhoneNumber0=8001\nSavePassword=1\nFirstLogin=0\nNeedAgent=0\n' \
  "$address" >"$work/config.ini"
write_profile 0
(cd "$work" && ORVANE_SOUND_RECORDER="wav:$work/mic.wav" ORVANE_SOUND_PLAYER=null \
   ORVANE_RING_PLAYER=null exec ./orvane >"$work/orvane.log" 2>&1) &
orvane_pid=$!
pids+=("$orvane_pid")
panel="$(find_window '^SarvonLumetra')" || fail "no panel window"
wait_registered || fail "no registration"

click() {  # x y inside the panel
  read -r x y < <(xdotool getwindowgeometry "$panel" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
  xdotool mousemove --sync $((x + $1)) $((y + $2)) click 1
}
# The program takes the typed digits and then the click on the dial key in the order they were
# made.
dial() {  # digits
  xdotool windowfocus --sync "$panel"
  xdotool type --delay 80 "$1"
  click 199 176  # the dial key
}
hang_up() { click 221 224; }
# The hang-up key (194,201) is enabled while a call rings out or is in progress, the chat key
# (319,93) only in a call; their disabled looks are taken from the idle panel.
capture_settled "$work/hang-up-off.png" panel_key_of 194 201
capture_settled "$work/chat-off.png" panel_key_of 319 93

# Whether the WAV file (16-bit mono, 8 kHz; the sizes in its header may not be written yet)
# holds at least 1.5 s of sound, most of it the 500 Hz tone.
tone_heard() {  # file
  python3 - "$1" <<'PY'
import math, struct, sys
with open(sys.argv[1], "rb") as f:
    data = f.read()
rate = struct.unpack("<I", data[24:28])[0] if len(data) >= 44 else 8000
data = data[44:]; n = len(data) // 2
samples = struct.unpack("<%dh" % n, data)
block, heard, loud = rate // 10, 0, 0
coeff = 2 * math.cos(2 * math.pi * 500 / rate)
for start in range(0, n - block, block):
    b = samples[start:start + block]
    power = sum(s * s for s in b)
    if power < block * 100 * 100:
        continue
    loud += 1
    s1 = s2 = 0.0
    for s in b:
        s1, s2 = s + coeff * s1 - s2, s1
    tone = (s1 * s1 + s2 * s2 - coeff * s1 * s2) * 2 / block
    heard += tone / power > 0.6
print("blocks with sound:", loud, "with the tone:", heard)
sys.exit(0 if loud >= 15 and heard >= loud * 0.8 else 1)
PY
}

# A call that rings: the calling picture.
dial 1003
wait_for_line "$work/far-1003.log" '^1 ' || fail "1003 got no call"
wait_until "$x11_patience" panel_key_unlike 194 201 "$work/hang-up-off.png" || fail "the panel did not show the call ringing out"
import -window "$panel" "$screens/call_calling.png"
hang_up
wait_for_line "$work/far-1003.log" '^3' || fail "1003's call was not cleared"
xdotool mousemove 1000 700  # off the hang-up key, which looks as when idle again
wait_until "$x11_patience" panel_key_like 194 201 "$work/hang-up-off.png" || fail "the panel did not leave the call ringing out"

# A call that is answered: connected at the far end, the tone in its speaker.
dial 1001
wait_for_line "$work/far-1001.log" '^2 ' || fail "1001 did not report the call connected"
wait_until "$x11_patience" panel_key_unlike 319 93 "$work/chat-off.png" || fail "the panel did not show the call"
import -window "$panel" "$screens/call_in_call.png"
# The call lasts until the far speaker has heard enough of the tone (its file grows as it plays).
wait_until "$x11_patience" tone_heard "$work/far-speaker.wav" >/dev/null || fail "the far speaker did not hear the tone"
hang_up
wait_for_line "$work/far-1001.log" '^3' || fail "1001's call was not cleared"
kill "$answering_pid"
wait "$answering_pid" || true
tone_heard "$work/far-speaker.wav" || fail "the far speaker did not hear the tone"

# The pictures differ where the state shows: the status line.
crop() { convert "$1" -crop 206x32+58+31 +repage "$2"; }
crop "$screens/call_calling.png" "$work/a.png"
crop "$screens/call_in_call.png" "$work/b.png"
[ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1)" != "0" ] ||
  fail "calling and in-call look alike"

xdotool windowfocus --sync "$panel" key Escape
wait_ended "$orvane_pid" || fail "Esc did not end the program"
grep -q '^LastNumber=1001' "$work/config.ini" || fail "LastNumber not saved"
echo "call under X: typed, dialled, rang, connected, tone heard; screens in $screens"
