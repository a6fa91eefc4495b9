// The call buttons, handed to the controller; the call-history menu; the engine's call events,
// handed to the controller's slots.
#include "panel/main_panel_dialog.h"

#include <QCursor>
#include <QMenu>

namespace panel {

void MainPanelDialog::OnDial()
{
  controller_->OnDial();
}

void MainPanelDialog::OnRedial()
{
  controller_->OnRedial();
}

void MainPanelDialog::OnHangUp()
{
  controller_->OnHangUp();
}

int MainPanelDialog::SendUserInput(const std::string& text)
{
  return controller_->SendUserInput(text);
}

void MainPanelDialog::OnEnter()
{
  controller_->OnEnter();
}

void MainPanelDialog::OnVideoSwitch()
{
  controller_->ToggleVideo();
}

// ---------------------------------------------------------------------------------------------
// Call history

std::unique_ptr<QMenu> MainPanelDialog::MakeHistoryMenu()
{
  const QStringList texts = controller_->HistoryMenuTexts();
  if (texts.isEmpty())
    return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName(QStringLiteral("historyMenu"));
  for (int i = 0; i < texts.size(); ++i)
    menu->addAction(texts[i])->setData(ID_HISTORY_FIRST + i);
  return menu;
}

void MainPanelDialog::OnCallHistory()
{
  std::unique_ptr<QMenu> menu = MakeHistoryMenu();
  if (!menu)
    return;
  QAction* chosen = menu->exec(QCursor::pos());
  const int id = chosen != nullptr ? chosen->data().toInt() : 0;
  menu.reset();
  if (id != 0)
    OnCommand(id);
}

void MainPanelDialog::OnHistoryItem(int id)
{
  controller_->DialHistoryItem(id - ID_HISTORY_FIRST);
}

// ---------------------------------------------------------------------------------------------
// The far end's chat text

void MainPanelDialog::OnChatText(const QByteArray& gbkText)
{
  if (chatDialog_ == nullptr)
    ShowChatDialog();
  if (chatDialog_ != nullptr)
    chatDialog_->AppendMessage(false, gbkText.constData());
}

}  // namespace panel
