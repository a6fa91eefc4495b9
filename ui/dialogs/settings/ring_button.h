// The ring file's two small buttons ("选择", "播放"): a button with a tooltip that shows its
// first picture while pressed or under the pointer and its second otherwise.
#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace ui {

QAbstractButton* MakeRingButton(QWidget* parent, const QString& text, const QString& tip,
                                int firstBitmap, int secondBitmap);

}  // namespace ui
