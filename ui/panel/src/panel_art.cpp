#include "panel_art.h"

#include "gui/gbk_validator.h"

#include <resources/resources.h>

#include <QPushButton>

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
    return gui::FromGbk(gbk != nullptr ? std::string(gbk) : std::string());
}

QAbstractButton* MakePanelButton(QWidget* parent)
{
    return new QPushButton(parent);
}

void SkinPanelButton(QAbstractButton* button, const ButtonSkin& skin)
{
    const QImage first = PanelBitmap(skin.bitmaps[0]);
    button->setIcon(QIcon(QPixmap::fromImage(first)));
    button->setIconSize(first.size());
    button->setFixedSize(first.size());
    button->setToolTip(QString::fromUtf8(skin.tooltip));
    button->move(skin.x, skin.y);
}

}  // namespace panel
