// The small modal editor of one contact: a name and a phone number.
#include "addressbook/contact_dialog.h"

#include "address_book_art.h"
#include "book_controls.h"
#include "book_text.h"

#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"
#include "gui/message_box.h"
#include "gui/window_frame.h"

#include <QLineEdit>
#include <QPushButton>

namespace dialogs {

using namespace book_controls;

// The controls are built in add mode first; modify mode then changes only the title and the OK
// text. The number edit is limited by kNumberEditMaxBytes, a constant separate from the
// kNumberMaxDigits that accept checks after trimming.
ContactDialog::ContactDialog(bool modifyMode, QWidget* parent)
    : QDialog(parent, gui::FixedFrameFlags(gui::TitleButtons::kClose)), modifyMode_(modifyMode)
{
  setFont(gui::DialogFont());
  setWindowTitle(QStringLiteral("添加联系人"));
  SetTemplateSize(this, 229, 97);
  MakeIcon(this, art::ContactIcon(), 12, 11);
  MakeLabel(this, QStringLiteral("姓名:"), 47, 7, 60, 8);
  nameEdit_ = MakeEdit(this, QStringLiteral("nameEdit"), kNameMaxBytes, 47, 18, 175, 12);
  MakeLabel(this, QStringLiteral("电话号码:"), 47, 35, 60, 8);
  numberEdit_ = MakeEdit(this, QStringLiteral("numberEdit"), kNumberEditMaxBytes, 47, 46, 175, 12);
  okButton_ = MakeButton(this, QStringLiteral("okButton"), QStringLiteral("确定"), 55, 76);
  okButton_->setDefault(true);
  QPushButton* cancel = MakeButton(this, QStringLiteral("cancelButton"), QStringLiteral("取消"), 117, 76);
  MakeEtchedLine(this, 7, 69, 215);
  connect(okButton_, &QPushButton::clicked, this, &ContactDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &ContactDialog::reject);
  if (modifyMode_) {
    setWindowTitle(QStringLiteral("修改联系人信息"));
    okButton_->setText(QStringLiteral("修改"));
  }
  nameEdit_->setFocus();
}

// In add mode the call is ignored, so an add dialog always opens with empty edits.
void ContactDialog::SetName(const std::string& name)
{
  if (modifyMode_)
    nameEdit_->setText(gui::FromGbk(name));
}

void ContactDialog::SetNumber(const std::string& number)
{
  if (modifyMode_)
    numberEdit_->setText(gui::FromGbk(number));
}

std::string ContactDialog::GetName() const
{
  return gui::ToGbk(nameEdit_->text());
}

std::string ContactDialog::GetNumber() const
{
  return gui::ToGbk(numberEdit_->text());
}

// The checks run on trimmed views of the typed bytes, but the edits keep their text as typed, so
// GetName and GetNumber still return any blanks. The checks run in order: empty name, long name,
// number length, then digits. The first one that fails refuses, and the dialog stays open. For
// example, " 12a " trims to "12a": its three bytes pass the length check, and AllDigits then
// refuses it.
void ContactDialog::accept()
{
  std::string name = GetName();
  std::string number = GetNumber();
  std::string_view trimmedName = book_text::TrimBlanks(name);
  std::string_view trimmedNumber = book_text::TrimBlanks(number);
  if (trimmedName.empty())
    return Refuse(QStringLiteral("请输入姓名！"), nameEdit_);
  if (trimmedName.size() > kNameMaxBytes)
    return Refuse(QStringLiteral("姓名不能超过128个字符，请重新输入！"), nameEdit_);
  // A contact record keeps 15 bytes of number: a longer one would lose its last digits.
  if (trimmedNumber.empty() || trimmedNumber.size() > kNumberMaxDigits)
    return Refuse(QStringLiteral("电话号码不能多于15位或小于1位，请重新输入！"), numberEdit_);
  if (!book_text::AllDigits(trimmedNumber))
    return Refuse(QStringLiteral("电话号码只能为数字，请重新输入！"), numberEdit_);
  QDialog::accept();
}

// Refuse never calls QDialog::accept, so the dialog stays open. The refused edit gets focus with
// its text selected, so typing replaces it.
void ContactDialog::Refuse(const QString& text, QLineEdit* edit)
{
  gui::ShowMessageBox(this, text, {}, gui::MB_OK | gui::MB_ICONINFORMATION);
  edit->setFocus();
  edit->selectAll();
}

}  // namespace dialogs
