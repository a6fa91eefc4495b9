// Controls of the address-book dialogs placed at their template rectangles (dialog units of
// the dialog's font, which the dialog sets before making them).
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QAbstractItemView;
class QTableWidget;
class QWidget;

namespace dialogs::book_controls {

// Fixes the dialog's client size to width x height dialog units.
void SetTemplateSize(QDialog* dialog, int width, int height);
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int width, int height);
// A 32 x 32 icon with its top-left corner at x, y.
QLabel* MakeIcon(QWidget* parent, const QIcon& icon, int x, int y);
// A one-line edit whose length is limited in GBK bytes.
QLineEdit* MakeEdit(QWidget* parent, const QString& name, int maxBytes, int x, int y, int width, int height);
// A push button of the standard 50 x 14 units.
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text, int x, int y);
// An etched horizontal line.
QFrame* MakeEtchedLine(QWidget* parent, int x, int y, int width);
// Shows the view's selection as strongly when another control has the focus.
void ShowSelectionWithoutFocus(QAbstractItemView* view);
// A report list: one row selected at a time, whole rows, grid lines, read-only, the columns
// sharing the client width equally.
void SetUpReportList(QTableWidget* list, const QStringList& columns);

}  // namespace dialogs::book_controls
