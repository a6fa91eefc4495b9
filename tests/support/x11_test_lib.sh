# shellcheck shell=bash
# Shell steps shared by the tests that run the real program under a real X server. Source it
# after `set -euo pipefail`.

# The X server's Qt platform, leak checks off, and a scratch folder $work that is removed on
# exit after every process in $pids is stopped; the session's runtime folder is in it (Qt warns
# when there is none).
x11_scratch() {
  export QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
  work="$(mktemp -d)"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  pids=()
  trap x11_cleanup EXIT
}
x11_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# Ends the test as failed: the message, then the last lines of the named logs in $work.
x11_fail() {  # message log-name...
  echo "FAIL: $1" >&2
  shift
  local log
  for log in "$@"; do
    [ -f "$work/$log.log" ] && sed "s/^/$log: /" "$work/$log.log" | tail -40 >&2
  done
  exit 1
}

# How long a test waits for something that is to happen: generous, so that a slow or busy
# machine only makes it wait longer. A wait ends as soon as the condition holds.
x11_patience=60

# Runs the command every tenth of a second until it succeeds; false when it has not within
# SECONDS (the patience unless told otherwise). Every wait of these tests goes through here.
wait_until() {  # seconds command...
  local deadline=$((SECONDS + ${1:-$x11_patience}))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
# Waits until the file has a line matching the text.
wait_for_line() {  # file text [seconds]
  wait_until "${3:-$x11_patience}" grep -sq "$2" "$1"
}
# Waits until the process has ended.
wait_ended() {  # pid [seconds]
  wait_until "${2:-$x11_patience}" bash -c '! kill -0 "$1" 2>/dev/null' _ "$1"
}

# Two pictures alike pixel for pixel.
same_picture() {  # image image
  [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]
}
# Runs the capture command, which writes the picture named as its last argument, until two
# captures a fifth of a second apart are alike: the window has drawn what it shows. FILE then
# holds the last capture; false when the picture keeps changing for the patience.
capture_settled() {  # file capture-command...
  local file="$1"
  shift
  "$@" "$file" || return 1
  wait_until "$x11_patience" _capture_again "$file" "$@"
}
_capture_again() {  # file capture-command...
  local file="$1" earlier
  earlier="$work/earlier-$(basename "$1")"
  shift
  cp "$file" "$earlier"
  sleep 0.2
  "$@" "$file" && same_picture "$file" "$earlier"
}
# The window's picture into the file (a capture command for capture_settled).
window_picture() {  # window file
  import -window "$1" "$2"
}
# Whether the window shows more than one flat colour: it has been drawn.
window_drawn() {  # window
  import -window "$1" "$work/drawn.png" &&
    [ "$(convert "$work/drawn.png" -format '%[fx:standard_deviation > 0]' info:)" = 1 ]
}

# A piece inside the key of the panel ($panel) whose top left corner is at x,y in the panel's
# pixels: its look tells whether the key is enabled. The dial key is at 172,154, the hang-up
# key at 194,201, the chat key at 319,93.
panel_key_of() {  # x y file
  import -window "$panel" "$work/panel-key.png"
  convert "$work/panel-key.png" -crop 16x10+$(($1 + 4))+$(($2 + 4)) +repage "$3"
}
# Whether that key looks as in the file.
panel_key_like() {  # x y file
  panel_key_of "$1" "$2" "$work/panel-key-now.png"
  same_picture "$3" "$work/panel-key-now.png"
}
panel_key_unlike() { ! panel_key_like "$@"; }
free_port() {  # tcp|udp
  python3 -c "import socket,sys; s=socket.socket(socket.AF_INET, socket.SOCK_STREAM if sys.argv[1]=='tcp' else socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])" "$1"
}

# The program's profile in the scratch folder: no network test against the machine's network,
# the agent wanted or not (1 or 0).
write_profile() {  # use_agent
  export XDG_CONFIG_HOME="$work/xdg"
  mkdir -p "$XDG_CONFIG_HOME/orvane"
  printf '[Brelvik H.323]\nUse-Agent=%s\nNAT-TestIP=127.0.0.1\n' "$1" >"$XDG_CONFIG_HOME/orvane/orvane.ini"
}

# Starts the stand-in gatekeeper on a free loopback port (its log $work/gatekeeper.log) and sets
# $address to its RAS address; false when it does not come up.
start_gatekeeper() {  # program
  "$1" --listen 127.0.0.1:0 >"$work/gatekeeper.log" 2>&1 &
  pids+=($!)
  wait_for_line "$work/gatekeeper.log" 'RAS on' || return 1
  address="$(sed -n 's/.*RAS on \([0-9.:]*\),.*/\1/p' "$work/gatekeeper.log")"
  [ -n "$address" ]
}
# Waits until the gatekeeper has confirmed a registration.
wait_registered() {  # [seconds]
  wait_for_line "$work/gatekeeper.log" 'RCF' "${1:-$x11_patience}"
}

# A copy of the program in the scratch folder with a remembered login (gatekeeper, number 8001,
# and any further config.ini lines) that its login dialog takes by itself.
remembered_login() {  # program gatekeeper [config lines...]
  local program="$1" gatekeeper="$2"; shift 2
  cp "$program" "$work/orvane"
  { printf '[Config]\nGKCount=1\nGK0=%s\nPhoneNumberCount=1\nPhoneNumber0=8001\nSavePassword=1\nFirstLogin=0\nNeedAgent=0\n' "$gatekeeper"
    printf '%s\n' "$@"; } >"$work/config.ini"
}
# Starts the program copied into the scratch folder (its output in $work/orvane.log), sets
# $orvane_pid and $panel, the main panel's window; false when no panel shows.
launch_orvane() {
  (cd "$work" && exec ./orvane >"$work/orvane.log" 2>&1) &
  orvane_pid=$!
  pids+=("$orvane_pid")
  panel="$(find_window '^SarvonLumetra')"
}
# Esc on the panel ends the program; false when it is still running after the patience.
close_with_escape() {
  xdotool windowfocus --sync "$panel" key Escape
  wait_ended "$orvane_pid"
}

# Starts openbox as the window manager (focus and activation requests, the close request that
# its close box and Alt+F4 send, its maximise box), with no other key or mouse bindings of its
# own beyond click-to-focus, so that keys such as Alt+Space reach the program; false when it does
# not come up. Its theme is its usual one, Clearlooks, except that a title-bar button that the
# window does not offer (openbox keeps the maximise box of a fixed-size window in its place,
# inert) is drawn faded, so that a screenshot tells it from a live one.
start_window_manager() {
  local theme="$work/openbox-theme" clearlooks=/usr/share/themes/Clearlooks/openbox-3/themerc button
  mkdir -p "$theme/openbox-3"
  if [ -f "$clearlooks" ]; then
    cp "$clearlooks" "$theme/openbox-3/themerc"
    for button in max close iconify desk shade; do
      printf 'window.%s.button.%s.disabled.image.color: #8fa8c8\n' active "$button" inactive "$button"
    done >>"$theme/openbox-3/themerc"
  else
    theme=Clearlooks  # openbox's own, as it is
  fi
  cat >"$work/openbox-rc.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><name>$theme</name><titleLayout>NLIMC</titleLayout></theme>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Close">
      <mousebind button="Left" action="Click"><action name="Close"/></mousebind>
    </context>
    <context name="Maximize">
      <mousebind button="Left" action="Click"><action name="ToggleMaximize"/></mousebind>
    </context>
  </mouse>
</openbox_config>
XML
  openbox --config-file "$work/openbox-rc.xml" >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wait_until "$x11_patience" window_manager_running
}
window_manager_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Sends the window the close request that a window manager sends for its close box: a
# WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
wm_delete_window() {  # window-id
  python3 - "$1" <<'PY'
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("no display")
window = int(sys.argv[1], 0)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.l[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.l[1] = 0  # CurrentTime
if not x.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
    sys.exit("XSendEvent failed")
x.XFlush(display)
x.XCloseDisplay(display)
PY
}

# Whether the window manager offers no maximise for the window: openbox lists what it lets the
# user do with a window in _NET_WM_ALLOWED_ACTIONS (the list is there: it names moving).
offers_no_maximise() {  # window-id
  local actions
  actions="$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS 2>/dev/null)" || return 1
  [[ "$actions" == *_NET_WM_ACTION_MOVE* && "$actions" != *MAXIMIZE* ]]
}
# The window's place on the screen: "x y width height" of its client area (xdotool's own
# geometry counts openbox's frame twice).
window_area() {  # window-id
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
# The window manager's frame widths around the window: "left right top bottom".
frame_extents() {  # window-id
  xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)$/\1 \2 \3 \4/p'
}
# The window with the frame that the window manager draws around it, as on the screen, into the
# file.
frame_picture() {  # window-id file
  local x y width height left right top bottom
  read -r x y width height < <(window_area "$1")
  read -r left right top bottom < <(frame_extents "$1")
  [ -n "$bottom" ] || return 1
  import -window root "$work/frame-root.png" &&
    convert "$work/frame-root.png" \
      -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" +repage "$2"
}
# A click on the close box of openbox's frame around the window: the rightmost button of its
# title bar.
click_close_box() {  # window-id
  local x y width height left right top bottom
  read -r x y width height < <(window_area "$1")
  read -r left right top bottom < <(frame_extents "$1")
  [ -n "$bottom" ] || return 1
  xdotool mousemove --sync $((x + width + right - 10)) $((y - top / 2)) click 1
}

# The first visible window whose title matches, waiting for it up to the patience; false when
# none shows.
find_window() {  # title-regex
  local id
  id="$(timeout "$x11_patience" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1)" || return 1
  [ -n "$id" ] && echo "$id"
}
# Waits until no visible window has a matching title.
window_gone() {  # title-regex
  wait_until "$x11_patience" bash -c '! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1' _ "$1"
}
# The ids of the visible windows of the process, menus and tooltips among them, one a line.
visible_windows_of() {  # pid
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | sort || true
}
# Waits until the process shows a visible window that is not among the listed ones (a menu it
# has just opened, say) and prints its id.
wait_new_window() {  # pid listed-ids
  wait_until "$x11_patience" _has_new_window "$1" "$2" || return 1
  comm -13 <(printf '%s\n' "$2" | sort) <(visible_windows_of "$1") | head -1
}
_has_new_window() {  # pid listed-ids
  [ -n "$(comm -13 <(printf '%s\n' "$2" | sort) <(visible_windows_of "$1"))" ]
}
# Waits until the window is no longer viewable (closed, hidden or destroyed).
window_closed() {  # window-id
  wait_until "$x11_patience" bash -c '! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable' _ "$1"
}
# A click at a point given in the window's own pixels (button 1 unless told otherwise).
click_in() {  # window x y [button]
  xdotool mousemove --window "$1" --sync "$2" "$3" click "${4:-1}"
}
