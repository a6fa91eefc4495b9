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
// Call events

void MainPanelDialog::OnPhoneEvent(PhoneEventCode code, const char* text)
{
  const auto gbk = [text] { return QByteArray(text != nullptr ? text : ""); };
  switch (code) {
    case PHONE_EVENT_INCOMING:
      controller_->OnIncoming(gbk());
      break;
    case PHONE_EVENT_CONNECTED:
      controller_->OnConnected(gbk());
      break;
    case PHONE_EVENT_CLEARED:
      controller_->OnCleared();
      break;
    case PHONE_EVENT_REGISTERED:
      controller_->OnRegistered();
      break;
    case PHONE_EVENT_REGISTER_FAILED:
      controller_->OnRegisterFailed();
      break;
    case PHONE_EVENT_CHAT_TEXT:
      if (chatDialog_ == nullptr)
        ShowChatDialog();
      if (chatDialog_ != nullptr)
        chatDialog_->AppendMessage(false, text != nullptr ? text : "");
      break;
    case PHONE_EVENT_STATUS_TEXT:
      controller_->OnStatusText(gbk());
      break;
    case PHONE_EVENT_REMOTE_RINGING:
      controller_->OnRemoteRinging(gbk());
      break;
    default:
      break;
  }
}

}  // namespace panel
