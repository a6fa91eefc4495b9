// Arbitrary bytes as the address book's group (.gdb) and contact (.idb) files, then a run of
// changes as the address-book window makes them. Opening never fails on the contents past the
// magic, a loaded group's contacts are in name order, and after the changes the files hold what
// the store holds: opening them again gives the same groups and contacts.
//
// Input: group file length (two octets, big-endian), the group file, contact file length, the
// contact file, then changes (an operation byte and its arguments, read by FuzzedDataProvider).
#include "address_book_fuzz.h"
#include "fuzz_scratch_folder.h"
#include "store/address_book_store.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using ui::AddressBookStore;
using ui::ContactFields;
using ui::GroupNode;

const std::string &Folder()
{
  static const fuzz_support::ScratchFolder folder = fuzz_support::MakeScratchFolder("address-book-fuzz");
  return folder.path;
}

void Check(bool condition)
{
  if (!condition)
    std::abort();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
  std::FILE *file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr);
  Check(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  std::fclose(file);
}

// A text as the window hands it over: no zero bytes (its edit fields cannot hold them).
std::string Text(FuzzedDataProvider &input, size_t longest)
{
  std::string text = input.ConsumeRandomLengthString(longest);
  std::erase(text, '\0');
  return text;
}

ContactFields Fields(FuzzedDataProvider &input)
{
  ContactFields fields;
  fields.name = Text(input, 40);
  fields.number = Text(input, 20);
  fields.note1 = Text(input, 20);
  fields.note2 = Text(input, 300);
  return fields;
}

// A group of the store picked by the input, or an id no group has.
int PickGroup(const AddressBookStore &store, FuzzedDataProvider &input)
{
  const auto &groups = store.Groups();
  size_t index = input.ConsumeIntegral<uint8_t>();
  if (index >= groups.size())
    return -7;
  auto it = groups.begin();
  std::advance(it, index);
  return it->id;
}

int PickContact(const AddressBookStore &store, int groupId, FuzzedDataProvider &input)
{
  const auto *contacts = store.GetGroupContacts(groupId);
  size_t index = input.ConsumeIntegral<uint8_t>();
  if (contacts == nullptr || index >= contacts->size())
    return -7;
  auto it = contacts->begin();
  std::advance(it, index);
  return it->id;
}

void CheckOrder(const AddressBookStore &store)
{
  for (const GroupNode &group : store.Groups()) {
    const std::string *previous = nullptr;
    for (const auto &contact : group.contacts) {
      Check(contact.groupId == group.id);
      Check(previous == nullptr || previous->compare(contact.fields.name) <= 0);
      previous = &contact.fields.name;
    }
  }
}

// The contacts of a group by where their records lie: a modified contact keeps its place in
// the list until the next load puts it into name order.
std::vector<const ui::ContactNode *> ByRecord(const GroupNode &group)
{
  std::vector<const ui::ContactNode *> contacts;
  for (const auto &contact : group.contacts)
    contacts.push_back(&contact);
  std::sort(contacts.begin(), contacts.end(),
            [](const auto *a, const auto *b) { return a->recordOffset < b->recordOffset; });
  return contacts;
}

// Offsets of the contact records that were live in the file but loaded into no group: such a
// contact stays in the file untouched and joins a group that later takes its group's id, so
// the next load shows it.
using Offsets = std::set<int64_t>;

Offsets Orphans(const std::string &contactFile, const AddressBookStore &loaded)
{
  Offsets offsets;
  for (size_t at = 4; at + AddressBookStore::kContactRecordSize <= contactFile.size();
       at += AddressBookStore::kContactRecordSize)
    if (contactFile[at] != 0)
      offsets.insert(static_cast<int64_t>(at));
  for (const GroupNode &group : loaded.Groups())
    for (const auto &contact : group.contacts)
      offsets.erase(contact.recordOffset);
  return offsets;
}

// The same groups in the same order, and the same contacts with the same texts (b may show
// orphans that a is without).
void CheckSame(const AddressBookStore &a, const AddressBookStore &b, const Offsets &orphans = {})
{
  Check(a.Groups().size() == b.Groups().size());
  auto other = b.Groups().begin();
  for (const GroupNode &group : a.Groups()) {
    Check(group.id == other->id && group.name == other->name && group.recordOffset == other->recordOffset);
    const auto mine = ByRecord(group);
    auto theirs = ByRecord(*other);
    std::erase_if(theirs, [&](const auto *contact) { return orphans.count(contact->recordOffset) != 0; });
    Check(mine.size() == theirs.size());
    for (size_t i = 0; i < mine.size(); ++i) {
      Check(mine[i]->id == theirs[i]->id && mine[i]->recordOffset == theirs[i]->recordOffset &&
            mine[i]->fields.name == theirs[i]->fields.name && mine[i]->fields.number == theirs[i]->fields.number &&
            mine[i]->fields.note1 == theirs[i]->fields.note1 && mine[i]->fields.note2 == theirs[i]->fields.note2);
    }
    ++other;
  }
}

void CheckWrittenThrough(const AddressBookStore &store, const Offsets &orphans = {})
{
  AddressBookStore again;
  again.folder = store.folder;
  Check(again.Open(address_book_fuzz::BaseName));
  CheckSame(store, again, orphans);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  address_book_fuzz::Files files;
  size_t used = address_book_fuzz::Split(data, size, files);
  const std::string base = Folder() + address_book_fuzz::BaseName;
  WriteFile(base + ".gdb", files.groups);
  WriteFile(base + ".idb", files.contacts);

  AddressBookStore store;
  store.folder = Folder();
  const bool magicOk = [&] {
    auto good = [](const std::string &bytes) { return bytes.size() < 4 || bytes.compare(0, 4, "VKDB") == 0; };
    return good(files.groups) && good(files.contacts);
  }();
  const bool opened = store.Open(address_book_fuzz::BaseName);
  Check(opened == magicOk);
  if (!opened)
    return 0;
  CheckOrder(store);
  CheckWrittenThrough(store);
  const Offsets orphans = Orphans(files.contacts, store);

  FuzzedDataProvider input(data + used, size - used);
  for (int step = 0; step < 24 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange<int>(0, 6)) {
      case 0:
        store.AddGroup(Text(input, 40));
        break;
      case 1:
        store.ModifyGroup(PickGroup(store, input), Text(input, 40));
        break;
      case 2:
        store.DeleteGroup(PickGroup(store, input));
        break;
      case 3: {
        const int group = PickGroup(store, input);
        store.AddContact(group, Fields(input));
        break;
      }
      case 4: {
        const int group = PickGroup(store, input);
        const int contact = PickContact(store, group, input);
        store.ModifyContact(group, contact, Fields(input));
        break;
      }
      case 5: {
        const int group = PickGroup(store, input);
        store.DeleteContact(group, PickContact(store, group, input));
        break;
      }
      case 6: {
        const std::string name = Text(input, 10);
        const std::string number = Text(input, 10);
        const bool byName = input.ConsumeBool();
        const bool byNumber = input.ConsumeBool();
        const int found = store.Search(byName ? std::optional<std::string_view>(name) : std::nullopt,
                                       byNumber ? std::optional<std::string_view>(number) : std::nullopt);
        int seen = 0;
        while (const ui::SearchResult *result = store.NextSearchResult()) {
          Check(store.FindContact(result->groupId, result->id) != nullptr);
          ++seen;
        }
        Check(seen == found);
        break;
      }
    }
  }
  CheckWrittenThrough(store, orphans);
  return 0;
}
