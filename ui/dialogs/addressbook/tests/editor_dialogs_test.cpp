// Tests of the contact, group and find dialogs: their checks, modes, limits and answers.
#include "addressbook/contact_dialog.h"
#include "addressbook/find_contact_dialog.h"
#include "addressbook/group_dialog.h"
#include "book_test_support.h"

#include "gui_testing/gui_testing.h"
#include "store/address_book_store.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace book_test;

// These are the contact dialog's message-box texts, compared character for character.
const QString kNoName = QStringLiteral("请输入姓名！");
const QString kBadLength = QStringLiteral("电话号码不能多于15位或小于1位，请重新输入！");
const QString kNotDigits = QStringLiteral("电话号码只能为数字，请重新输入！");

TEST(ContactDialog, ChecksRunInOrderAndTheFirstFailureTakesTheFocus)
{
  const struct {
    QString name, number;
    QString message;  // empty: accepted
    const char* focus;
  } cases[] = {
      {"", "123", kNoName, "nameEdit"},
      {"  ", "123", kNoName, "nameEdit"},
      {"", "abc", kNoName, "nameEdit"},                // the name is checked first
      {QString(64, QChar(0x5F20)), "1", {}, nullptr},  // 128 bytes
      {"Li", "", kBadLength, "numberEdit"},
      {"Li", "   ", kBadLength, "numberEdit"},
      {"Li", "123456789012345", {}, nullptr},  // 15 digits, all the record keeps
      {"Li", "1234567890123456", kBadLength, "numberEdit"},
      {"Li", " 1234567890123 ", {}, nullptr},
      {"Li", "12a", kNotDigits, "numberEdit"},
      {"Li", "12 3", kNotDigits, "numberEdit"},
      {"Li", "０１", kNotDigits, "numberEdit"},  // full-width digits are no digits
      {"Li", "0801", {}, nullptr},
      {" 张 三 ", " 123 ", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString() + " / " + c.number.toStdString());
    // A fresh recorder for each case means Boxes() holds only the boxes this case raised.
    gui_testing::MessageBoxRecorder boxes;
    // The argument false selects add mode.
    dialogs::ContactDialog dialog(false);
    dialog.show();
    Edit(dialog, "nameEdit")->setText(c.name);
    Edit(dialog, "numberEdit")->setText(c.number);
    Button(dialog, "okButton")->click();
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes.Boxes().empty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_FALSE(dialog.isVisible());
      // Handed back as typed, blanks included.
      EXPECT_EQ(dialog.GetName(), Gbk(c.name));
      EXPECT_EQ(dialog.GetNumber(), Gbk(c.number));
      continue;
    }
    // An ASSERT failure inside the loop ends the whole test, not just this case, and it keeps
    // Boxes()[0] from being read when no box was recorded.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, c.message);
    EXPECT_EQ(boxes.Boxes()[0].caption, QString());
    EXPECT_EQ(boxes.Boxes()[0].type, gui::MB_OK | gui::MB_ICONINFORMATION);
    EXPECT_TRUE(dialog.isVisible());
    QLineEdit* edit = Edit(dialog, c.focus);
    // The first failing check moves focus to its edit and selects all of its text; for an empty
    // edit, selectedText() and text() are both empty.
    EXPECT_EQ(dialog.focusWidget(), edit);
    EXPECT_EQ(edit->selectedText(), edit->text());
  }
}

TEST(ContactDialog, ModesSetCaptionButtonAndTexts)
{
  const struct {
    bool modify;
    QString caption, ok, name, number;
  } cases[] = {
      {false, QStringLiteral("添加联系人"), QStringLiteral("确定"), "", ""},
      {true, QStringLiteral("修改联系人信息"), QStringLiteral("修改"), QStringLiteral("王五"), "8001"},
  };
  for (const auto& c : cases) {
    // The name and number are preset in both modes, yet add mode is expected to show empty edits,
    // while modify mode shows the preset texts.
    dialogs::ContactDialog dialog(c.modify);
    dialog.SetName(Gbk(QStringLiteral("王五")));
    dialog.SetNumber("8001");
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), c.caption);
    EXPECT_EQ(Button(dialog, "okButton")->text(), c.ok);
    EXPECT_TRUE(Button(dialog, "okButton")->isDefault());
    EXPECT_EQ(Button(dialog, "cancelButton")->text(), QStringLiteral("取消"));
    EXPECT_EQ(Edit(dialog, "nameEdit")->text(), c.name);
    EXPECT_EQ(Edit(dialog, "numberEdit")->text(), c.number);
    if (!c.modify)
      gui_testing::SaveScreenshot(&dialog, "contact_dialog_add");
  }
}

TEST(ContactDialog, EditsTakeAtMostTheirBytes)
{
  dialogs::ContactDialog dialog(false);
  QLineEdit* name = Edit(dialog, "nameEdit");
  // Each insert adds one two-byte GBK character; 64 fit, giving 128 bytes, and the 65th would make
  // 130 bytes and is refused.
  for (int i = 0; i < 65; ++i)
    name->insert(QStringLiteral("张"));
  EXPECT_EQ(name->text(), QString(64, QChar(0x5F20)));
  QLineEdit* number = Edit(dialog, "numberEdit");
  // Typed keys go through the edit's limit; it keeps 16 digits, one more than the OK check
  // accepts, which is how the length message can be reached by typing.
  QTest::keyClicks(number, "12345678901234567");
  EXPECT_EQ(number->text(), "1234567890123456");
}

TEST(GroupDialog, ChecksTheNameAndHandsItBackAsTyped)
{
  const struct {
    QString name;
    QString message;
  } cases[] = {
      {"", QStringLiteral("请输入文件夹名称！")},
      {" \t ", QStringLiteral("请输入文件夹名称！")},
      {QStringLiteral("朋友"), {}},
      {QStringLiteral(" 同学 "), {}},
      {QString(64, QChar(0x5F20)), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    gui_testing::MessageBoxRecorder boxes;
    dialogs::GroupDialog dialog(false);
    dialog.show();
    Edit(dialog, "nameEdit")->setText(c.name);
    Button(dialog, "okButton")->click();
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes.Boxes().empty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(dialog.GetName(), Gbk(c.name));
      continue;
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, c.message);
    EXPECT_EQ(boxes.Boxes()[0].type, gui::MB_OK | gui::MB_ICONINFORMATION);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), Edit(dialog, "nameEdit"));
  }
}

TEST(GroupDialog, ModesSetCaptionButtonAndText)
{
  const struct {
    bool modify;
    QString caption, ok, text;
  } cases[] = {
      {false, QStringLiteral("添加地址组"), QStringLiteral("确定"), ""},
      {true, QStringLiteral("属性"), QStringLiteral("修改"), QStringLiteral("同学")},
  };
  for (const auto& c : cases) {
    dialogs::GroupDialog dialog(c.modify);
    // As with the contact dialog, a name preset in add mode is expected not to appear in the edit.
    dialog.SetName(Gbk(QStringLiteral("同学")));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), c.caption);
    EXPECT_EQ(Button(dialog, "okButton")->text(), c.ok);
    EXPECT_EQ(Edit(dialog, "nameEdit")->text(), c.text);
    if (!c.modify)
      gui_testing::SaveScreenshot(&dialog, "group_dialog");
  }
}

// Each test gets its own scratch folder and a store holding two groups and four contacts.
class FindDialog : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The folder must be set before Open, which is given the base name that ProgramFolder's
    // GroupFile() and ContactFile() use.
    store_.folder = folder_.Path();
    ASSERT_TRUE(store_.Open("rizivuza"));
    // AddGroup returns the group id that AddContact takes below.
    int friends = store_.AddGroup(Gbk(QStringLiteral("朋友")));
    int work = store_.AddGroup(Gbk(QStringLiteral("同事")));
    for (auto [group, name, number] : {std::tuple{friends, "Lily", "13900"},
                                       {friends, "Zhang", "13800"},
                                       {work, "Li Ming", "8001"},
                                       {work, "Wang", "139"}})
      ASSERT_GE(store_.AddContact(group, {name, number, "", ""}), 0);
  }
  // Joins the group, name and number columns of each row with '|', so whole result lists compare
  // in one step.
  QStringList Rows(QTableWidget* list)
  {
    QStringList rows;
    for (int row = 0; row < list->rowCount(); ++row)
      rows << list->item(row, 0)->text() + "|" + list->item(row, 1)->text() + "|" + list->item(row, 2)->text();
    return rows;
  }

  ProgramFolder folder_;
  ui::AddressBookStore store_;
};

TEST_F(FindDialog, FindsByNameByNumberOrBoth)
{
  // The expected texts keep their leading and trailing spaces, so an exact match includes them.
  const QString kEmpty = QStringLiteral("    请输入要查找的某些内容!  ");
  const QString kNone = QStringLiteral("    没有找到和查找条件相符合的用户!  ");
  const struct {
    QString name, number;
    QStringList rows;
    QString message;
  } cases[] = {
      {"", "", {}, kEmpty},
      {"Li", "", {QStringLiteral("朋友|Lily|13900"), QStringLiteral("同事|Li Ming|8001")}, {}},
      {"", "139", {QStringLiteral("朋友|Lily|13900"), QStringLiteral("同事|Wang|139")}, {}},
      {"Li", "139", {QStringLiteral("朋友|Lily|13900")}, {}},
      {"li", "", {}, kNone},  // case counts
      {"Nobody", "", {}, kNone},
  };
  // One dialog serves every case, so each search must replace the previous results.
  dialogs::FindContactDialog dialog;
  dialog.SetStore(&store_);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("查找"));
  auto* list = dialog.findChild<QTableWidget*>("resultList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QStringLiteral("地址组"));
  EXPECT_EQ(list->horizontalHeaderItem(1)->text(), QStringLiteral("姓名"));
  EXPECT_EQ(list->horizontalHeaderItem(2)->text(), QStringLiteral("电话号码"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString() + " / " + c.number.toStdString());
    gui_testing::MessageBoxRecorder boxes;
    list->setRowCount(1);  // stale rows go before each search
    Edit(dialog, "nameEdit")->setText(c.name);
    Edit(dialog, "numberEdit")->setText(c.number);
    Button(dialog, "searchButton")->click();
    EXPECT_EQ(Rows(list), c.rows);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes.Boxes().empty());
      continue;
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, c.message);
    EXPECT_EQ(boxes.Boxes()[0].caption, QStringLiteral("查找用户"));
    EXPECT_EQ(boxes.Boxes()[0].type, gui::MB_OK | gui::MB_ICONWARNING);
  }
  // Neither a warning box nor a search closes the find dialog.
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(FindDialog, ReturnSearchesAndCloseCloses)
{
  gui_testing::MessageBoxRecorder boxes;
  dialogs::FindContactDialog dialog;
  dialog.SetStore(&store_);
  dialog.show();
  QTest::keyClicks(Edit(dialog, "nameEdit"), "Zh");
  // Return in the name edit starts a search, as the search button does.
  QTest::keyClick(Edit(dialog, "nameEdit"), Qt::Key_Return);
  auto* list = dialog.findChild<QTableWidget*>("resultList");
  EXPECT_EQ(Rows(list), QStringList{QStringLiteral("朋友|Zhang|13800")});
  EXPECT_TRUE(dialog.isVisible());
  gui_testing::SaveScreenshot(&dialog, "find_contact_dialog");
  // The close button hides the dialog without raising any box.
  Button(dialog, "closeButton")->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(FindDialogWithoutStore, SearchesNothing)
{
  gui_testing::MessageBoxRecorder boxes;
  dialogs::FindContactDialog dialog;
  dialog.show();
  // Both edits are empty here, which with a store would raise the "nothing to find" warning;
  // without a store, no box appears at all.
  Button(dialog, "searchButton")->click();
  EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
