// Title bars of the program's fixed-size windows.
#include "gui/window_frame.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QWidget>

namespace gui {

// With CustomizeWindowHint, only the hints added here appear. kNone gives a title bar with no
// buttons, and kClose adds the system menu and close button. No case ever adds a maximise button.
Qt::WindowFlags FixedFrameFlags(TitleButtons buttons, Qt::WindowType type)
{
  Qt::WindowFlags flags = type | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  switch (buttons) {
    case TitleButtons::kNone:
      break;
    case TitleButtons::kClose:
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      break;
    case TitleButtons::kMinimiseClose:
      flags |= Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
      break;
  }
  return flags;
}

// The flags replace all of the window's earlier ones.
void SetFixedFrame(QWidget* window, TitleButtons buttons, Qt::WindowType type)
{
  window->setWindowFlags(FixedFrameFlags(buttons, type));
}

// The width is the caption's advance in the title font plus eight times that font's height. For
// example, a caption 200 px wide in a font 20 px high needs 200 + 160 = 360 px.
int WidthForTitle(const QString& title)
{
  const QFontMetrics titleFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  return titleFont.horizontalAdvance(title) + 4 * 2 * titleFont.height();
}

}  // namespace gui
