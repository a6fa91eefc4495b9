// The user's address book: contacts sorted into named groups, kept in two files of fixed-size
// records ("<folder><base>.gdb" for groups, "<folder><base>.idb" for contacts), each starting
// with the magic "VKDB". Every change is written through to its file when the operation returns.
//
// Group record (39 bytes): flag (1: live, 0: deleted; any non-zero byte reads as live), group id
// as decimal text in 8 zero-padded bytes, name in 30 zero-padded bytes.
// Contact record (332 bytes): flag, contact id (8), group id (8), name (30), number (15),
// note1 (15), note2 (255); every text zero-padded and cut to its field without splitting a GBK
// double-byte character; a contact's number is stored without surrounding blanks.
//
// Records always lie at 4 + k x record size, also after a failed write or a partial tail, and
// each write holds an flock on its file, so two stores over the same files (two windows, two
// processes) never interleave or overwrite each other's records. Opening never truncates a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

namespace detail {
class RecordFile;
}

// The texts of one contact as they travel between the store and the address-book window.
struct ContactFields {
  std::string name;    // at most AddressBookStore::kNameWidth bytes
  std::string number;  // at most AddressBookStore::kNumberWidth bytes
  std::string note1;   // at most AddressBookStore::kNote1Width bytes
  std::string note2;   // at most AddressBookStore::kNote2Width bytes
};

struct ContactNode {
  int32_t id = 0;  // unique within its group
  int32_t groupId = 0;
  ContactFields fields;
  int64_t recordOffset = 0;  // offset of its record in the contact file
};

struct GroupNode {
  int32_t id = 0;
  std::string name;  // at most AddressBookStore::kNameWidth bytes
  int32_t nextContactId = 0;
  int64_t recordOffset = 0;         // offset of its record in the group file
  std::list<ContactNode> contacts;  // ascending bytewise (unsigned) order of the name
};

struct SearchResult {
  int32_t id = 0;
  int32_t groupId = 0;
  std::string groupName;
  ContactFields fields;
};

class AddressBookStore {
 public:
  static constexpr size_t kGroupRecordSize = 39;
  static constexpr size_t kContactRecordSize = 332;
  static constexpr size_t kIdWidth = 8;
  static constexpr size_t kNameWidth = 30;
  static constexpr size_t kNumberWidth = 15;
  static constexpr size_t kNote1Width = 15;
  static constexpr size_t kNote2Width = 255;

  AddressBookStore();
  AddressBookStore(const AddressBookStore&) = delete;
  AddressBookStore& operator=(const AddressBookStore&) = delete;
  ~AddressBookStore();

  // Path prefix of both files (the program folder, ending with '/'), set before Open.
  std::string folder;

  // Opens (or creates) both files and loads them; false for an empty base name, a store that
  // is already open, or a file that can be neither opened nor created or holds another magic.
  bool Open(std::string_view baseName);
  void Close();
  bool IsOpen() const;
  // Why the last Open or change failed (empty after a success).
  const std::string& LastError() const { return lastError_; }

  // New group id, or -1 when the store is closed, a group of that name exists, or the write
  // failed.
  int AddGroup(std::string_view name);
  bool ModifyGroup(int groupId, std::string_view name);
  // False for an unknown group, a group that still has contacts, or a failed write.
  bool DeleteGroup(int groupId);

  // New contact id, or -1 when the store is closed, the group is unknown, the group already has
  // a contact of that name, or the write failed.
  int AddContact(int groupId, const ContactFields& fields);
  bool ModifyContact(int groupId, int contactId, const ContactFields& fields);
  bool DeleteContact(int groupId, int contactId);

  const std::list<GroupNode>& Groups() const { return groups_; }
  const GroupNode* FindGroup(int groupId) const;
  const ContactNode* FindContact(int groupId, int contactId) const;
  // The group's contacts in list order, or nullptr for an unknown group.
  const std::list<ContactNode>* GetGroupContacts(int groupId) const;
  std::string GetGroupName(const GroupNode& group) const { return group.name; }
  ContactFields GetContactFields(const ContactNode& contact) const { return contact.fields; }

  // Finds every contact whose name contains namePattern and whose number contains
  // numberPattern (bytewise, case-sensitive; a missing pattern is no condition, an empty one
  // matches everything); 0 when both are missing. Results run in group order, then list order.
  int Search(std::optional<std::string_view> namePattern, std::optional<std::string_view> numberPattern);
  // The next result of the last Search, or nullptr after the last one.
  const SearchResult* NextSearchResult();

  const std::string& GroupFilePath() const { return groupPath_; }
  const std::string& ContactFilePath() const { return contactPath_; }

 private:
  bool Load();
  GroupNode* FindGroupNode(int groupId);
  static void InsertByName(std::list<ContactNode>& contacts, ContactNode node, bool afterEqual);

  std::list<GroupNode> groups_;
  int32_t nextGroupId_ = 0;
  std::unique_ptr<detail::RecordFile> groupFile_;
  std::unique_ptr<detail::RecordFile> contactFile_;
  std::string groupPath_;
  std::string contactPath_;
  std::string lastError_;
  std::vector<SearchResult> results_;
  size_t resultCursor_ = 0;
};

}  // namespace ui
