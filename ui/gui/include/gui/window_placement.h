// Where the program's own dialogs open: centred over the window they belong to.
//
//   PlaceOverParent      moves a dialog, before it shows, so that its centre is the centre of
//                        its parent's window (nothing without a parent)
//
// Window managers that place new windows by a rule of their own (openbox's smart placement puts
// them in a free corner of the screen) keep a position the program gave.
#pragma once

class QWidget;

namespace gui {

void PlaceOverParent(QWidget* dialog);

}  // namespace gui
