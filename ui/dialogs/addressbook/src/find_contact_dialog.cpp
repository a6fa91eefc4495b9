// The modal find dialog: contacts whose name and number contain the texts given.
#include "addressbook/find_contact_dialog.h"

#include "address_book_art.h"
#include "book_controls.h"

#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"
#include "gui/message_box.h"
#include "gui/window_frame.h"
#include "store/address_book_store.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace dialogs {

using namespace book_controls;

// The 10-point font is set before SetTemplateSize and every control is made, so the whole template
// is converted in that size.
FindContactDialog::FindContactDialog(QWidget* parent) : QDialog(parent, gui::FixedFrameFlags(gui::TitleButtons::kClose))
{
  QFont font = gui::DialogFont();
  font.setPointSize(10);
  setFont(font);
  setWindowTitle(QStringLiteral("查找"));
  setWindowIcon(art::ContactIcon());
  SetTemplateSize(this, 206, 157);
  MakeLabel(this, QStringLiteral("姓　　名:"), 12, 15, 40, 10);
  nameEdit_ = MakeEdit(this, QStringLiteral("nameEdit"), kNameMaxBytes, 53, 11, 78, 14);
  MakeLabel(this, QStringLiteral("电话号码:"), 12, 33, 40, 10);
  numberEdit_ = MakeEdit(this, QStringLiteral("numberEdit"), kNumberMaxBytes, 53, 30, 78, 14);
  QPushButton* search = MakeButton(this, QStringLiteral("searchButton"), QStringLiteral("查找"), 149, 8);
  search->setDefault(true);
  QPushButton* close = MakeButton(this, QStringLiteral("closeButton"), QStringLiteral("关闭"), 149, 29);
  resultList_ = new QTableWidget(this);
  resultList_->setObjectName(QStringLiteral("resultList"));
  gui::PlaceControl(resultList_, 7, 54, 192, 96);
  // SetUpReportList divides the list's current width among the columns, so it must come after
  // PlaceControl.
  SetUpReportList(resultList_, {QStringLiteral("地址组"), QStringLiteral("姓名"), QStringLiteral("电话号码")});
  connect(search, &QPushButton::clicked, this, &FindContactDialog::OnSearch);
  // Close is wired to accept, so closing through the button ends the dialog with an accepted
  // result.
  connect(close, &QPushButton::clicked, this, &FindContactDialog::accept);
  nameEdit_->setFocus();
}

// Both texts go to the store as typed, without trimming. The list is cleared first, so old results
// disappear even when the search ends early. With no store there is no message; with both texts
// empty, or with no match, a warning is shown instead.
void FindContactDialog::OnSearch()
{
  std::string name = gui::ToGbk(nameEdit_->text());
  std::string number = gui::ToGbk(numberEdit_->text());
  resultList_->setRowCount(0);
  if (!store_)
    return;
  if (name.empty() && number.empty()) {
    gui::ShowMessageBox(this, QStringLiteral("    请输入要查找的某些内容!  "), QStringLiteral("查找用户"),
                        gui::MB_OK | gui::MB_ICONWARNING);
    return;
  }
  if (store_->Search(name, number) == 0) {
    gui::ShowMessageBox(this, QStringLiteral("    没有找到和查找条件相符合的用户!  "), QStringLiteral("查找用户"),
                        gui::MB_OK | gui::MB_ICONWARNING);
    return;
  }
  // NextSearchResult hands out results one at a time until it returns null, and each one becomes a
  // new last row.
  while (const ui::SearchResult* result = store_->NextSearchResult()) {
    int row = resultList_->rowCount();
    resultList_->insertRow(row);
    // Columns are group, name and number, matching the headers given to SetUpReportList.
    resultList_->setItem(row, 0, new QTableWidgetItem(gui::FromGbk(result->groupName)));
    resultList_->setItem(row, 1, new QTableWidgetItem(gui::FromGbk(result->fields.name)));
    resultList_->setItem(row, 2, new QTableWidgetItem(gui::FromGbk(result->fields.number)));
  }
}

}  // namespace dialogs
