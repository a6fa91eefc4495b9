// The ring file's two small skinned buttons ("选择", "播放").
#include "ring_button.h"

#include "widgets/skin_button.h"

namespace dialogs {
namespace {

constexpr QRgb kWhite = 0xFFFFFF;

}  // namespace

widgets::SkinButton* MakeRingButton(QWidget* parent, const QString& text)
{
  // The button is as large as its picture, which leaves its caption no room: drawn, the
  // caption would fall on the picture. The caption names the button for accessibility.
  auto* button = new widgets::SkinButton(parent, widgets::SkinButton::Variant::Dialog);
  button->setAccessibleName(text);
  return button;
}

void SetupSkinButton(widgets::SkinButton* button, const QString& tip, int firstBitmap, int secondBitmap)
{
  if (button == nullptr)
    return;
  button->LoadBitmaps(firstBitmap, kWhite, secondBitmap, kWhite);
  button->FitToContent();
  button->SetTransparent(true);
  if (!tip.isNull())
    button->SetTipText(tip, true);
}

}  // namespace dialogs
