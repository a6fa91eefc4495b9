// The windows the panel opens: the address book and its notices, the chat window (the panel is
// its owner), the about box and the online update.
#include "panel/main_panel_dialog.h"

#include "panel_art.h"

#include "addressbook/address_book_dialog.h"
#include "addressbook/address_book_notify.h"
#include "gui/gbk_validator.h"

#include <QAbstractButton>

namespace panel {

// ---------------------------------------------------------------------------------------------
// Address book

void MainPanelDialog::OnAddressBook()
{
  if (addressBookDialog != nullptr) {
    addressBookDialog->show();
    addressBookDialog->raise();
    return;
  }
  addressBookDialog = new ui::AddressBookDialog(GetSafeHwnd(), this);
  addressBookDialog->show();
}

void MainPanelDialog::CloseAddressBook()
{
  if (addressBookDialog == nullptr)
    return;
  ui::AddressBookDialog* book = addressBookDialog;
  addressBookDialog = nullptr;
  book->hide();
  book->deleteLater();
}

LRESULT MainPanelDialog::OnAddressBookNotify(WPARAM code, LPARAM lParam)
{
  const char* text = reinterpret_cast<const char*>(lParam);
  if (code == ADDRESSBOOK_CLOSED) {
    CloseAddressBook();
  } else if (code == ADDRESSBOOK_DIAL && text != nullptr) {
    controller_->DialNumber(text);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Chat

void MainPanelDialog::OnTextChat()
{
  ShowChatDialog();
}

void MainPanelDialog::ShowChatDialog()
{
  if (chatDialog != nullptr) {
    chatDialog->raise();
    chatDialog->activateWindow();
    return;
  }
  chatDialog = new ui::ChatDialog(this, this);
  chatDialog->show();
}

void MainPanelDialog::OnChatClosed()
{
  if (chatDialog == nullptr)
    return;
  // The window may be inside its own close handling: it goes once control is back in the
  // event loop.
  ui::ChatDialog* chat = chatDialog;
  chatDialog = nullptr;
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
  if (services.runAbout)
    services.runAbout(this);
}

void MainPanelDialog::OnOnlineUpdate()
{
  if (!services.runUpdate)
    return;
  // Once the updater runs the program closes by the close button's steps: a call is hung up
  // first and the last number is saved.
  services.runUpdate(this, [this] { OnCloseButton(); });
}

}  // namespace panel
