// The small modal editor of one contact: a name and a phone number.
//
//   ContactDialog(modify, parent)   add mode: caption "添加联系人", empty edits; modify mode:
//                                   caption "修改联系人信息", OK button "修改"
//   SetName, SetNumber              the texts shown in modify mode (GBK), set before exec()
//   GetName, GetNumber              after OK: the texts as typed, blanks included (GBK)
//
// OK checks, in this order, with the blanks around each text removed: a name is given, it
// holds at most 128 bytes, the number holds 1 to 15 bytes (what a contact record keeps), all
// decimal digits. The first failure is shown and its edit gets the focus with its text selected.
//
// Controls by object name: "nameEdit", "numberEdit", "okButton", "cancelButton".
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace dialogs {

class ContactDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kNameMaxBytes = 128;
  static constexpr int kNumberEditMaxBytes = 16;
  static constexpr int kNumberMaxDigits = 15;

  explicit ContactDialog(bool modifyMode, QWidget* parent = nullptr);

  void SetName(const std::string& name);
  void SetNumber(const std::string& number);
  std::string GetName() const;
  std::string GetNumber() const;

  // OK: runs the checks and closes only when all pass.
  void accept() override;

 private:
  void Refuse(const QString& text, QLineEdit* edit);

  bool modifyMode_;
  QLineEdit* nameEdit_;
  QLineEdit* numberEdit_;
  QPushButton* okButton_;
};

}  // namespace dialogs
