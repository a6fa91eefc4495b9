/*
 * Builds a push button under parent with the given text and tool tip, not auto-default; both
 * bitmap numbers are ignored.
 */
#include "ring_button.h"

#include <QPushButton>

namespace ui {

QAbstractButton* MakeRingButton(QWidget* parent, const QString& text, const QString& tip,
                                int firstBitmap, int secondBitmap)
{
    (void)firstBitmap;
    (void)secondBitmap;
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setToolTip(tip);
    return button;
}

}  // namespace ui
