// The panel's system menu. The panel has no title bar, so the menu a title bar would carry opens
// from the panel's own surface, which moves the window as a title bar does: a right click there
// (outside the buttons and the slider tracks), or Alt+Space. It holds Minimise, Close and, after
// a separator, the About item (string 101).
#include "panel/main_panel_dialog.h"

#include "panel_art.h"

#include <resources/resources.h>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QMenu>

namespace panel {

namespace {

constexpr const char* kMinimizeItem = "最小化(&N)";
constexpr const char* kCloseItem = "关闭(&C)\tAlt+F4";

}  // namespace

void MainPanelDialog::ShowSystemMenu(const QPoint& globalPos)
{
  if (systemMenu_ != nullptr)
    return;
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("systemMenu"));
  // The command runs once the menu is gone, from the panel's own loop: the about box may run
  // modally there.
  const auto addItem = [this, menu](const QString& text, auto command) {
    connect(menu->addAction(text), &QAction::triggered, this, command, Qt::QueuedConnection);
  };
  addItem(QString::fromUtf8(kMinimizeItem), &QWidget::showMinimized);
  // As the window system's close: a call is hung up, the panel closes at once.
  addItem(QString::fromUtf8(kCloseItem), &MainPanelDialog::OnClose);
  const QString about = PanelString(resources::IDS_ABOUTBOX);
  if (!about.isEmpty()) {
    menu->addSeparator();
    addItem(about, &MainPanelDialog::OnAbout);
  }
  connect(menu, &QMenu::aboutToHide, this, [this, menu] {
    if (systemMenu_ == menu)
      systemMenu_ = nullptr;
    menu->deleteLater();
  });
  systemMenu_ = menu;
  menu->popup(globalPos);
}

// A right click on the panel's surface, where a left drag moves the window; not on a button
// and not on a slider track.
void MainPanelDialog::contextMenuEvent(QContextMenuEvent* event)
{
  const QPoint point = event->pos();
  if (event->reason() != QContextMenuEvent::Mouse || outputTrack.contains(point) || inputTrack.contains(point) ||
      qobject_cast<QAbstractButton*>(childAt(point)) != nullptr) {
    event->ignore();
    return;
  }
  event->accept();
  ShowSystemMenu(event->globalPos());
}

}  // namespace panel
