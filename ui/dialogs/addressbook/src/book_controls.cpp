// Controls of the address-book dialogs placed at their template rectangles.
#include "book_controls.h"

#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"

#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace dialogs::book_controls {

// Only the size of the converted rectangle is used, and the units come from the dialog's current
// font, so the dialog must call setFont before this, as each dialog's constructor does.
void SetTemplateSize(QDialog* dialog, int width, int height)
{
  QRect rect = gui::DialogRect(gui::BaseUnitsOf(dialog->font()), 0, 0, width, height);
  dialog->setFixedSize(rect.size());
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int width, int height)
{
  auto* label = new QLabel(text, parent);
  gui::PlaceControl(label, x, y, width, height);
  return label;
}

QLabel* MakeIcon(QWidget* parent, const QIcon& icon, int x, int y)
{
  auto* label = new QLabel(parent);
  // Only the position is converted from dialog units; the icon stays 32 x 32 pixels whatever the
  // font, so it does not grow with the rest of the template.
  QRect at = gui::DialogRect(gui::BaseUnitsOf(parent->font()), x, y, 0, 0);
  label->setPixmap(icon.pixmap(32, 32));
  label->setGeometry(at.x(), at.y(), 32, 32);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, int maxBytes, int x, int y, int width, int height)
{
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  // The validator is parented to the edit, so it is deleted with it; the object name is what
  // findChild looks up, as the tests do with "nameEdit" and "numberEdit".
  edit->setValidator(new gui::GbkLengthValidator(maxBytes, edit));
  gui::PlaceControl(edit, x, y, width, height);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text, int x, int y)
{
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  // Every button gets the same 50 x 14 unit size, so only its position comes from the caller.
  gui::PlaceControl(button, x, y, 50, 14);
  return button;
}

QFrame* MakeEtchedLine(QWidget* parent, int x, int y, int width)
{
  auto* line = new QFrame(parent);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  QRect at = gui::DialogRect(gui::BaseUnitsOf(parent->font()), x, y, width, 1);
  // The one-unit template height is used only for the conversion; the frame itself gets a fixed
  // 2-pixel height, independent of the font, for the sunken line.
  line->setGeometry(at.x(), at.y(), at.width(), 2);
  return line;
}

void ShowSelectionWithoutFocus(QAbstractItemView* view)
{
  QPalette palette = view->palette();
  // Copies the active highlight colours into the inactive group, so the selected row keeps its
  // full colour when focus moves elsewhere, for example to a search edit.
  palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Active, QPalette::Highlight));
  palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                   palette.brush(QPalette::Active, QPalette::HighlightedText));
  view->setPalette(palette);
}

void SetUpReportList(QTableWidget* list, const QStringList& columns)
{
  list->setColumnCount(static_cast<int>(columns.size()));
  list->setHorizontalHeaderLabels(columns);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setShowGrid(true);
  list->setWordWrap(false);
  list->setIconSize(QSize(16, 16));
  list->verticalHeader()->hide();
  // Row height is the font's line height plus 6 pixels of padding.
  list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->horizontalHeader()->setHighlightSections(false);
  ShowSelectionWithoutFocus(list);
  // Column widths use the list's width at this moment, so the list must already be placed. For
  // example, a 300-pixel list with a 1-pixel frame gives 298 / 3 = 99 pixels per column, and the
  // leftover pixel stays unused.
  int client = list->width() - 2 * list->frameWidth();
  int count = static_cast<int>(columns.size());
  // With no columns the loop body never runs, so client is never divided by zero.
  for (int column = 0; column < count; ++column)
    list->setColumnWidth(column, client / count);
}

}  // namespace dialogs::book_controls
