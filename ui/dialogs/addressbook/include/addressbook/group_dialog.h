// The small modal editor of one group's name.
//
//   GroupDialog(modify, parent)   add mode: caption "添加地址组", empty edit; modify mode:
//                                 caption "属性", OK button "修改"
//   SetName                       the text shown in modify mode (GBK), set before exec()
//   GetName                       after OK: the text as typed, blanks included (GBK)
//
// OK checks, with the surrounding blanks removed, that a name is given and holds at most 128
// bytes; a failure is shown and the focus returns to the edit.
//
// Controls by object name: "nameEdit", "okButton", "cancelButton".
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace dialogs {

class GroupDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kNameMaxBytes = 128;

  explicit GroupDialog(bool modifyMode, QWidget* parent = nullptr);

  void SetName(const std::string& name);
  std::string GetName() const;

  void accept() override;

 private:
  bool modifyMode_;
  QLineEdit* nameEdit_;
  QPushButton* okButton_;
};

}  // namespace dialogs
