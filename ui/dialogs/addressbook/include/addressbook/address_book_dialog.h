// The address-book window: a modeless window over one AddressBookStore (the files "rizivuza.gdb"
// and "rizivuza.idb" in the program folder) with the groups as a tree, the contacts of the
// selected group as a two-column list, a toolbar (add menu, modify, delete, find, dial) and an
// incremental search by name.
//
//   AddressBookDialog                builds the window and opens the store
//   dialRequested, closed            its signals to the owner: dial a contact's number; the
//                                    close box was used
//   ShowGroup                        lists the contacts of one group (-1: none)
//   On...                            the toolbar's and the add menu's commands
//   CurrentGroupId, ActivePane       which group the list shows; which of tree and list the
//                                    modify and delete commands act on (the last to get focus)
//
// A changed or added row or tree item shows what the store holds (the number without its
// blanks, the name cut to its field). Return and Escape do nothing; the close box emits closed
// and hides the window, which its owner then destroys.
//
// Controls by object name: "groupTree", "searchEdit", "contactList", "separator", "toolbar",
// its buttons "addButton", "modifyButton", "deleteButton", "findButton", "dialButton", and the
// add menu "addMenu" with "addContactAction" and "addGroupAction".
#pragma once

#include "store/address_book_store.h"

#include <QByteArray>
#include <QDialog>

#include <cstddef>

class QFrame;
class QLineEdit;
class QMenu;
class QTableWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace dialogs {

class AddressBookDialog : public QDialog {
  Q_OBJECT
 public:
  enum Pane { kPaneTree = 0, kPaneList = 1 };

  // The longest number a dial request carries, in bytes.
  static constexpr std::size_t kDialMaxBytes = 29;

  explicit AddressBookDialog(QWidget* parent = nullptr);
  ~AddressBookDialog() override;

  int CurrentGroupId() const { return currentGroupId_; }
  Pane ActivePane() const { return activePane_; }
  const ui::AddressBookStore& Store() const { return store_; }

  void ShowGroup(int groupId);

  void OnAddMenu();
  void OnAddContact();
  void OnAddGroup();
  void OnModify();
  void OnDelete();
  void OnFind();
  void OnDialContact();

 signals:
  // The dial command on the selected contact: its number, GBK, at most kDialMaxBytes.
  void dialRequested(const QByteArray& gbkNumber);
  // The user closed the window (it is hidden, not destroyed).
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void InitControls();
  void LoadGroups();
  void OnGroupSelChanged(QTreeWidgetItem* current);
  void OnListSelectionChanged();
  void OnSearchTextChange(const QString& text);

  void ModifyContactRow();
  void ModifyGroupItem();
  void DeleteContactRows();
  void DeleteGroupItem();

  // The selected group's item (a child of the root), or null.
  QTreeWidgetItem* SelectedGroupItem() const;
  QTreeWidgetItem* AddGroupItem(const ui::GroupNode& group);
  void AppendContactRow(const ui::ContactNode& contact);
  void SetRowTexts(int row, const ui::ContactFields& fields);
  int RowContactId(int row) const;
  void RemoveRow(int row);

  ui::AddressBookStore store_;
  int currentGroupId_ = -1;
  Pane activePane_ = kPaneTree;
  int selectionMark_ = -1;  // the row last selected, the one the dial command dials

  QToolBar* toolbar_ = nullptr;
  QMenu* addMenu_ = nullptr;
  QFrame* separator_ = nullptr;
  QTreeWidget* groupTree_ = nullptr;
  QTreeWidgetItem* root_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QTableWidget* contactList_ = nullptr;
};

}  // namespace dialogs
