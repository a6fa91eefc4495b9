// Tests of the address-book window: what it stores, shows, refuses and dials.
#include "addressbook/address_book_dialog.h"
#include "addressbook/contact_dialog.h"
#include "addressbook/find_contact_dialog.h"
#include "addressbook/group_dialog.h"
#include "book_test_support.h"

#include "gui/dialog_layout.h"
#include "gui_testing/gui_testing.h"
#include "store/address_book_store.h"

#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QFocusEvent>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using namespace book_test;
using dialogs::AddressBookDialog;
using dialogs::ContactDialog;
using dialogs::GroupDialog;

// Each test gets its own ProgramFolder, and boxes_ records every message box and supplies its
// answer. window_ exists only after Open, so Tree, List, Search, Action and Press must not be used
// before it.
class AddressBookWindow : public ::testing::Test {
 protected:
  // Fills the folder's address book before the window opens it: groups with their contacts.
  struct Contact {
    QString name;
    QString number;
  };
  struct Group {
    QString name;
    std::vector<Contact> contacts;
  };
  // Opens a separate store on the folder and fills it. The store is destroyed when Prepare
  // returns, so the window later reads what it wrote. An ASSERT failure here returns only from
  // Prepare, not from the test.
  void Prepare(const std::vector<Group>& groups)
  {
    ui::AddressBookStore store;
    store.folder = folder_.Path();
    ASSERT_TRUE(store.Open("rizivuza"));
    for (const Group& group : groups) {
      int id = store.AddGroup(Gbk(group.name));
      ASSERT_GE(id, 0);
      for (const Contact& contact : group.contacts)
        ASSERT_GE(store.AddContact(id, {Gbk(contact.name), Gbk(contact.number), "", ""}), 0);
    }
  }

  AddressBookDialog& Open()
  {
    window_ = std::make_unique<AddressBookDialog>();
    // The signals are connected before show, so nothing the window emits is missed.
    QObject::connect(window_.get(), &AddressBookDialog::dialRequested,
                     [this](const QByteArray& number) { notices_.push_back("dial " + number.toStdString()); });
    QObject::connect(window_.get(), &AddressBookDialog::closed, [this] { notices_.push_back("closed"); });
    window_->show();
    return *window_;
  }

  QTreeWidget* Tree() { return window_->findChild<QTreeWidget*>("groupTree"); }
  QTableWidget* List() { return window_->findChild<QTableWidget*>("contactList"); }
  QLineEdit* Search() { return window_->findChild<QLineEdit*>("searchEdit"); }
  QAction* Action(const char* name) { return window_->findChild<QAction*>(name); }
  void Press(const char* button) { window_->findChild<QToolButton*>(button)->click(); }

  // The pane the modify and delete commands act on follows the focus.
  void FocusOn(QWidget* widget)
  {
    QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
    // sendEvent delivers the FocusIn synchronously, so ActivePane has already changed when the
    // next line runs.
    QApplication::sendEvent(widget, &event);
  }
  // The tree has one root, and group index i is its i-th child.
  void SelectGroup(int index) { Tree()->setCurrentItem(Tree()->topLevelItem(0)->child(index)); }
  QStringList GroupNames()
  {
    QStringList names;
    QTreeWidgetItem* root = Tree()->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
      names << root->child(i)->text(0);
    return names;
  }
  QStringList Rows()
  {
    QStringList rows;
    for (int row = 0; row < List()->rowCount(); ++row)
      rows << List()->item(row, 0)->text() + "|" + List()->item(row, 1)->text();
    return rows;
  }
  // What the window's signals told its owner since the last look: "dial <number>", "closed".
  std::vector<std::string> PanelNotices() { return std::exchange(notices_, {}); }

  ProgramFolder folder_;
  std::vector<std::string> notices_;
  gui_testing::MessageBoxRecorder boxes_;
  std::unique_ptr<AddressBookDialog> window_;
};

// A fresh folder gets both files written with only the 4-byte "VKDB" header. With no group
// selected, the add-contact action opens no dialog and writes no record.
TEST_F(AddressBookWindow, FreshFolderShowsOnlyTheRootAndWritesOnlyTheHeaders)
{
  AddressBookDialog& book = Open();
  EXPECT_EQ(book.windowTitle(), QStringLiteral("地址薄"));
  ASSERT_EQ(Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QStringLiteral("地址薄"));
  EXPECT_EQ(Tree()->topLevelItem(0)->childCount(), 0);
  EXPECT_EQ(List()->rowCount(), 0);
  EXPECT_EQ(List()->horizontalHeaderItem(0)->text(), QStringLiteral("姓名"));
  EXPECT_EQ(List()->horizontalHeaderItem(1)->text(), QStringLiteral("电话号码"));
  EXPECT_EQ(book.CurrentGroupId(), -1);
  EXPECT_EQ(book.ActivePane(), AddressBookDialog::kPaneTree);
  EXPECT_EQ(book.focusWidget(), Tree());
  EXPECT_EQ(ReadBytes(folder_.GroupFile()), "VKDB");
  EXPECT_EQ(ReadBytes(folder_.ContactFile()), "VKDB");
  // With no group selected, adding a contact opens nothing.
  ModalAnswer<ContactDialog> answer([](ContactDialog& d) { d.reject(); });
  Action("addContactAction")->trigger();
  EXPECT_FALSE(answer.Ran());
  EXPECT_EQ(ReadBytes(folder_.ContactFile()), "VKDB");
  gui_testing::SaveScreenshot(&book, "address_book_empty");
}

// The 20 characters of longName are 40 GBK bytes; the stored 30 bytes are its first 15 characters.
// The number " 13800 " is stored as "13800", and 15 digits is the longest number accepted. Each
// expected record is built from the row text, with ids counting from 0 in group 0.
TEST_F(AddressBookWindow, AddingAGroupAndContactsWritesTheExactRecordsAndShowsWhatIsStored)
{
  Open();
  {
    ModalAnswer<GroupDialog> answer([](GroupDialog& d) {
      EXPECT_EQ(d.windowTitle(), QStringLiteral("添加地址组"));
      FillAndConfirm(d, {{"nameEdit", QStringLiteral("朋友")}});
    });
    Action("addGroupAction")->trigger();
    ASSERT_TRUE(answer.Ran());
  }
  EXPECT_EQ(GroupNames(), QStringList{QStringLiteral("朋友")});
  EXPECT_EQ(ReadBytes(folder_.GroupFile()), "VKDB" + GroupRecord(0, Gbk(QStringLiteral("朋友"))));

  SelectGroup(0);
  EXPECT_EQ(window_->CurrentGroupId(), 0);
  // The number is stored without its blanks; a 40-byte name keeps its first 30 bytes.
  const QString longName = QString(20, QChar(0x5F20));  // 张 x 20
  const struct {
    QString name, number, row;
  } added[] = {
      {QStringLiteral("Li Lei"), QStringLiteral(" 13800 "), QStringLiteral("Li Lei|13800")},
      {longName, QStringLiteral("123456789012345"), longName.left(15) + QStringLiteral("|123456789012345")},
  };
  std::string expected = "VKDB";
  int id = 0;
  for (const auto& contact : added) {
    ModalAnswer<ContactDialog> answer([&](ContactDialog& d) {
      EXPECT_EQ(d.windowTitle(), QStringLiteral("添加联系人"));
      FillAndConfirm(d, {{"nameEdit", contact.name}, {"numberEdit", contact.number}});
    });
    Action("addContactAction")->trigger();
    ASSERT_TRUE(answer.Ran());
    EXPECT_EQ(Rows().back(), contact.row);
    expected += ContactRecord(id++, 0, Gbk(contact.row.section('|', 0, 0)), Gbk(contact.row.section('|', 1)));
  }
  EXPECT_EQ(ReadBytes(folder_.ContactFile()), expected);
  EXPECT_TRUE(boxes_.Boxes().empty());
  gui_testing::SaveScreenshot(window_.get(), "address_book");
}

TEST_F(AddressBookWindow, DuplicatesAreRefusedSilentlyAndWriteNothing)
{
  // Group "x" already holds "Wang", so adding that group name again, or that contact name with
  // another number, must change neither the view nor either file.
  Prepare({{QStringLiteral("x"), {{QStringLiteral("Wang"), QStringLiteral("1")}}}});
  Open();
  const std::string groups = ReadBytes(folder_.GroupFile());
  const std::string contacts = ReadBytes(folder_.ContactFile());
  {
    ModalAnswer<GroupDialog> answer([](GroupDialog& d) { FillAndConfirm(d, {{"nameEdit", QStringLiteral("x")}}); });
    Action("addGroupAction")->trigger();
    ASSERT_TRUE(answer.Ran());
  }
  {
    ModalAnswer<ContactDialog> answer([](ContactDialog& d) {
      FillAndConfirm(d, {{"nameEdit", QStringLiteral("Wang")}, {"numberEdit", QStringLiteral("2")}});
    });
    Action("addContactAction")->trigger();
    ASSERT_TRUE(answer.Ran());
  }
  EXPECT_EQ(GroupNames(), QStringList{QStringLiteral("x")});
  EXPECT_EQ(Rows(), QStringList{QStringLiteral("Wang|1")});
  EXPECT_EQ(ReadBytes(folder_.GroupFile()), groups);
  EXPECT_EQ(ReadBytes(folder_.ContactFile()), contacts);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(AddressBookWindow, OpeningShowsTheFirstGroupAndContactsInNameOrder)
{
  // The contacts are added in the order b, A, a, but the list must show them as A, a, b. The
  // second group is empty, so selecting it empties the list.
  Prepare({{QStringLiteral("同事"),
            {{QStringLiteral("b"), QStringLiteral("3")},
             {QStringLiteral("A"), QStringLiteral("1")},
             {QStringLiteral("a"), QStringLiteral("2")}}},
           {QStringLiteral("家人"), {}}});
  AddressBookDialog& book = Open();
  EXPECT_EQ(GroupNames(), (QStringList{QStringLiteral("同事"), QStringLiteral("家人")}));
  EXPECT_TRUE(Tree()->topLevelItem(0)->isExpanded());
  EXPECT_EQ(Tree()->currentItem()->text(0), QStringLiteral("同事"));
  EXPECT_EQ(book.CurrentGroupId(), 0);
  EXPECT_EQ(Rows(), (QStringList{"A|1", "a|2", "b|3"}));
  SelectGroup(1);
  EXPECT_EQ(book.CurrentGroupId(), 1);
  EXPECT_TRUE(Rows().isEmpty());
}

TEST_F(AddressBookWindow, ControlsSitAtTheirTemplatePlacesBelowTheToolbar)
{
  AddressBookDialog& book = Open();
  const gui::DialogBaseUnits units = gui::BaseUnitsOf(book.font());
  auto* toolbar = book.findChild<QWidget*>("toolbar");
  const int top = toolbar->height();
  EXPECT_EQ(toolbar->pos(), QPoint(0, 0));
  // The window is the template size plus the toolbar's height, and every template control is
  // shifted down by that same height.
  EXPECT_EQ(book.size(), gui::DialogRect(units, 0, 0, 341, 211).size() + QSize(0, top));
  const struct {
    const char* name;
    int x, y, width, height;
  } controls[] = {
      {"groupTree", 7, 8, 105, 195},
      {"searchEdit", 156, 8, 130, 12},
      {"contactList", 120, 23, 215, 180},
  };
  for (const auto& c : controls) {
    auto* widget = book.findChild<QWidget*>(c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->geometry(), gui::DialogRect(units, c.x, c.y, c.width, c.height).translated(0, top)) << c.name;
  }
  const char* buttons[] = {"addButton", "modifyButton", "deleteButton", "findButton", "dialButton"};
  int left = -1;
  for (const char* name : buttons) {
    auto* button = book.findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    // The toolbar buttons use fixed pixel sizes, not dialog units, and their x positions must
    // increase in the order listed.
    EXPECT_EQ(button->size(), QSize(57, 42)) << name;
    EXPECT_EQ(button->iconSize(), QSize(50, 36)) << name;
    EXPECT_GT(button->x(), left) << name;
    left = button->x();
  }
  EXPECT_EQ(List()->columnWidth(0), List()->columnWidth(1));
}

TEST_F(AddressBookWindow, AnAddedRowStaysLastUntilTheGroupIsShownAgain)
{
  // The new contact "a" is appended after "b". Only showing the group again sorts it first.
  Prepare({{QStringLiteral("g"), {{QStringLiteral("b"), QStringLiteral("2")}}}, {QStringLiteral("h"), {}}});
  AddressBookDialog& book = Open();
  ModalAnswer<ContactDialog> answer([](ContactDialog& d) {
    FillAndConfirm(d, {{"nameEdit", QStringLiteral("a")}, {"numberEdit", QStringLiteral("1")}});
  });
  Action("addContactAction")->trigger();
  ASSERT_TRUE(answer.Ran());
  EXPECT_EQ(Rows(), (QStringList{"b|2", "a|1"}));
  SelectGroup(1);
  SelectGroup(0);
  EXPECT_EQ(Rows(), (QStringList{"a|1", "b|2"}));
  EXPECT_EQ(book.CurrentGroupId(), 0);
}

TEST_F(AddressBookWindow, TheAddButtonPopsUpTheAddMenuUnderTheToolbar)
{
  Open();
  auto* menu = window_->findChild<QMenu*>("addMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->isVisible());
  Press("addButton");
  EXPECT_TRUE(menu->isVisible());
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("添加联系人..."));
  EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("添加地址组..."));
  auto* toolbar = window_->findChild<QWidget*>("toolbar");
  // The menu's top-left corner sits at the toolbar's bottom-left corner in screen coordinates. It
  // is hidden at the end so the popup does not outlive the test.
  EXPECT_EQ(menu->pos(), toolbar->mapToGlobal(QPoint(0, toolbar->height())));
  gui_testing::SaveScreenshot(menu, "address_book_add_menu");
  menu->hide();
}

TEST_F(AddressBookWindow, AnUnreadableBookShowsTheRootAndAddsNothing)
{
  // A group file whose header is not "VKDB" leaves the tree with only its root. A later add stores
  // nothing and shows no error box.
  WriteBytes(folder_.GroupFile(), "XXXX");
  Open();
  EXPECT_EQ(Tree()->topLevelItem(0)->childCount(), 0);
  ModalAnswer<GroupDialog> answer([](GroupDialog& d) { FillAndConfirm(d, {{"nameEdit", QStringLiteral("g")}}); });
  Action("addGroupAction")->trigger();
  ASSERT_TRUE(answer.Ran());
  EXPECT_EQ(Tree()->topLevelItem(0)->childCount(), 0);
  EXPECT_EQ(ReadBytes(folder_.GroupFile()), "XXXX");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(AddressBookWindow, DeletingAContactAsksFirst)
{
  Prepare({{QStringLiteral("g"),
            {{QStringLiteral("Ann"), QStringLiteral("1")}, {QStringLiteral("Bob"), QStringLiteral("2")}}}});
  AddressBookDialog& book = Open();
  FocusOn(List());
  ASSERT_EQ(book.ActivePane(), AddressBookDialog::kPaneList);
  const std::string before = ReadBytes(folder_.ContactFile());
  // Offset of the first byte of the second contact record, past the 4-byte header and one full
  // record. Deleting Bob clears only this byte.
  const size_t bobFlag = 4 + ui::AddressBookStore::kContactRecordSize;

  Press("deleteButton");  // no row selected: no question
  EXPECT_TRUE(boxes_.Boxes().empty());

  List()->selectRow(1);
  boxes_.Answer(gui::IDNO);
  Press("deleteButton");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, QStringLiteral("确实要删除所有选中的联系人信息吗？"));
  EXPECT_EQ(boxes_.Boxes()[0].caption, QString());
  EXPECT_EQ(boxes_.Boxes()[0].type, gui::MB_YESNO | gui::MB_ICONQUESTION);
  EXPECT_EQ(ReadBytes(folder_.ContactFile()), before);
  EXPECT_EQ(Rows().size(), 2);

  Press("deleteButton");  // answered Yes
  std::string after = before;
  after[bobFlag] = '\0';
  EXPECT_EQ(ReadBytes(folder_.ContactFile()), after);
  EXPECT_EQ(Rows(), QStringList{"Ann|1"});
  // After deletion no row is selected, so dialling emits nothing.
  Press("dialButton");  // the dialled row is gone
  EXPECT_TRUE(PanelNotices().empty());
}

TEST_F(AddressBookWindow, DeletingAGroupRefusesANonEmptyOneAndAsksWithTheName)
{
  // Both neighbours of the empty group hold one contact each, so the final row count holds
  // whichever neighbour gets the selection.
  Prepare({{QStringLiteral("满组"), {{QStringLiteral("Ann"), QStringLiteral("1")}}},
           {QStringLiteral("空组"), {}},
           {QStringLiteral("last"), {{QStringLiteral("Zed"), QStringLiteral("9")}}}});
  AddressBookDialog& book = Open();
  FocusOn(Tree());
  const std::string before = ReadBytes(folder_.GroupFile());

  Tree()->setCurrentItem(Tree()->topLevelItem(0));  // the root: nothing happens
  Press("deleteButton");
  EXPECT_TRUE(boxes_.Boxes().empty());

  SelectGroup(0);
  Press("deleteButton");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, QStringLiteral("    不能删除不为空的地址组!   "));
  EXPECT_EQ(boxes_.Boxes()[0].caption, QStringLiteral("错误"));
  EXPECT_EQ(boxes_.Boxes()[0].type, gui::MB_OK);
  EXPECT_EQ(ReadBytes(folder_.GroupFile()), before);
  EXPECT_EQ(GroupNames().size(), 3);

  boxes_.Clear();
  SelectGroup(1);
  boxes_.Answer(gui::IDNO);
  Press("deleteButton");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, QStringLiteral("确实要删除地址组“空组”吗？"));
  EXPECT_EQ(boxes_.Boxes()[0].type, gui::MB_YESNO | gui::MB_ICONQUESTION);
  EXPECT_EQ(ReadBytes(folder_.GroupFile()), before);

  Press("deleteButton");  // answered Yes
  std::string after = before;
  // Deleting the second group clears only the first byte of its record, just after the header and
  // one group record.
  after[4 + ui::AddressBookStore::kGroupRecordSize] = '\0';
  EXPECT_EQ(ReadBytes(folder_.GroupFile()), after);
  EXPECT_EQ(GroupNames(), (QStringList{QStringLiteral("满组"), QStringLiteral("last")}));
  // The selection moved to a neighbour, whose contacts the list shows.
  ASSERT_NE(Tree()->currentItem(), nullptr);
  EXPECT_TRUE(Tree()->currentItem()->isSelected());
  // The tree item keeps its group id in Qt::UserRole, and the window's current id must follow the
  // new selection.
  EXPECT_EQ(book.CurrentGroupId(), Tree()->currentItem()->data(0, Qt::UserRole).toInt());
  EXPECT_EQ(Rows().size(), 1);
}

TEST_F(AddressBookWindow, ModifyingAContactKeepsItsNotesAndShowsTheStoredTexts)
{
  {
    // The store is filled directly so the contact has both notes. The dialog cannot set notes, so
    // the rewritten record must still carry them.
    ui::AddressBookStore store;
    store.folder = folder_.Path();
    ASSERT_TRUE(store.Open("rizivuza"));
    ASSERT_EQ(store.AddGroup("g"), 0);
    ASSERT_EQ(store.AddContact(0, {"Ann", "111", "note one", "note two"}), 0);
  }
  AddressBookDialog& book = Open();
  FocusOn(List());
  List()->selectRow(0);
  ModalAnswer<ContactDialog> answer([](ContactDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("修改联系人信息"));
    EXPECT_EQ(Button(d, "okButton")->text(), QStringLiteral("修改"));
    EXPECT_EQ(Edit(d, "nameEdit")->text(), QStringLiteral("Ann"));
    EXPECT_EQ(Edit(d, "numberEdit")->text(), QStringLiteral("111"));
    gui_testing::SaveScreenshot(&d, "contact_dialog_modify");
    FillAndConfirm(d, {{"nameEdit", QStringLiteral("安妮")}, {"numberEdit", QStringLiteral(" 222 ")}});
  });
  Press("modifyButton");
  ASSERT_TRUE(answer.Ran());
  EXPECT_EQ(Rows(), QStringList{QStringLiteral("安妮|222")});
  EXPECT_EQ(ReadBytes(folder_.ContactFile()),
            "VKDB" + ContactRecord(0, 0, Gbk(QStringLiteral("安妮")), "222", "note one", "note two"));
  EXPECT_EQ(book.CurrentGroupId(), 0);
}

TEST_F(AddressBookWindow, ModifyingAGroupRenamesItsItem)
{
  Prepare({{QStringLiteral("旧名"), {}}});
  Open();
  FocusOn(Tree());
  ModalAnswer<GroupDialog> answer([](GroupDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("属性"));
    EXPECT_EQ(Button(d, "okButton")->text(), QStringLiteral("修改"));
    EXPECT_EQ(Edit(d, "nameEdit")->text(), QStringLiteral("旧名"));
    FillAndConfirm(d, {{"nameEdit", QStringLiteral("新名")}});
  });
  Press("modifyButton");
  ASSERT_TRUE(answer.Ran());
  EXPECT_EQ(GroupNames(), QStringList{QStringLiteral("新名")});
  EXPECT_EQ(ReadBytes(folder_.GroupFile()), "VKDB" + GroupRecord(0, Gbk(QStringLiteral("新名"))));
}

TEST_F(AddressBookWindow, TypingANameSelectsItsGroupAndRowAndDialSendsItsNumber)
{
  Prepare({{QStringLiteral("A"), {{QStringLiteral("Zhang"), QStringLiteral("100")}}},
           {QStringLiteral("B"),
            {{QStringLiteral("Wang"), QStringLiteral("200")},
             {QStringLiteral("Lily"), QStringLiteral("301")},
             {QStringLiteral("Li Ming"), QStringLiteral("302")}}}});
  AddressBookDialog& book = Open();
  EXPECT_EQ(book.CurrentGroupId(), 0);
  Press("dialButton");  // no row selected yet
  EXPECT_TRUE(PanelNotices().empty());

  // keyClicks types "L" and then "i". Group B's rows are in name order, and "Li Ming" sorts before
  // "Lily" because the space byte is below 'l'. The row selected is "Li Ming", in the other group,
  // so the tree switches to B.
  QTest::keyClicks(Search(), "Li");
  EXPECT_EQ(Tree()->currentItem()->text(0), QStringLiteral("B"));
  EXPECT_EQ(book.CurrentGroupId(), 1);
  auto selected = List()->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(List()->item(selected[0].row(), 0)->text(), QStringLiteral("Li Ming"));

  Press("dialButton");
  EXPECT_EQ(PanelNotices(), std::vector<std::string>{"dial 302"});
  // Dialling only signals the owner; the window stays open.
  EXPECT_TRUE(book.isVisible());

  QTest::keyClicks(Search(), "x");  // "Lix" matches nothing: the selection stays
  EXPECT_EQ(book.CurrentGroupId(), 1);
  EXPECT_EQ(List()->selectionModel()->selectedRows().size(), 1);
}

TEST_F(AddressBookWindow, EachDialRequestCarriesTheNumberOfTheRowLastSelected)
{
  Prepare({{QStringLiteral("g"),
            {{QStringLiteral("Ann"), QStringLiteral("111")}, {QStringLiteral("Bob"), QStringLiteral("222")}}}});
  Open();
  // Clicking the number cell selects the whole row, because the list selects rows.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(0, 1)).center());
  Press("dialButton");
  List()->selectRow(1);
  Press("dialButton");
  List()->clearSelection();  // the row last selected stays the one dialled
  Press("dialButton");
  EXPECT_EQ(PanelNotices(), (std::vector<std::string>{"dial 111", "dial 222", "dial 222"}));
}

TEST_F(AddressBookWindow, ReturnAndEscapeDoNothingAndTheCloseBoxSignalsOnce)
{
  Prepare({{QStringLiteral("g"), {{QStringLiteral("Ann"), QStringLiteral("1")}}}});
  AddressBookDialog& book = Open();
  List()->selectRow(0);
  // Return, Enter and Escape are sent to the window and to each of its three panes. None may open
  // a dialog, close the window, dial or show a box.
  for (QWidget* target : {static_cast<QWidget*>(&book), static_cast<QWidget*>(Search()), static_cast<QWidget*>(Tree()),
                          static_cast<QWidget*>(List())}) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      ModalAnswer<QDialog> anyDialog([](QDialog& d) { d.reject(); });
      QTest::keyClick(target, key);
      EXPECT_FALSE(anyDialog.Ran()) << target->objectName().toStdString() << " " << key;
      EXPECT_TRUE(book.isVisible()) << target->objectName().toStdString() << " " << key;
    }
  }
  EXPECT_TRUE(PanelNotices().empty());
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(Rows(), QStringList{"Ann|1"});

  // Only the close box ends the window, and it emits closed exactly once.
  EXPECT_TRUE(book.close());
  EXPECT_FALSE(book.isVisible());
  EXPECT_EQ(PanelNotices(), std::vector<std::string>{"closed"});
}

TEST_F(AddressBookWindow, TheActivePaneFollowsTheFocus)
{
  AddressBookDialog& book = Open();
  EXPECT_EQ(book.ActivePane(), AddressBookDialog::kPaneTree);
  FocusOn(List());
  EXPECT_EQ(book.ActivePane(), AddressBookDialog::kPaneList);
  // Focus in the search edit counts as the list pane, so modify and delete still act on contacts.
  FocusOn(Search());
  EXPECT_EQ(book.ActivePane(), AddressBookDialog::kPaneList);
  FocusOn(Tree());
  EXPECT_EQ(book.ActivePane(), AddressBookDialog::kPaneTree);
}

TEST_F(AddressBookWindow, TheFindButtonOpensTheFindDialogOverTheWindowsStore)
{
  Prepare({{QStringLiteral("g"), {{QStringLiteral("Ann"), QStringLiteral("123")}}}});
  Open();
  ModalAnswer<dialogs::FindContactDialog> answer([](dialogs::FindContactDialog& d) {
    // "12" is part of Ann's number "123", so the find dialog, working over the window's store,
    // must list exactly her, with her name in column 1.
    Edit(d, "numberEdit")->setText("12");
    Button(d, "searchButton")->click();
    auto* list = d.findChild<QTableWidget*>("resultList");
    EXPECT_EQ(list->rowCount(), 1);
    if (list->rowCount() == 1) {
      EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("Ann"));
    }
    Button(d, "closeButton")->click();
  });
  Press("findButton");
  EXPECT_TRUE(answer.Ran());
}

}  // namespace
