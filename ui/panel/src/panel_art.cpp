// The panel's pictures, strings and skinned buttons.
#include "panel_art.h"

#include "gui/gbk_validator.h"

#include <resources/resources.h>
#include <widgets/skin_button.h>

namespace panel {

QImage PanelBitmap(int id)
{
  return resources::LoadBitmap(id);
}

QIcon PanelIcon()
{
  return resources::LoadIcon(resources::IDI_PANEL);
}

QString PanelString(int id)
{
  return resources::LoadString(id);
}

QString PanelText(const char* gbk)
{
  // A null pointer converts as an empty string instead of being read.
  return gui::FromGbk(gbk != nullptr ? std::string(gbk) : std::string());
}

QAbstractButton* MakePanelButton(QWidget* parent)
{
  return new widgets::SkinButton(parent, widgets::SkinButton::Variant::Panel);
}

void SkinPanelButton(QAbstractButton* button, const ButtonSkin& skin)
{
  // The button must come from MakePanelButton, since the cast is unchecked.
  auto* skinned = static_cast<widgets::SkinButton*>(button);
  // The row's three bitmaps, one per button state, each keyed on kButtonKeyColour; the fit follows
  // the load so the size comes from them.
  skinned->LoadBitmaps(skin.bitmaps[0], kButtonKeyColour, skin.bitmaps[1], kButtonKeyColour, skin.bitmaps[2],
                       kButtonKeyColour);
  skinned->FitToContent();
  skinned->SetFocusFrame(false);
  skinned->SetTransparent(true);
  skinned->SetTipText(QString::fromUtf8(skin.tooltip), true);
  // Placed last, in the parent's coordinates, at the row's x and y.
  skinned->move(skin.x, skin.y);
}

void SkinVideoSwitch(QAbstractButton* button, int bitmap)
{
  auto* skinned = static_cast<widgets::SkinButton*>(button);
  // A single bitmap in every state, keyed on black; nothing is resized or moved, so update() alone
  // repaints it.
  skinned->LoadBitmaps(bitmap, 0x000000, bitmap, 0x000000, bitmap, 0x000000);
  skinned->update();
}

QString TipTextOf(const QAbstractButton* button)
{
  return static_cast<const widgets::SkinButton*>(button)->TipText();
}

}  // namespace panel
