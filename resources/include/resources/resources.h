// The program's own pictures, icons and strings, looked up by their resource ids the way the
// dialogs name them. The pictures are drawn by the artwork generator (resources/generator) at
// build time and embedded in the library.
//
//   LoadBitmap     a bitmap resource as an opaque RGB32 image; a null image for an unknown id
//   LoadIcon       an icon resource with its sizes; a null icon for an unknown id
//   LoadString     an entry of the string table; empty for an unknown id
//   BitmapIds      every bitmap id the library holds, ascending
//
// Bitmap ids of the main panel: its 27 buttons (first, second and third images of each row of
// the panel's button table), 129 (background and window shape, pure green 0x00FF00 outside the
// shape), 201/202 (video switch off/on) and the displays and sliders named below. The panel's
// button images never contain their key colour. Ids 205 to 208 are the settings dialog's
// ring-file buttons (white background, white as key colour).
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include <vector>

namespace resources {

enum BitmapId : int {
  IDB_PANEL_BACKGROUND = 129,  // 364 x 264, the window shape
  IDB_CLOCK_DIGITS = 170,      // 11 cells of 13 x 15: digits 0-9, then the colon
  IDB_VIDEO_OFF = 201,         // video switch, 40 x 20 (key colour black when toggled)
  IDB_VIDEO_ON = 202,
  IDB_RING_BROWSE_HOVER = 206,  // settings dialog: "选择文件" button, hover and rest
  IDB_RING_BROWSE = 205,
  IDB_RING_PLAY_HOVER = 208,  // settings dialog: "试听" button, hover and rest
  IDB_RING_PLAY = 207,
  IDB_CLOCK_BACKGROUND = 232,   // 90 x 33, the call clock's rectangle
  IDB_STATUS_BACKGROUND = 233,  // 206 x 32, the status area
  IDB_CLOCK_PLACEHOLDER = 234,  // 59 x 15, drawn at (258,142) when no call runs
  IDB_IDLE_PICTURE = 235,       // 21 x 17, drawn at (2,9) in the status area
  IDB_RINGING_ICONS = 237,      // two cells of 16 x 16 each
  IDB_CALLING_ICONS = 238,
  IDB_IN_CALL_ICONS = 240,
  IDB_SLIDER_KNOB = 241,   // 16 x 8
  IDB_SLIDER_TRACK = 242,  // 100 x 12
};

enum IconId : int {
  IDI_PANEL = 128,          // the telephone: window and taskbar icon
  IDI_VIDEO_WINDOW = 1027,  // the camera: small icon of the video windows
  IDI_CHAT = 414,           // two speech bubbles: small icon of the chat window
};

enum StringId : int {
  IDS_ABOUTBOX = 101,              // the system menu's About item
  IDS_PANEL_TITLE = 102,           // the main panel's window title
  IDS_REGISTER_FAILED_HELP = 104,  // message box after a failed registration
  IDS_REGISTER_FAILED = 105,       // status line while offline
  IDS_REGISTERING = 107,           // status line while registering
};

QImage LoadBitmap(int id);
QIcon LoadIcon(int id);
QString LoadString(int id);
std::vector<int> BitmapIds();

}  // namespace resources
