// The modal find dialog: contacts whose name and number contain the texts given.
//
//   FindContactDialog(parent)   caption "查找", list columns "地址组", "姓名", "电话号码"
//   SetStore                    the address-book window's store, given before exec()
//   OnSearch                    button "查找" (also Return): one row per contact found, in the
//                               store's order; an empty text matches every contact, two empty
//                               texts are refused with a notice, no match is reported
//
// "关闭", OK and Cancel close the dialog; the result list offers no further action.
// Controls by object name: "nameEdit", "numberEdit", "searchButton", "closeButton",
// "resultList".
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace ui {
class AddressBookStore;
}

namespace dialogs {

class FindContactDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kNameMaxBytes = 32;
  static constexpr int kNumberMaxBytes = 16;

  explicit FindContactDialog(QWidget* parent = nullptr);

  void SetStore(ui::AddressBookStore* store) { store_ = store; }
  void OnSearch();

 private:
  ui::AddressBookStore* store_ = nullptr;
  QLineEdit* nameEdit_;
  QLineEdit* numberEdit_;
  QTableWidget* resultList_;
};

}  // namespace dialogs
