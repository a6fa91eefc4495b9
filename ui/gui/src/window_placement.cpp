// Dialogs centred over the window they belong to.
#include "gui/window_placement.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

namespace gui {

void PlaceOverParent(QWidget* dialog)
{
  QWidget* parent = dialog->parentWidget();
  if (parent == nullptr)
    return;
  dialog->adjustSize();
  const QRect over = parent->window()->frameGeometry();
  dialog->move(over.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

}  // namespace gui
