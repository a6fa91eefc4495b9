// The about box: the panel's icon, the program's name and version, and "确定".
#include "dialogs/about_dialog.h"

#include "gui/dialog_layout.h"
#include "gui/window_frame.h"
#include "resources/resources.h"

#include <QLabel>
#include <QPushButton>

namespace dialogs {

// The frame offers a close button only.
AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent, gui::FixedFrameFlags(gui::TitleButtons::kClose))
{
  setObjectName(QStringLiteral("aboutDialog"));
  setWindowTitle(QStringLiteral("关于Lumetra"));
  setFont(gui::DialogFont());
  setWindowIcon(resources::LoadIcon(resources::IDI_PANEL));

  auto* icon = new QLabel(this);
  icon->setPixmap(resources::LoadIcon(resources::IDI_PANEL).pixmap(32, 32));
  gui::PlaceControl(icon, 11, 17, 20, 20);

  // The program name comes from string resource 102 with the version text appended.
  auto* name = new QLabel(resources::LoadString(102) + QStringLiteral(" 1.0 版"), this);
  name->setObjectName(QStringLiteral("aboutName"));
  gui::PlaceControl(name, 40, 10, 150, 8);
  auto* copyright = new QLabel(QStringLiteral("版权所有 (C) 2026"), this);
  gui::PlaceControl(copyright, 40, 25, 150, 8);

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  // The OK button ends at 168 + 50 = 218 by 42 + 14 = 56, inside the 228 by 63 template the window
  // is sized to below.
  gui::PlaceControl(ok, 168, 42, 50, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // The fixed size comes from a 228 by 63 template rectangle, converted with the dialog font's
  // base units.
  setFixedSize(gui::DialogRect(gui::BaseUnitsOf(gui::DialogFont()), 0, 0, 228, 63).size());
}

}  // namespace dialogs
