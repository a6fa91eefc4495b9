// The ring file's two small buttons ("选择", "播放"): skinned buttons of the dialog kind that
// show their first picture while pressed or under the pointer and their second otherwise,
// with white as the colour that lets the dialog show through, sized to their picture.
#pragma once

#include <QString>

namespace widgets {
class SkinButton;
}
class QWidget;

namespace dialogs {

// A dialog-kind skinned button named `text`, not yet skinned.
widgets::SkinButton* MakeRingButton(QWidget* parent, const QString& text);
// Skins the placed button: its two pictures, its size, transparent mode and its tooltip.
void SetupSkinButton(widgets::SkinButton* button, const QString& tip, int firstBitmap, int secondBitmap);

}  // namespace dialogs
