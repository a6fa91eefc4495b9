// The title bars that the program's windows ask the window manager for. Every window of a fixed
// size (all of them but the chat window, which the user may size) asks for a caption and the
// buttons it needs, never for a maximise box; its fixed size (minimum = maximum) tells the
// window manager as well that it cannot be maximised.
//
//   TitleButtons     what a title bar offers besides the caption
//   FixedFrameFlags  the window flags of a fixed-size window with those buttons
//   SetFixedFrame    gives a window those flags (before it is shown)
//   WidthForTitle    the window width at which the title bar shows the whole title
#pragma once

#include <Qt>

class QString;
class QWidget;

namespace gui {

enum class TitleButtons {
  kNone,           // the caption alone: neither a system menu nor a close box is asked for
  kClose,          // system menu and close box
  kMinimiseClose,  // system menu, minimise and close boxes
};

// `type` is Qt::Dialog for a window that belongs to its parent's, Qt::Window for one with a
// taskbar button of its own. The hints are given explicitly (Qt::CustomizeWindowHint), so Qt
// adds none of its defaults (which for Qt::Window include a maximise box).
Qt::WindowFlags FixedFrameFlags(TitleButtons buttons, Qt::WindowType type = Qt::Dialog);

// Sets FixedFrameFlags. Setting flags hides a window that is shown, so it is called before.
void SetFixedFrame(QWidget* window, TitleButtons buttons, Qt::WindowType type = Qt::Dialog);

// A window manager cuts a title wider than its title bar's room in the middle ("本地视… 图像").
// The width a window needs for the whole title: the title in the title font, and beside it the
// window manager's icon and three buttons (minimise, maximise, close: openbox draws all three
// even where they do nothing), taken as two lines of the title font each. That is generous
// (openbox's are about one and a half), since the window manager's own font is not known here.
int WidthForTitle(const QString& title);

}  // namespace gui
