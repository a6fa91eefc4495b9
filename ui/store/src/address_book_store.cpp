// The user's address book: contacts in named groups, kept in two files of fixed-size records.
#include "store/address_book_store.h"

#include <algorithm>
#include <cstdio>

#include "record_file.h"
#include "store_text.h"

namespace ui {
namespace {

using detail::CutField;
using detail::ParseDecimalField;
using detail::ReadField;
using detail::TrimBlanks;

// Field offsets of the two record layouts.
constexpr size_t kGroupIdAt = 1;
// Offsets in the fixed-size records, where byte 0 of each record is a flag: 1 for a live record
// and 0 for a deleted one. Each id field spans the 8 bytes up to the next offset (1 to 9, and 9 to
// 17).
constexpr size_t kGroupNameAt = 9;
constexpr size_t kContactIdAt = 1;
constexpr size_t kContactGroupAt = 9;
constexpr size_t kContactNameAt = 17;
constexpr size_t kContactNumberAt = 47;
constexpr size_t kContactNote1At = 62;
constexpr size_t kContactNote2At = 77;

// The largest id whose decimal text fits its 8-byte field.
constexpr int32_t kMaxId = 99999999;

// Copies the text, as CutField gives it for this width, over the start of the field. The rest of
// the field keeps the zero bytes the record was built with, so a shorter text leaves the field
// zero-padded.
void PutText(std::string& record, size_t at, size_t width, std::string_view text)
{
  std::string_view cut = CutField(text, width);
  record.replace(at, cut.size(), cut);
}

// Writes the id as plain decimal text: 1234 becomes the four bytes "1234", followed by the field's
// zero bytes. Ids up to kMaxId take at most 8 digits, so none of them is cut.
void PutId(std::string& record, size_t at, int32_t id)
{
  char text[16];
  int n = std::snprintf(text, sizeof text, "%d", id);
  PutText(record, at, AddressBookStore::kIdWidth, std::string_view(text, static_cast<size_t>(n)));
}

// Builds a whole live group record (flag 1, id, name) with every other byte zero.
std::string GroupRecord(int32_t id, std::string_view name)
{
  std::string record(AddressBookStore::kGroupRecordSize, '\0');
  record[0] = 1;
  PutId(record, kGroupIdAt, id);
  PutText(record, kGroupNameAt, AddressBookStore::kNameWidth, name);
  return record;
}

// Builds a whole live contact record. The fields are expected in stored form, as StoredFields
// makes them, so that the record on disk and the node in memory hold the same texts.
std::string ContactRecord(int32_t id, int32_t groupId, const ContactFields& fields)
{
  std::string record(AddressBookStore::kContactRecordSize, '\0');
  record[0] = 1;
  PutId(record, kContactIdAt, id);
  PutId(record, kContactGroupAt, groupId);
  PutText(record, kContactNameAt, AddressBookStore::kNameWidth, fields.name);
  PutText(record, kContactNumberAt, AddressBookStore::kNumberWidth, fields.number);
  PutText(record, kContactNote1At, AddressBookStore::kNote1Width, fields.note1);
  PutText(record, kContactNote2At, AddressBookStore::kNote2Width, fields.note2);
  return record;
}

// The fields as the files keep them: texts cut to their widths, the number without surrounding
// blanks.
ContactFields StoredFields(const ContactFields& fields)
{
  ContactFields stored;
  stored.name = CutField(fields.name, AddressBookStore::kNameWidth);
  stored.number = CutField(TrimBlanks(fields.number), AddressBookStore::kNumberWidth);
  stored.note1 = CutField(fields.note1, AddressBookStore::kNote1Width);
  stored.note2 = CutField(fields.note2, AddressBookStore::kNote2Width);
  return stored;
}

// Gives the text of one field of a record read from disk; the record is cut to the field's bytes
// before ReadField sees it.
std::string_view Field(const std::string& record, size_t at, size_t width)
{
  return ReadField(std::string_view(record).substr(at, width));
}

// An absent pattern matches every text. A present one must occur as a byte-exact substring, so
// case counts and an empty pattern matches every text too.
bool Contains(const std::string& text, std::optional<std::string_view> pattern)
{
  return !pattern || text.find(*pattern) != std::string::npos;
}

}  // namespace

AddressBookStore::AddressBookStore() = default;

// Close releases both files, so a store destroyed while open needs no extra call from its owner.
AddressBookStore::~AddressBookStore()
{
  Close();
}

bool AddressBookStore::IsOpen() const
{
  return groupFile_ && contactFile_;
}

// Opens folder + baseName + ".gdb" for groups and + ".idb" for contacts, then loads both. The
// members are set only once both files have opened, so a failed open leaves the store closed. A
// failed load closes it again, and lastError_ keeps the reason for the caller.
bool AddressBookStore::Open(std::string_view baseName)
{
  lastError_.clear();
  if (baseName.empty() || IsOpen()) {
    lastError_ = baseName.empty() ? "no base name" : "already open";
    return false;
  }
  std::string base(baseName);
  auto groupFile = std::make_unique<detail::RecordFile>();
  auto contactFile = std::make_unique<detail::RecordFile>();
  std::string groupPath = folder + base + ".gdb";
  std::string contactPath = folder + base + ".idb";
  if (!groupFile->Open(groupPath, &lastError_) || !contactFile->Open(contactPath, &lastError_))
    return false;  // both files close as the owners go out of scope
  groupFile_ = std::move(groupFile);
  contactFile_ = std::move(contactFile);
  groupPath_ = groupPath;
  contactPath_ = contactPath;
  if (!Load()) {
    Close();
    return false;
  }
  return true;
}

// Drops both files, the groups and the search results. lastError_ is kept, so the reason for a
// failed Open can still be read afterwards.
void AddressBookStore::Close()
{
  groupFile_.reset();
  contactFile_.reset();
  groups_.clear();
  nextGroupId_ = 0;
  results_.clear();
  resultCursor_ = 0;
}

// Rebuilds the groups from the files, skipping records whose flag byte is 0. nextGroupId_ ends one
// past the largest group id read (ids 3 and 7 give 8), and each group's nextContactId ends one
// past its largest contact id. When no live group exists, the contact file is not read at all.
bool AddressBookStore::Load()
{
  groups_.clear();
  nextGroupId_ = 0;
  auto groupRecords = groupFile_->ReadAll(kGroupRecordSize);
  if (!groupRecords) {
    lastError_ = groupPath_ + ": cannot read";
    return false;
  }
  for (const auto& record : *groupRecords) {
    if (record.bytes[0] == 0)
      continue;
    GroupNode group;
    group.id = ParseDecimalField(Field(record.bytes, kGroupIdAt, kIdWidth));
    group.name = Field(record.bytes, kGroupNameAt, kNameWidth);
    group.recordOffset = record.offset;
    nextGroupId_ = std::max(nextGroupId_, group.id + 1);
    groups_.push_back(std::move(group));
  }
  if (groups_.empty())
    return true;

  auto contactRecords = contactFile_->ReadAll(kContactRecordSize);
  if (!contactRecords) {
    lastError_ = contactPath_ + ": cannot read";
    return false;
  }
  for (const auto& record : *contactRecords) {
    if (record.bytes[0] == 0)
      continue;
    ContactNode contact;
    contact.id = ParseDecimalField(Field(record.bytes, kContactIdAt, kIdWidth));
    contact.groupId = ParseDecimalField(Field(record.bytes, kContactGroupAt, kIdWidth));
    contact.fields.name = Field(record.bytes, kContactNameAt, kNameWidth);
    contact.fields.number = Field(record.bytes, kContactNumberAt, kNumberWidth);
    contact.fields.note1 = Field(record.bytes, kContactNote1At, kNote1Width);
    contact.fields.note2 = Field(record.bytes, kContactNote2At, kNote2Width);
    contact.recordOffset = record.offset;
    // Contacts are matched against the groups read above, so the group records must be loaded
    // before this loop runs.
    GroupNode* group = FindGroupNode(contact.groupId);
    if (!group)
      continue;  // a contact of no known group stays in the file untouched
    group->nextContactId = std::max(group->nextContactId, contact.id + 1);
    // Passing true keeps contacts with equal names in the order they lie in the file.
    InsertByName(group->contacts, std::move(contact), true);
  }
  return true;
}

// Walks the whole list, comparing names byte by byte with std::string::compare. Example: inserting
// "Bea" into Ann, Bob puts it between them. Inserting "Bob" goes after the existing Bob when
// loading and before it when adding.
void AddressBookStore::InsertByName(std::list<ContactNode>& contacts, ContactNode node, bool afterEqual)
{
  // After the last contact whose name sorts before the new one (or equals it, when loading, so
  // that equal names keep their file order); at the front when there is none.
  auto position = contacts.begin();
  for (auto it = contacts.begin(); it != contacts.end(); ++it) {
    int order = it->fields.name.compare(node.fields.name);
    if (order < 0 || (afterEqual && order == 0))
      position = std::next(it);
  }
  contacts.insert(position, std::move(node));
}

GroupNode* AddressBookStore::FindGroupNode(int groupId)
{
  for (auto& group : groups_)
    if (group.id == groupId)
      return &group;
  return nullptr;
}

// Shares the lookup of FindGroupNode and hands the result back as const.
const GroupNode* AddressBookStore::FindGroup(int groupId) const
{
  return const_cast<AddressBookStore*>(this)->FindGroupNode(groupId);
}

// Returns nullptr when either the group or the contact is unknown. The pointer stays valid until
// that contact is deleted, or the store is loaded again or closed.
const ContactNode* AddressBookStore::FindContact(int groupId, int contactId) const
{
  const GroupNode* group = FindGroup(groupId);
  if (!group)
    return nullptr;
  for (const auto& contact : group->contacts)
    if (contact.id == contactId)
      return &contact;
  return nullptr;
}

const std::list<ContactNode>* AddressBookStore::GetGroupContacts(int groupId) const
{
  const GroupNode* group = FindGroup(groupId);
  return group ? &group->contacts : nullptr;
}

// Returns the new group's id, or -1 when the store is closed, another group has the same name
// after cutting to kNameWidth, no id is left, or the write fails. Only the last two cases set
// lastError_. The id is taken before the write, so a failed write still uses it up.
int AddressBookStore::AddGroup(std::string_view name)
{
  lastError_.clear();
  if (!IsOpen())
    return -1;
  std::string cut(CutField(name, kNameWidth));
  for (const auto& group : groups_)
    if (group.name == cut)
      return -1;
  if (nextGroupId_ > kMaxId) {
    lastError_ = "no group id left";
    return -1;
  }
  int32_t id = nextGroupId_++;
  std::string record = GroupRecord(id, cut);
  // The first group of an empty list goes to the first slot, which holds at most a deleted
  // record; another store may have filled it meanwhile, in which case the record is appended.
  std::optional<int64_t> offset =
      groups_.empty() ? groupFile_->WriteFirstSlotOrAppend(record) : groupFile_->Append(record);
  if (!offset) {
    lastError_ = groupPath_ + ": write failed";
    return -1;
  }
  GroupNode group;
  group.id = id;
  group.name = cut;
  group.recordOffset = *offset;
  groups_.push_back(std::move(group));
  return id;
}

// The whole record is rewritten in place with the same id and the new name. Memory changes only
// after the file write succeeds, so a failed write leaves both file and memory as they were.
bool AddressBookStore::ModifyGroup(int groupId, std::string_view name)
{
  lastError_.clear();
  GroupNode* group = IsOpen() ? FindGroupNode(groupId) : nullptr;
  if (!group)
    return false;
  std::string cut(CutField(name, kNameWidth));
  if (!groupFile_->WriteAt(group->recordOffset, GroupRecord(group->id, cut))) {
    lastError_ = groupPath_ + ": write failed";
    return false;
  }
  group->name = cut;
  return true;
}

// A group that still has contacts is refused, so no live contact is left pointing at a deleted
// group.
bool AddressBookStore::DeleteGroup(int groupId)
{
  lastError_.clear();
  if (!IsOpen())
    return false;
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const GroupNode& g) { return g.id == groupId; });
  if (it == groups_.end() || !it->contacts.empty())
    return false;
  // Only the flag byte changes: id and name stay exactly as they lie in the file.
  if (!groupFile_->WriteAt(it->recordOffset, std::string_view("\0", 1))) {
    lastError_ = groupPath_ + ": write failed";
    return false;
  }
  groups_.erase(it);
  return true;
}

// Names are compared in stored form, so two names that differ only past kNameWidth count as the
// same; the second is refused with -1 and no lastError_. New contacts always go to the end of the
// contact file, and the record offset is kept so later edits can rewrite the record in place.
int AddressBookStore::AddContact(int groupId, const ContactFields& fields)
{
  lastError_.clear();
  GroupNode* group = IsOpen() ? FindGroupNode(groupId) : nullptr;
  if (!group)
    return -1;
  ContactFields stored = StoredFields(fields);
  for (const auto& contact : group->contacts)
    if (contact.fields.name == stored.name)
      return -1;
  if (group->nextContactId > kMaxId) {
    lastError_ = "no contact id left";
    return -1;
  }
  int32_t id = group->nextContactId++;
  std::optional<int64_t> offset = contactFile_->Append(ContactRecord(id, group->id, stored));
  if (!offset) {
    lastError_ = contactPath_ + ": write failed";
    return -1;
  }
  ContactNode node;
  node.id = id;
  node.groupId = group->id;
  node.fields = std::move(stored);
  node.recordOffset = *offset;
  InsertByName(group->contacts, std::move(node), false);
  return id;
}

// The contact keeps its id, group and record offset; only its texts change. The file is written
// first, and memory changes only after that write succeeds.
bool AddressBookStore::ModifyContact(int groupId, int contactId, const ContactFields& fields)
{
  lastError_.clear();
  auto* contact = IsOpen() ? const_cast<ContactNode*>(FindContact(groupId, contactId)) : nullptr;
  if (!contact)
    return false;
  ContactFields stored = StoredFields(fields);
  if (!contactFile_->WriteAt(contact->recordOffset, ContactRecord(contact->id, contact->groupId, stored))) {
    lastError_ = contactPath_ + ": write failed";
    return false;
  }
  contact->fields = std::move(stored);
  return true;
}

// The record stays in the contact file with flag 0, so Load skips it. Because new contacts are
// appended, its slot is not written again.
bool AddressBookStore::DeleteContact(int groupId, int contactId)
{
  lastError_.clear();
  GroupNode* group = IsOpen() ? FindGroupNode(groupId) : nullptr;
  if (!group)
    return false;
  auto it = std::find_if(group->contacts.begin(), group->contacts.end(),
                         [&](const ContactNode& c) { return c.id == contactId; });
  if (it == group->contacts.end())
    return false;
  // Only the flag byte changes: ids, texts and notes stay exactly as they lie in the file.
  if (!contactFile_->WriteAt(it->recordOffset, std::string_view("\0", 1))) {
    lastError_ = contactPath_ + ": write failed";
    return false;
  }
  group->contacts.erase(it);
  return true;
}

// Fills results_ with copies of every contact matching both given patterns, in group order and
// then name order, and rewinds the cursor. With neither pattern given, it returns 0 and leaves no
// results. Each copy carries the group's name, so results do not change when the store does.
int AddressBookStore::Search(std::optional<std::string_view> namePattern, std::optional<std::string_view> numberPattern)
{
  results_.clear();
  resultCursor_ = 0;
  if (!namePattern && !numberPattern)
    return 0;
  for (const auto& group : groups_) {
    for (const auto& contact : group.contacts) {
      if (Contains(contact.fields.name, namePattern) && Contains(contact.fields.number, numberPattern))
        results_.push_back({contact.id, contact.groupId, group.name, contact.fields});
    }
  }
  return static_cast<int>(results_.size());
}

// Hands out the results one at a time. The pointer points into results_ and holds until the next
// Search or Close.
const SearchResult* AddressBookStore::NextSearchResult()
{
  if (resultCursor_ >= results_.size())
    return nullptr;
  return &results_[resultCursor_++];
}

}  // namespace ui
