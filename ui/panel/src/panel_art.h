// The panel's pictures, strings and skinned buttons, from the resources library and the skinned
// button widget.
#pragma once

#include "panel/panel_buttons.h"

#include <QIcon>
#include <QImage>
#include <QString>

class QAbstractButton;
class QWidget;

namespace panel {

QImage PanelBitmap(int id);
QIcon PanelIcon();
QString PanelString(int id);
// A GBK text of the engine for the widgets.
QString PanelText(const char* gbk);

// A skinned button of the panel, not yet skinned.
QAbstractButton* MakePanelButton(QWidget* parent);
// Loads the row's three bitmaps (key colour 0x00FF00), fits the button to the first, without
// focus frames, transparent, with the row's tooltip, and moves it to the row's position.
void SkinPanelButton(QAbstractButton* button, const ButtonSkin& skin);
// The video switch with the given bitmap in all three states (key colour black).
void SkinVideoSwitch(QAbstractButton* button, int bitmap);
// The tooltip text of a panel button.
QString TipTextOf(const QAbstractButton* button);

}  // namespace panel
