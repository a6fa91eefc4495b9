// The address book's pictures, painted by code so they are the same on every build:
//
//   BookImageList        16 x 16 images of the tree and the list: 0 book, 1 group, 2 contact
//   ToolbarImage         the 50 x 36 picture of toolbar button 0..4 (add, modify, delete,
//                        find, dial), a drawing above its caption
//   ContactIcon          the 32 x 32 card of the window, the contact and the find dialogs
//   GroupIcon            the 32 x 32 folder of the group dialog
#pragma once

#include <QIcon>
#include <QPixmap>

namespace dialogs::art {

enum BookImage { kImageBook = 0, kImageGroup = 1, kImageContact = 2 };

QIcon BookImageList(BookImage image);
QPixmap ToolbarImage(int button);
QIcon ContactIcon();
QIcon GroupIcon();

}  // namespace dialogs::art
