#!/usr/bin/env bash
# The real program under a real X server with openbox as window manager (run inside xvfb-run),
# driven only by input events, while its panel runs modally as it always does:
#  - a clicked dial-pad key is not clicked again by Space;
#  - the camera preview without a camera says so, closes on the window manager's close request
#    (WM_DELETE_WINDOW) and on Esc, and the panel is idle again: a call dialled right after it
#    connects to a tools/phone far end through the stand-in gatekeeper;
#  - the windows the panel opens take input and close: chat, a message box, the call-history
#    menu, the about box, settings, the address book and its dialogs, the online update;
#  - the panel's system menu opens from a right click on its surface and from Alt+Space, and its
#    About item opens the about box;
#  - openbox offers no maximise for any of those windows but the chat window, which may be sized
#    (its frames as drawn in x_frame_*.png: an inert maximise box is drawn faded).
# Writes x_*.png into SCREENS_DIR.
#   panel_windows_under_x.sh ORVANE GATEKEEPER PHONE SCREENS_DIR
set -euo pipefail
orvane="$1" gatekeeper="$2" phone="$3" screens="$4"
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/x11_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/x11_test_lib.sh"
x11_scratch
fail() {
  import -window root "$screens/x_failure.png" 2>/dev/null || true
  x11_fail "$*" orvane far-1001 gatekeeper openbox
}
mkdir -p "$screens"
cp "$orvane" "$work/orvane"
mkdir -p "$work/no-cameras"

start_window_manager || fail "openbox did not start"
start_gatekeeper "$gatekeeper" || fail "the gatekeeper did not start"
"$phone" --gatekeeper "$address" --number 1001 --password pw1001 --listen "$(free_port tcp)" \
  --codecs g711u --no-video --auto-answer --exit-after 900 >"$work/far-1001.log" 2>&1 &
pids+=($!)
wait_for_line "$work/far-1001.log" '^4 ' || fail "1001 did not register"

printf '[Config]\nGKCount=1\nGK0=%s\nPhoneNumberCount=1\nPhoneNumber0=8001\nSavePassword=1\nFirstLogin=0\nNeedAgent=0\n' \
  "$address" >"$work/config.ini"
write_profile 0
# The online update asks a loopback server that starts the answer and never sends the version
# record, so that its dialog stays open until it is closed.
python3 -u -c '
import socket, threading
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print("listening", s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept()
    held.append(c)
    c.recv(4096)
    c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n")' >"$work/support.log" 2>&1 &
pids+=($!)
wait_for_line "$work/support.log" 'listening' || fail "no support server stand-in"
printf 'Support-Server=127.0.0.1:%s\nDownload-Server=127.0.0.1:%s\n' "$(sed -n 's/^listening //p' "$work/support.log")" "$(free_port tcp)" \
  >>"$XDG_CONFIG_HOME/orvane/orvane.ini"
(cd "$work" && ORVANE_VIDEO_DEVICE_FOLDER="$work/no-cameras" ORVANE_SOUND_RECORDER=null \
   ORVANE_SOUND_PLAYER=null ORVANE_RING_PLAYER=null exec ./orvane >"$work/orvane.log" 2>&1) &
orvane_pid=$!
pids+=("$orvane_pid")
panel="$(find_window '^SarvonLumetra')" || fail "no panel window"
wait_registered || fail "no registration"

alive() { kill -0 "$orvane_pid" 2>/dev/null || fail "the program ended: $*"; }
# The status line of the panel (206 x 32 at 58,31) into a file.
status_of() {  # file
  import -window "$panel" "$work/panel.png"
  convert "$work/panel.png" -crop 206x32+58+31 +repage "$1"
}
# Waits until the status line shows something else than the picture in the file and has
# settled; $work/status.png then holds it.
status_changed_from() {  # file
  wait_until "$x11_patience" _status_differs "$1" && capture_settled "$work/status.png" status_of
}
_status_differs() {  # file
  status_of "$work/status.png"
  ! same_picture "$1" "$work/status.png"
}
# Whether the status line shows the picture in the file.
status_shows() {  # file
  status_of "$work/status.png"
  same_picture "$1" "$work/status.png"
}
# The dial key (172,154) is enabled by typed digits in idle; the chat key (319,93) only in a
# call. Their disabled looks are taken while the panel is idle with nothing typed.
dial_key_on() { panel_key_unlike 172 154 "$work/dial-off.png"; }
dial_key_off() { panel_key_like 172 154 "$work/dial-off.png"; }
chat_key_on() { panel_key_unlike 319 93 "$work/chat-off.png"; }
chat_key_off() { panel_key_like 319 93 "$work/chat-off.png"; }
# The screen around the panel (menus are windows of their own), once it has settled.
root_crop() {  # file
  import -window root "$work/root.png"
  convert "$work/root.png" -crop 800x520+0+0 +repage "$1"
}
screen_shot() {  # name
  capture_settled "$screens/$1.png" root_crop
}
# The program's visible windows before a key or click that opens a menu, then the menu.
menu_opened_by() {  # xdotool-arguments...
  local before
  before="$(visible_windows_of "$orvane_pid")"
  xdotool "$@"
  menu="$(wait_new_window "$orvane_pid" "$before")"
}
focus_panel() { xdotool windowactivate --sync "$panel" 2>/dev/null || xdotool windowfocus --sync "$panel"; }
# The window manager offers no maximise for the window; the window with its frame into
# x_frame_NAME.png.
fixed_frame() {  # window name
  wait_until "$x11_patience" offers_no_maximise "$1" || fail "the $2 window offers a maximise"
  frame_picture "$1" "$screens/x_frame_$2.png" || fail "no picture of the $2 window"
}
wait_connected() {  # count
  wait_until "$x11_patience" bash -c '[ "$(grep -c "^2 " "$1")" -ge "$2" ]' _ "$work/far-1001.log" "$1"
}
wait_cleared() {  # count
  wait_until "$x11_patience" bash -c '[ "$(grep -c "^3" "$1")" -ge "$2" ]' _ "$work/far-1001.log" "$1"
}
hang_up() { click_in "$panel" 221 224; }

focus_panel
# The dial key is disabled from the start until a digit is typed; its look is taken once the
# registration has been painted.
capture_settled "$work/dial-off.png" panel_key_of 172 154

# --- Space after a click: the clicked key is not clicked again. --------------------------------
# The panel takes input only once it is idle, so the first digit also marks the idle panel.
click_in "$panel" 86 158          # "5"
wait_until "$x11_patience" dial_key_on || fail "the click on 5 typed nothing"
capture_settled "$work/one.png" status_of
click_in "$panel" 86 158          # "55": the first click settled which call keys are enabled
status_changed_from "$work/one.png" || fail "the second click on 5 typed nothing"
cp "$work/status.png" "$work/typed.png"
# The Backspace after the Spaces shows when they have been handled: "5" is left, not "55".
xdotool key --delay 100 space space space BackSpace
status_changed_from "$work/typed.png" || fail "Space and Backspace left the typed number as it was"
import -window "$panel" "$screens/x_space_after_click.png"
same_picture "$work/one.png" "$work/status.png" || fail "Space changed the typed number"
xdotool key BackSpace
wait_until "$x11_patience" dial_key_off || fail "two Backspaces did not clear 55"
capture_settled "$work/idle.png" status_of
same_picture "$work/one.png" "$work/idle.png" && fail "two Backspaces did not clear 55"
capture_settled "$work/chat-off.png" panel_key_of 319 93

# --- The preview without a camera. --------------------------------------------------------------
open_preview() {
  focus_panel
  click_in "$panel" 225 101
  preview="$(find_window '^本地视频预览$')" || fail "no preview window"
}
# The no-camera line: light pixels in the middle of the black area.
no_camera_text() {
  import -window "$preview" "$work/preview.png"
  light="$(convert "$work/preview.png" -crop 300x100+26+94 +repage -threshold 50% -format '%[fx:mean]' info:)"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.002 else 1)" "$light"
}
open_preview
fixed_frame "$preview" preview
wait_until "$x11_patience" no_camera_text || fail "the preview shows no text without a camera ($light)"
cp "$work/preview.png" "$screens/x_preview_no_camera.png"
capture_settled "$screens/x_panel_preview.png" window_picture "$panel"
# The preview key again: the same window comes to the top, taken from the panel.
focus_panel
click_in "$panel" 225 101
wait_until "$x11_patience" bash -c '[ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]' _ "$preview" ||
  fail "the preview key did not bring the preview to the top"
[ "$(xdotool search --onlyvisible --name '^本地视频预览$' | wc -l)" -eq 1 ] || fail "a second preview window"

wm_delete_window "$preview" || fail "no close request sent"
window_gone '^本地视频预览$' || fail "the preview did not close on WM_DELETE_WINDOW"
alive "after the preview's close request"
wait_until "$x11_patience" status_shows "$work/idle.png" || fail "the panel is not idle after the preview closed"

open_preview
xdotool windowactivate --sync "$preview"
xdotool key Escape
window_gone '^本地视频预览$' || fail "the preview did not close on Esc"
alive "Esc meant for the preview"
wait_until "$x11_patience" status_shows "$work/idle.png" || fail "the panel is not idle after Esc closed the preview"

# A call dialled right after it connects. The program takes the typed digits and then the click
# on the dial key in the order they were made.
focus_panel
xdotool type --delay 80 1001
click_in "$panel" 199 176
wait_connected 1 || fail "the call dialled after the preview did not connect"
wait_until "$x11_patience" chat_key_on || fail "the panel did not show the call"
import -window "$panel" "$screens/x_in_call_after_preview.png"

# --- Windows during the call: chat, and the options' message box. ------------------------------
click_in "$panel" 327 101
chat="$(find_window '^文本聊天$')" || fail "no chat window"
wait_until "$x11_patience" bash -c 'xprop -id "$1" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE_HORZ' _ "$chat" ||
  fail "the chat window, which may be sized, offers no maximise"
xdotool windowactivate --sync "$chat"
xdotool type --delay 50 hello
xdotool key Return
wait_for_line "$work/far-1001.log" 'hello' || fail "the chat text did not reach the far end"
import -window "$chat" "$screens/x_chat.png"
wm_delete_window "$chat"
window_gone '^文本聊天$' || fail "the chat window did not close on WM_DELETE_WINDOW"

focus_panel
click_in "$panel" 258 101         # options during a call: a message box
box="$(find_window '^Orvane$')" || fail "no message box"
fixed_frame "$box" message_box
import -window "$box" "$screens/x_options_message_box.png"
wm_delete_window "$box"
window_gone '^Orvane$' || fail "the message box did not close on WM_DELETE_WINDOW"
alive "after the message box"
focus_panel
hang_up
wait_cleared 1 || fail "the call was not cleared"
wait_until "$x11_patience" chat_key_off || fail "the panel did not leave the call"

# --- The call history: its menu takes keys and dials. ------------------------------------------
focus_panel
menu_opened_by mousemove --window "$panel" --sync 290 46 click 1 || fail "the call-history key opened no menu"
screen_shot x_history_menu
xdotool key Down Return
wait_connected 2 || fail "the call-history menu did not dial"
wait_until "$x11_patience" chat_key_on || fail "the panel did not show the second call"
focus_panel
hang_up
wait_cleared 2 || fail "the second call was not cleared"
wait_until "$x11_patience" chat_key_off || fail "the panel did not leave the second call"

# --- The system menu: a right click on the panel's surface and Alt+Space. ----------------------
focus_panel
# On the status line, where a drag moves the window.
menu_opened_by mousemove --window "$panel" --sync 160 47 click 3 || fail "a right click on the panel opened no menu"
screen_shot x_system_menu_right_click
xdotool key a                     # 关于 ...(&A)
about="$(find_window '^关于Lumetra$')" || fail "the system menu's About did not open the about box"
import -window "$about" "$screens/x_about_from_menu.png"
wm_delete_window "$about"
window_gone '^关于Lumetra$' || fail "the about box did not close on WM_DELETE_WINDOW"

# The menu opens under the panel's top left corner, which the panel's shape leaves out: dark
# there without the menu, the menu's light face with it.
corner_light() {
  local x y
  read -r x y < <(xdotool getwindowgeometry "$panel" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
  import -window root "$work/root.png"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.5 else 1)" \
    "$(convert "$work/root.png" -crop 1x1+$((x + 3))+$((y + 3)) -format '%[fx:intensity]' info:)"
}
focus_panel
corner_light && fail "the panel's top left corner is not left out of its shape"
menu_opened_by key alt+space || fail "Alt+Space opened no menu"
wait_until "$x11_patience" corner_light || fail "Alt+Space did not open the menu under the panel's top left corner"
screen_shot x_system_menu_alt_space
xdotool key Escape                # closes the menu, not the panel
window_closed "$menu" || fail "Esc did not close the system menu"
alive "Esc meant for the system menu"
focus_panel
menu_opened_by key alt+space || fail "Alt+Space opened no menu the second time"
xdotool key a
about="$(find_window '^关于Lumetra$')" || fail "Alt+Space, A did not open the about box"
xdotool windowactivate --sync "$about"
xdotool key Escape
window_gone '^关于Lumetra$' || fail "the about box did not close on Esc"
alive "Esc meant for the about box"

focus_panel
menu_opened_by key alt+space || fail "Alt+Space opened no menu the third time"
xdotool key n                     # 最小化(&N)
wait_until "$x11_patience" bash -c 'xprop -id "$1" WM_STATE | grep -q Iconic' _ "$panel" ||
  fail "the system menu's Minimise did not minimise the panel"
xdotool windowactivate --sync "$panel"
wait_until "$x11_patience" bash -c 'xwininfo -id "$1" | grep -q IsViewable' _ "$panel" ||
  fail "the panel did not come back"
capture_settled "$work/panel-back.png" window_picture "$panel"

# --- The about key, settings, the address book and its dialogs. --------------------------------
click_in "$panel" 260 243
about="$(find_window '^关于Lumetra$')" || fail "the about key opened nothing"
fixed_frame "$about" about
xdotool windowactivate --sync "$about"
xdotool key Return
window_gone '^关于Lumetra$' || fail "the about box did not close on Enter"

focus_panel
click_in "$panel" 258 101
settings="$(find_window '^参数设置$')" || fail "no settings window"
fixed_frame "$settings" settings
import -window "$settings" "$screens/x_settings.png"
wm_delete_window "$settings"
window_gone '^参数设置$' || fail "the settings did not close on WM_DELETE_WINDOW"
focus_panel
click_in "$panel" 258 101
settings="$(find_window '^参数设置$')" || fail "no settings window the second time"
xdotool windowactivate --sync "$settings"
xdotool key Escape
window_gone '^参数设置$' || fail "the settings did not close on Esc"
alive "Esc meant for the settings"

focus_panel
click_in "$panel" 293 101
book="$(find_window '^地址薄$')" || fail "no address book"
fixed_frame "$book" address_book
xdotool windowactivate --sync "$book"
click_in "$book" $((3 * 57 + 28)) 20  # its find key
find="$(find_window '^查找$')" || fail "the address book's find dialog did not open"
fixed_frame "$find" find
xdotool windowactivate --sync "$find"
xdotool type --delay 50 1001
import -window "$find" "$screens/x_address_book_find.png"
xdotool key Escape
window_gone '^查找$' || fail "the find dialog did not close on Esc"
xdotool windowactivate --sync "$book"
# Its add key: a menu.
menu_opened_by mousemove --window "$book" --sync 28 20 click 1 || fail "the address book's add key opened no menu"
xdotool key Down Down Return      # 添加地址组...
group="$(find_window '^添加地址组$')" || fail "the address book's group dialog did not open"
fixed_frame "$group" group
import -window "$group" "$screens/x_address_book_group.png"
wm_delete_window "$group"
window_gone '^添加地址组$' || fail "the group dialog did not close on WM_DELETE_WINDOW"
import -window "$book" "$screens/x_address_book.png"
wm_delete_window "$book"
window_gone '^地址薄$' || fail "the address book did not close on WM_DELETE_WINDOW"
alive "after the address book"

# The online update: its dialog waits for the version record, which never comes; the window
# manager's close request closes it.
focus_panel
click_in "$panel" 331 206
updating="$(find_window '^在线升级$')" || fail "no online update window"
fixed_frame "$updating" online_update
import -window "$updating" "$screens/x_online_update.png"
wm_delete_window "$updating"
window_gone '^在线升级$' || fail "the online update did not close on WM_DELETE_WINDOW"
alive "after the online update"

# The panel itself still takes Esc, and ends the program by its close steps.
focus_panel
xdotool key Escape
wait_ended "$orvane_pid" || fail "Esc did not end the program"
grep -q '^LastNumber=1001' "$work/config.ini" || fail "LastNumber not saved"
echo "windows under X: Space, preview (close request, Esc, call after), chat, message box, history, system menu, about, settings, address book; no maximise but the chat's; screens in $screens"
