// The address-book window: groups and contacts of one AddressBookStore, edited and dialled.
#include "addressbook/address_book_dialog.h"

#include "addressbook/contact_dialog.h"
#include "addressbook/find_contact_dialog.h"
#include "addressbook/group_dialog.h"

#include "address_book_art.h"
#include "book_controls.h"
#include "book_text.h"

#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"
#include "gui/message_box.h"
#include "gui/window_frame.h"
#include "platform/program_folder.h"

#include <ptlib/plog.h>

#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace dialogs {
namespace {

// The base name the store opens in the program folder.
constexpr char kBaseName[] = "rizivuza";
constexpr int kDataRole = Qt::UserRole;  // group id of a tree item, contact id of a row
constexpr int kTreeItemHeight = 20;
constexpr int kSearchMaxBytes = 128;
constexpr int kToolButtonWidth = 57;
constexpr int kToolButtonHeight = 42;

// Template size of the window, before the toolbar is added above its controls.
constexpr int kTemplateWidth = 341;
constexpr int kTemplateHeight = 211;

// Gives every tree item the same height.
class ItemHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Keeps Qt's width but fixes every row at 20 pixels, whatever the font.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
  {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kTreeItemHeight);
    return size;
  }
};

// Pairs each button's object name with the member function its click calls.
struct ToolbarButton {
  const char* name;
  void (AddressBookDialog::*command)();
};

// The toolbar's buttons in order; button i shows toolbar image i.
const ToolbarButton kToolbarButtons[] = {
    {"addButton", &AddressBookDialog::OnAddMenu},      {"modifyButton", &AddressBookDialog::OnModify},
    {"deleteButton", &AddressBookDialog::OnDelete},    {"findButton", &AddressBookDialog::OnFind},
    {"dialButton", &AddressBookDialog::OnDialContact},
};

}  // namespace

AddressBookDialog::AddressBookDialog(QWidget* parent)
    : QDialog(parent, gui::FixedFrameFlags(gui::TitleButtons::kMinimiseClose, Qt::Window))
{
  // A window of its own with a taskbar button, minimisable, not resizable.
  setFont(gui::DialogFont());
  setWindowTitle(QStringLiteral("地址薄"));
  setWindowIcon(art::ContactIcon());
  // Controls are built before the store is opened, because LoadGroups fills groupTree_. An open
  // failure is only logged, and the tree is still loaded from whatever the store then reports.
  InitControls();
  // The folder must be set before Open, which is given only the base name.
  store_.folder = GetProgramFolder();
  if (!store_.Open(kBaseName))
    PLog::Write(PLogLevel::Warning, "address book: %s", store_.LastError().c_str());
  LoadGroups();
  activePane_ = kPaneTree;
}

AddressBookDialog::~AddressBookDialog() = default;

void AddressBookDialog::InitControls()
{
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setIconSize(QSize(50, 36));
  // Five buttons, one per kToolbarButtons entry and per ToolbarImage index 0..4.
  for (int i = 0; i < 5; ++i) {
    auto* button = new QToolButton(toolbar_);
    button->setObjectName(QString::fromLatin1(kToolbarButtons[i].name));
    button->setIcon(QIcon(art::ToolbarImage(i)));
    button->setIconSize(QSize(50, 36));
    button->setFixedSize(kToolButtonWidth, kToolButtonHeight);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);  // the focus stays in the tree, edit or list
    toolbar_->addWidget(button);
    auto command = kToolbarButtons[i].command;
    // The member pointer is captured by value and called on this, so each button runs its own
    // command.
    connect(button, &QToolButton::clicked, this, [this, command] { (this->*command)(); });
  }
  addMenu_ = new QMenu(this);
  addMenu_->setObjectName(QStringLiteral("addMenu"));
  QAction* addContact = addMenu_->addAction(QStringLiteral("添加联系人..."));
  addContact->setObjectName(QStringLiteral("addContactAction"));
  QAction* addGroup = addMenu_->addAction(QStringLiteral("添加地址组..."));
  addGroup->setObjectName(QStringLiteral("addGroupAction"));
  connect(addContact, &QAction::triggered, this, &AddressBookDialog::OnAddContact);
  connect(addGroup, &QAction::triggered, this, &AddressBookDialog::OnAddGroup);

  // Every control of the template sits below the toolbar; the window grows by its height.
  const gui::DialogBaseUnits units = gui::BaseUnitsOf(font());
  // The window is the template's pixel height plus the toolbar's. For a 44-pixel toolbar, the
  // fixed height is the converted template height + 44.
  const QRect client = gui::DialogRect(units, 0, 0, kTemplateWidth, kTemplateHeight);
  const int top = toolbar_->sizeHint().height();
  toolbar_->setGeometry(0, 0, client.width(), top);
  setFixedSize(client.width(), client.height() + top);
  // place converts template units to pixels, then shifts each control down by the toolbar height,
  // so template positions stay as designed.
  auto place = [&](QWidget* widget, int x, int y, int width, int height) {
    widget->setGeometry(gui::DialogRect(units, x, y, width, height).translated(0, top));
  };

  groupTree_ = new QTreeWidget(this);
  groupTree_->setObjectName(QStringLiteral("groupTree"));
  groupTree_->setHeaderHidden(true);
  groupTree_->setColumnCount(1);
  groupTree_->setRootIsDecorated(true);
  groupTree_->setSelectionMode(QAbstractItemView::SingleSelection);
  groupTree_->setIconSize(QSize(16, 16));
  groupTree_->setItemDelegate(new ItemHeightDelegate(groupTree_));
  // The tree draws lines between its items, as the classic style does.
  if (QStyle* lines = QStyleFactory::create(QStringLiteral("Windows"))) {
    // Parenting the created style to the tree frees it with the tree. When the style cannot be
    // created, the tree keeps the application style.
    lines->setParent(groupTree_);
    groupTree_->setStyle(lines);
  }
  book_controls::ShowSelectionWithoutFocus(groupTree_);
  place(groupTree_, 7, 8, 105, 195);

  auto* label = new QLabel(QStringLiteral("输入姓名:"), this);
  place(label, 119, 8, 37, 8);
  searchEdit_ = new QLineEdit(this);
  searchEdit_->setObjectName(QStringLiteral("searchEdit"));
  // Typed search text is held to kSearchMaxBytes.
  searchEdit_->setValidator(new gui::GbkLengthValidator(kSearchMaxBytes, searchEdit_));
  place(searchEdit_, 156, 8, 130, 12);

  contactList_ = new QTableWidget(this);
  contactList_->setObjectName(QStringLiteral("contactList"));
  place(contactList_, 120, 23, 215, 180);
  book_controls::SetUpReportList(contactList_, {QStringLiteral("姓名"), QStringLiteral("电话号码")});

  separator_ = new QFrame(this);
  separator_->setObjectName(QStringLiteral("separator"));
  separator_->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  // Placed in pixels, not template units, right under the toolbar and across the full width.
  separator_->setGeometry(0, top, client.width(), 2);

  // Only the new current item is used; the previous one the signal also passes is ignored.
  connect(groupTree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { OnGroupSelChanged(current); });
  connect(contactList_, &QTableWidget::itemSelectionChanged, this, &AddressBookDialog::OnListSelectionChanged);
  connect(searchEdit_, &QLineEdit::textChanged, this, &AddressBookDialog::OnSearchTextChange);
  // Both views are filtered only to see their focus-in events, which set activePane_.
  groupTree_->installEventFilter(this);
  contactList_->installEventFilter(this);
  groupTree_->setFocus();
}

void AddressBookDialog::LoadGroups()
{
  // Clearing deletes every item, root_ included, so a new root is made each time. Its data is -1,
  // which matches no group.
  groupTree_->clear();
  root_ = new QTreeWidgetItem(groupTree_, QStringList{QStringLiteral("地址薄")});
  root_->setIcon(0, art::BookImageList(art::kImageBook));
  root_->setData(0, kDataRole, -1);
  for (const ui::GroupNode& group : store_.Groups())
    AddGroupItem(group);
  root_->setExpanded(true);
  // The first group becomes current and its contacts are listed. With no groups, the list stays
  // empty and currentGroupId_ keeps its value.
  if (root_->childCount() > 0) {
    groupTree_->setCurrentItem(root_->child(0));
    ShowGroup(root_->child(0)->data(0, kDataRole).toInt());
  }
}

QTreeWidgetItem* AddressBookDialog::AddGroupItem(const ui::GroupNode& group)
{
  auto* item = new QTreeWidgetItem(root_, QStringList{gui::FromGbk(group.name)});
  item->setIcon(0, art::BookImageList(art::kImageGroup));
  item->setData(0, kDataRole, group.id);
  return item;
}

void AddressBookDialog::ShowGroup(int groupId)
{
  {
    // Signals are blocked while rows are cleared, so OnListSelectionChanged never runs for rows
    // being removed. selectionMark_ is reset just after.
    QSignalBlocker blocker(contactList_);
    contactList_->setRowCount(0);
  }
  selectionMark_ = -1;
  currentGroupId_ = groupId;
  // An id with no contact list, such as -1, leaves the list empty, while currentGroupId_ still
  // records it.
  if (const std::list<ui::ContactNode>* contacts = store_.GetGroupContacts(groupId))
    for (const ui::ContactNode& contact : *contacts)
      AppendContactRow(contact);
}

void AddressBookDialog::AppendContactRow(const ui::ContactNode& contact)
{
  int row = contactList_->rowCount();
  contactList_->insertRow(row);
  // Column 0 holds the icon and the contact id. Column 1 is created empty, so SetRowTexts can set
  // both cells.
  auto* name = new QTableWidgetItem(art::BookImageList(art::kImageContact), QString());
  name->setData(kDataRole, contact.id);
  contactList_->setItem(row, 0, name);
  contactList_->setItem(row, 1, new QTableWidgetItem());
  SetRowTexts(row, contact.fields);
}

void AddressBookDialog::SetRowTexts(int row, const ui::ContactFields& fields)
{
  contactList_->item(row, 0)->setText(gui::FromGbk(fields.name));
  contactList_->item(row, 1)->setText(gui::FromGbk(fields.number));
}

int AddressBookDialog::RowContactId(int row) const
{
  return contactList_->item(row, 0)->data(kDataRole).toInt();
}

void AddressBookDialog::RemoveRow(int row)
{
  {
    QSignalBlocker blocker(contactList_);
    contactList_->removeRow(row);
  }
  // Keeps the mark on the same contact. With the mark at 5, removing row 2 moves it to 4; removing
  // row 5 clears it to -1.
  if (selectionMark_ == row)
    selectionMark_ = -1;
  else if (selectionMark_ > row)
    --selectionMark_;
}

QTreeWidgetItem* AddressBookDialog::SelectedGroupItem() const
{
  QTreeWidgetItem* item = groupTree_->currentItem();
  // The root has no parent, so selecting it counts as no group.
  return item && item->parent() ? item : nullptr;
}

void AddressBookDialog::OnGroupSelChanged(QTreeWidgetItem* current)
{
  ShowGroup(current ? current->data(0, kDataRole).toInt() : -1);
}

void AddressBookDialog::OnListSelectionChanged()
{
  // Only a non-empty selection moves the mark. Clearing the selection keeps the last row, which
  // the dial command can still dial.
  QModelIndexList rows = contactList_->selectionModel()->selectedRows();
  if (!rows.isEmpty())
    selectionMark_ = rows.front().row();
}

bool AddressBookDialog::eventFilter(QObject* watched, QEvent* event)
{
  // Focus entering a view makes it the pane for modify and delete; every event still goes on to
  // the base filter.
  if (event->type() == QEvent::FocusIn) {
    if (watched == groupTree_)
      activePane_ = kPaneTree;
    if (watched == contactList_)
      activePane_ = kPaneList;
  }
  return QDialog::eventFilter(watched, event);
}

void AddressBookDialog::keyPressEvent(QKeyEvent* event)
{
  // The window is no dialog to confirm or cancel: Return and Escape do nothing.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void AddressBookDialog::closeEvent(QCloseEvent* event)
{
  // closed is emitted before the base handler hides the window.
  emit closed();
  QDialog::closeEvent(event);
}

void AddressBookDialog::OnAddMenu()
{
  // The menu opens at the toolbar's lower-left corner, mapped to screen coordinates.
  addMenu_->popup(toolbar_->mapToGlobal(QPoint(0, toolbar_->height())));
}

void AddressBookDialog::OnAddContact()
{
  // Only a group item can take a contact; with the root or nothing current, nothing happens.
  QTreeWidgetItem* item = SelectedGroupItem();
  if (!item)
    return;
  const int groupId = item->data(0, kDataRole).toInt();
  ContactDialog dialog(false, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  ui::ContactFields fields;
  fields.name = dialog.GetName();
  fields.number = dialog.GetNumber();
  // A negative id means the store refused the contact, and no row is added.
  const int id = store_.AddContact(groupId, fields);
  if (id < 0)
    return;
  // The row shows the texts as stored: the number without blanks, the name cut to its field.
  if (const ui::ContactNode* added = store_.FindContact(groupId, id))
    AppendContactRow(*added);
}

void AddressBookDialog::OnAddGroup()
{
  // The item current before the dialog opens is the one expanded afterwards.
  QTreeWidgetItem* selected = groupTree_->currentItem();
  GroupDialog dialog(false, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  const int id = store_.AddGroup(dialog.GetName());
  if (id < 0)
    return;
  // The new group is appended after the root's existing children.
  if (const ui::GroupNode* added = store_.FindGroup(id))
    AddGroupItem(*added);
  if (selected)
    selected->setExpanded(true);
}

void AddressBookDialog::OnModify()
{
  if (activePane_ == kPaneList)
    ModifyContactRow();
  else
    ModifyGroupItem();
}

void AddressBookDialog::ModifyContactRow()
{
  // Acts on the first selected row, within the group currentGroupId_ says the list shows.
  QModelIndexList rows = contactList_->selectionModel()->selectedRows();
  if (rows.isEmpty())
    return;
  const int row = rows.front().row();
  const int groupId = currentGroupId_;
  const int contactId = RowContactId(row);
  const ui::ContactNode* contact = store_.FindContact(groupId, contactId);
  if (!contact)
    return;
  ContactDialog dialog(true, this);
  dialog.SetName(contact->fields.name);
  dialog.SetNumber(contact->fields.number);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // The contact is looked up again after exec, whose event loop runs while the dialog is open,
  // instead of keeping the earlier pointer.
  contact = store_.FindContact(groupId, contactId);
  if (!contact)
    return;
  const std::string name = dialog.GetName();
  const std::string number = dialog.GetNumber();
  // Texts are compared as typed, blanks included; identical texts write nothing.
  if (name == contact->fields.name && number == contact->fields.number)
    return;
  ui::ContactFields fields = store_.GetContactFields(*contact);  // keeps note1 and note2
  fields.name = name;
  fields.number = number;
  if (!store_.ModifyContact(groupId, contactId, fields))
    return;
  // The row is updated only if it still holds this contact, and it shows the texts the store kept.
  if (row < contactList_->rowCount() && RowContactId(row) == contactId)
    SetRowTexts(row, store_.FindContact(groupId, contactId)->fields);
}

void AddressBookDialog::ModifyGroupItem()
{
  QTreeWidgetItem* item = groupTree_->currentItem();
  if (!item || item == root_)
    return;
  const int groupId = item->data(0, kDataRole).toInt();
  if (!store_.FindGroup(groupId))
    return;
  GroupDialog dialog(true, this);
  // The dialog starts from the item's text converted back to GBK.
  dialog.SetName(gui::ToGbk(item->text(0)));
  if (dialog.exec() != QDialog::Accepted)
    return;
  const ui::GroupNode* group = store_.FindGroup(groupId);
  const std::string name = dialog.GetName();
  if (!group || name == group->name)
    return;
  if (!store_.ModifyGroup(groupId, name))
    return;
  // The item shows the name as stored, not as typed.
  item->setText(0, gui::FromGbk(store_.FindGroup(groupId)->name));
}

void AddressBookDialog::OnDelete()
{
  if (activePane_ == kPaneList)
    DeleteContactRows();
  else
    DeleteGroupItem();
}

void AddressBookDialog::DeleteContactRows()
{
  QModelIndexList selected = contactList_->selectionModel()->selectedRows();
  if (selected.isEmpty())
    return;
  if (gui::ShowMessageBox(this, QStringLiteral("确实要删除所有选中的联系人信息吗？"), {},
                          gui::MB_YESNO | gui::MB_ICONQUESTION) != gui::IDYES)
    return;
  // Only rows whose contacts the store actually deleted are removed from the list.
  std::vector<int> deleted;
  for (const QModelIndex& index : selected)
    if (store_.DeleteContact(currentGroupId_, RowContactId(index.row())))
      deleted.push_back(index.row());
  // Rows are removed from the highest down, so no removal shifts a row still to go. For rows 1 and
  // 3, row 3 goes first; ascending order would remove row 1 and then hit the old row 4.
  std::sort(deleted.begin(), deleted.end(), std::greater<int>());
  for (int row : deleted)
    RemoveRow(row);
}

void AddressBookDialog::DeleteGroupItem()
{
  QTreeWidgetItem* item = groupTree_->currentItem();
  if (!item || item == root_)
    return;
  const int groupId = item->data(0, kDataRole).toInt();
  const ui::GroupNode* group = store_.FindGroup(groupId);
  if (!group)
    return;
  // Groups that still hold contacts are refused with an error notice.
  if (!group->contacts.empty()) {
    gui::ShowMessageBox(this, QStringLiteral("    不能删除不为空的地址组!   "), QStringLiteral("错误"), gui::MB_OK);
    return;
  }
  const QString question = QStringLiteral("确实要删除地址组“%1”吗？").arg(gui::FromGbk(group->name));
  if (gui::ShowMessageBox(this, question, {}, gui::MB_YESNO | gui::MB_ICONQUESTION) != gui::IDYES)
    return;
  if (!store_.DeleteGroup(groupId))
    return;
  // The tree moves its selection to a neighbour, whose group the list then shows.
  delete item;
  // Re-selecting the new current item makes its highlight visible.
  if (QTreeWidgetItem* current = groupTree_->currentItem())
    current->setSelected(true);
}

void AddressBookDialog::OnFind()
{
  FindContactDialog dialog(this);
  // The dialog gets a pointer to this window's store and lives only for this modal call.
  dialog.SetStore(&store_);
  dialog.exec();
}

void AddressBookDialog::OnDialContact()
{
  // A cleared mark (-1) or one past the last row dials nothing.
  if (selectionMark_ < 0 || selectionMark_ >= contactList_->rowCount())
    return;
  // The number is taken from the list's column 1, converted back to GBK and cut to kDialMaxBytes
  // (29).
  const std::string number =
      book_text::CutGbk(gui::ToGbk(contactList_->item(selectionMark_, 1)->text()), kDialMaxBytes);
  emit dialRequested(QByteArray::fromStdString(number));
}

void AddressBookDialog::OnSearchTextChange(const QString& text)
{
  // Emptying the edit leaves the tree and list as they are.
  if (text.isEmpty())
    return;
  // Searches by name only, with no number. A result count of 0 means no match, and nothing moves.
  if (store_.Search(gui::ToGbk(text), std::nullopt) == 0)
    return;
  const ui::SearchResult* first = store_.NextSearchResult();
  if (!first)
    return;
  root_->setExpanded(true);
  QTreeWidgetItem* groupItem = nullptr;
  // Only direct children of the root are searched for the result's group.
  for (int i = 0; i < root_->childCount() && !groupItem; ++i)
    if (root_->child(i)->data(0, kDataRole).toInt() == first->groupId)
      groupItem = root_->child(i);
  if (!groupItem)
    return;
  const int contactId = first->id;
  groupTree_->setCurrentItem(groupItem);
  // Called explicitly because setCurrentItem emits no change when the group's item is already
  // current, and the list must be rebuilt either way.
  ShowGroup(groupItem->data(0, kDataRole).toInt());
  for (int row = 0; row < contactList_->rowCount(); ++row) {
    if (RowContactId(row) != contactId)
      continue;
    // The mark is set as well, so the dial command dials the found contact.
    contactList_->selectRow(row);
    contactList_->scrollToItem(contactList_->item(row, 0));
    selectionMark_ = row;
    break;
  }
}

}  // namespace dialogs
