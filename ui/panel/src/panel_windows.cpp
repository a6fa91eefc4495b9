// The windows the panel opens: the address book and its dial requests, the chat window (the
// panel gives its names and sends its lines), the about box and the online update.
#include "panel/main_panel_dialog.h"

#include "panel_art.h"

#include "addressbook/address_book_dialog.h"
#include "gui/gbk_validator.h"

#include <QAbstractButton>

namespace panel {

// ---------------------------------------------------------------------------------------------
// Address book

void MainPanelDialog::OnAddressBook()
{
  if (addressBookDialog_ != nullptr) {
    addressBookDialog_->show();
    addressBookDialog_->raise();
    return;
  }
  addressBookDialog_ = new dialogs::AddressBookDialog(this);
  // Handled once the window's own handler has returned, as a notice from it always was.
  connect(addressBookDialog_, &dialogs::AddressBookDialog::dialRequested, this, &MainPanelDialog::OnAddressBookDial,
          Qt::QueuedConnection);
  connect(addressBookDialog_, &dialogs::AddressBookDialog::closed, this, &MainPanelDialog::CloseAddressBook,
          Qt::QueuedConnection);
  addressBookDialog_->show();
}

void MainPanelDialog::CloseAddressBook()
{
  if (addressBookDialog_ == nullptr)
    return;
  dialogs::AddressBookDialog* book = addressBookDialog_;
  addressBookDialog_ = nullptr;
  book->hide();
  book->deleteLater();
}

void MainPanelDialog::OnAddressBookDial(const QByteArray& gbkNumber)
{
  controller_->DialNumber(gbkNumber.toStdString());
}

// ---------------------------------------------------------------------------------------------
// Chat

void MainPanelDialog::OnTextChat()
{
  ShowChatDialog();
}

void MainPanelDialog::ShowChatDialog()
{
  if (chatDialog_ != nullptr) {
    chatDialog_->raise();
    chatDialog_->activateWindow();
    return;
  }
  chatDialog_ = new dialogs::ChatDialog(this, this);
  connect(chatDialog_, &dialogs::ChatDialog::sendRequested, this,
          [this](const QByteArray& gbkText) { SendUserInput(gbkText.toStdString()); });
  connect(chatDialog_, &dialogs::ChatDialog::closed, this, &MainPanelDialog::OnChatClosed);
  chatDialog_->show();
}

void MainPanelDialog::OnChatClosed()
{
  if (chatDialog_ == nullptr)
    return;
  // The window may be inside its own close handling: it goes once control is back in the
  // event loop.
  dialogs::ChatDialog* chat = chatDialog_;
  chatDialog_ = nullptr;
  chat->hide();
  chat->deleteLater();
}

std::string MainPanelDialog::GetLocalName()
{
  return controller_->OwnNumber();
}

std::string MainPanelDialog::GetRemoteName()
{
  return gui::ToGbk(controller_->PartyName());
}

// ---------------------------------------------------------------------------------------------
// About and online update

void MainPanelDialog::OnAbout()
{
  if (services_.runAbout)
    services_.runAbout(this);
}

void MainPanelDialog::OnOnlineUpdate()
{
  if (!services_.runUpdate)
    return;
  // Once the updater runs the program closes by the close button's steps: a call is hung up
  // first and the last number is saved.
  services_.runUpdate(this, [this] { OnCloseButton(); });
}

}  // namespace panel
