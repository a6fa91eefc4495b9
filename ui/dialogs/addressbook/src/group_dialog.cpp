// The small modal editor of one group's name.
#include "addressbook/group_dialog.h"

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

// This follows the same pattern as ContactDialog: the controls are built in add mode, and modify
// mode only retitles the window and relabels OK.
GroupDialog::GroupDialog(bool modifyMode, QWidget* parent)
    : QDialog(parent, gui::FixedFrameFlags(gui::TitleButtons::kClose)), modifyMode_(modifyMode)
{
  setFont(gui::DialogFont());
  setWindowTitle(QStringLiteral("添加地址组"));
  SetTemplateSize(this, 235, 71);
  MakeIcon(this, art::GroupIcon(), 10, 12);
  MakeLabel(this, QStringLiteral("地址组:"), 41, 7, 60, 8);
  nameEdit_ = MakeEdit(this, QStringLiteral("nameEdit"), kNameMaxBytes, 39, 19, 189, 13);
  okButton_ = MakeButton(this, QStringLiteral("okButton"), QStringLiteral("确定"), 61, 50);
  okButton_->setDefault(true);
  QPushButton* cancel = MakeButton(this, QStringLiteral("cancelButton"), QStringLiteral("取消"), 125, 50);
  MakeEtchedLine(this, 7, 43, 220);
  connect(okButton_, &QPushButton::clicked, this, &GroupDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &GroupDialog::reject);
  if (modifyMode_) {
    setWindowTitle(QStringLiteral("属性"));
    okButton_->setText(QStringLiteral("修改"));
  }
  nameEdit_->setFocus();
}

// In add mode the call is ignored, so the name edit starts empty.
void GroupDialog::SetName(const std::string& name)
{
  if (modifyMode_)
    nameEdit_->setText(gui::FromGbk(name));
}

std::string GroupDialog::GetName() const
{
  return gui::ToGbk(nameEdit_->text());
}

// The name is validated after trimming blanks, but GetName still returns it as typed. An empty
// refusal string means the name passed.
void GroupDialog::accept()
{
  std::string name = GetName();
  std::string_view trimmed = book_text::TrimBlanks(name);
  QString refusal;
  if (trimmed.empty())
    refusal = QStringLiteral("请输入文件夹名称！");
  else if (trimmed.size() > kNameMaxBytes)
    refusal = QStringLiteral("文件夹名称不能长于128个字符！");
  if (!refusal.isEmpty()) {
    gui::ShowMessageBox(this, refusal, {}, gui::MB_OK | gui::MB_ICONINFORMATION);
    // Unlike ContactDialog, the text is not selected, so the user's typing is kept when the dialog
    // refuses.
    nameEdit_->setFocus();
    return;
  }
  QDialog::accept();
}

}  // namespace dialogs
