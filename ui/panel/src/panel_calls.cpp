// The chat window's user input, handed to the controller; the call-history menu; the far end's
// chat text.
#include "panel/main_panel_dialog.h"

#include <QCursor>
#include <QMenu>

namespace panel {

int MainPanelDialog::SendUserInput(const std::string& text)
{
  return controller_->SendUserInput(text);
}

// ---------------------------------------------------------------------------------------------
// Call history

// The chosen item dials once the menu's own loop has returned and the menu is gone.
void MainPanelDialog::OnCallHistory()
{
  const QStringList texts = controller_->HistoryMenuTexts();
  if (texts.isEmpty())
    return;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("historyMenu"));
  CallController* c = controller_.get();
  for (int i = 0; i < texts.size(); ++i)
    connect(
        menu.addAction(texts[i]), &QAction::triggered, c, [c, i] { c->DialHistoryItem(i); }, Qt::QueuedConnection);
  menu.exec(QCursor::pos());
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
