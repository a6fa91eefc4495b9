// Dialog templates on Qt: the dialog font and the conversion of a template's dialog units into
// pixels, the way the dialog font gives them (horizontal unit = average character width / 4,
// vertical unit = character height / 8).
//
//   DialogFont           the dialogs' font ("宋体" 9 points, served by an installed CJK font)
//   DialogBaseUnits      the font's base units
//   DialogRect           a template rectangle (x, y, width, height in dialog units) in pixels
//   PlaceControl         moves and sizes a widget to its template rectangle
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace gui {

// "宋体" 9 points; the name is mapped to the CJK fonts Linux has, so Chinese shows as text.
QFont DialogFont();

struct DialogBaseUnits {
  int x = 0;  // average character width in pixels
  int y = 0;  // character height in pixels
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// Template units to pixels, rounded as the dialog manager rounds them.
QRect DialogRect(const DialogBaseUnits& units, int x, int y, int width, int height);

// Places `widget` at the template rectangle, in the dialog font's units.
void PlaceControl(QWidget* widget, int x, int y, int width, int height);

}  // namespace gui
