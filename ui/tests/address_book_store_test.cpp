// Tests of the address-book store: its records byte for byte, edits, searches and failed writes.
#include "store/address_book_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include "test_files.h"

namespace ui {
namespace {

using test::FixturePath;
using test::ReadFileBytes;
using test::ScratchFolder;
using test::WriteFileBytes;

// GBK texts, kept as bytes.
const std::string kZhangSan = "\xD5\xC5\xC8\xFD";  // a two-character name
const std::string kJiaRen = "\xBC\xD2\xC8\xCB";    // a two-character group name

std::string Field(std::string_view text, size_t width)
{
  std::string bytes(text);
  bytes.resize(width, '\0');
  return bytes;
}

std::string GroupBytes(char flag, std::string_view id, std::string_view name)
{
  return std::string(1, flag) + Field(id, 8) + Field(name, 30);
}

std::string ContactBytes(char flag, std::string_view id, std::string_view groupId, std::string_view name,
                         std::string_view number, std::string_view note1 = "", std::string_view note2 = "")
{
  return std::string(1, flag) + Field(id, 8) + Field(groupId, 8) + Field(name, 30) + Field(number, 15) +
         Field(note1, 15) + Field(note2, 255);
}

std::vector<std::string> ContactNames(const AddressBookStore& store, int groupId)
{
  std::vector<std::string> names;
  for (const auto& contact : *store.GetGroupContacts(groupId))
    names.push_back(contact.fields.name);
  return names;
}

std::vector<std::string> GroupNames(const AddressBookStore& store)
{
  std::vector<std::string> names;
  for (const auto& group : store.Groups())
    names.push_back(group.name);
  return names;
}

class AddressBookStoreTest : public ::testing::Test {
 protected:
  bool OpenStore(AddressBookStore& store)
  {
    store.folder = folder_.Path();
    return store.Open("rizivuza");
  }
  void CopyLegacyFixtures()
  {
    std::filesystem::copy_file(FixturePath("legacy.gdb"), folder_ / "rizivuza.gdb");
    std::filesystem::copy_file(FixturePath("legacy.idb"), folder_ / "rizivuza.idb");
  }
  std::string GroupFile() const { return ReadFileBytes(folder_ / "rizivuza.gdb"); }
  std::string ContactFile() const { return ReadFileBytes(folder_ / "rizivuza.idb"); }

  ScratchFolder folder_;
};

TEST_F(AddressBookStoreTest, FirstStartCreatesBothFilesHoldingOnlyTheMagic)
{
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store)) << store.LastError();
  EXPECT_EQ(GroupFile(), "VKDB");
  EXPECT_EQ(ContactFile(), "VKDB");
  EXPECT_TRUE(store.Groups().empty());
  EXPECT_EQ(store.GroupFilePath(), folder_ / "rizivuza.gdb");
}

TEST_F(AddressBookStoreTest, OpenRefusesAForeignFileAndKeepsNoFileOpen)
{
  struct Case {
    const char* file;
    const char* other;
  };
  for (const Case& c : {Case{"rizivuza.gdb", "rizivuza.idb"}, Case{"rizivuza.idb", "rizivuza.gdb"}}) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(folder_ / c.file);
    std::filesystem::remove(folder_ / c.other);
    WriteFileBytes(folder_ / c.file, "ABCDxxxx");
    AddressBookStore store;
    EXPECT_FALSE(OpenStore(store));
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(ReadFileBytes(folder_ / c.file), "ABCDxxxx");  // left as it was
    EXPECT_EQ(store.AddGroup("x"), -1);
    // No descriptor of this process refers to either file.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      auto target = std::filesystem::read_symlink(entry.path(), ec).string();
      EXPECT_EQ(target.find(folder_.Path()), std::string::npos) << target;
    }
  }
}

TEST_F(AddressBookStoreTest, OpenNeedsABaseNameAndAClosedStore)
{
  AddressBookStore store;
  store.folder = folder_.Path();
  EXPECT_FALSE(store.Open(""));
  ASSERT_TRUE(store.Open("rizivuza"));
  EXPECT_FALSE(store.Open("rizivuza"));
  EXPECT_TRUE(store.IsOpen());
}

TEST_F(AddressBookStoreTest, ClosedStoreChangesNothing)
{
  AddressBookStore store;
  EXPECT_EQ(store.AddGroup("x"), -1);
  EXPECT_EQ(store.AddContact(0, {"a", "1", "", ""}), -1);
  EXPECT_FALSE(store.ModifyGroup(0, "y"));
  EXPECT_FALSE(store.DeleteGroup(0));
  EXPECT_FALSE(store.ModifyContact(0, 0, {"a", "1", "", ""}));
  EXPECT_FALSE(store.DeleteContact(0, 0));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "rizivuza.gdb"));
}

TEST_F(AddressBookStoreTest, RecordsAreWrittenByteForByte)
{
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store));
  EXPECT_EQ(store.AddGroup("Friends"), 0);
  EXPECT_EQ(store.AddGroup(kJiaRen), 1);
  EXPECT_EQ(store.AddContact(1, {kZhangSan, " 8001 ", "", ""}), 0);
  EXPECT_EQ(store.AddContact(1, {"Li", "13800138000", "", ""}), 1);

  EXPECT_EQ(GroupFile(), "VKDB" + GroupBytes(1, "0", "Friends") + GroupBytes(1, "1", kJiaRen));
  // The number is stored without its surrounding blanks.
  EXPECT_EQ(ContactFile(),
            "VKDB" + ContactBytes(1, "0", "1", kZhangSan, "8001") + ContactBytes(1, "1", "1", "Li", "13800138000"));
}

TEST_F(AddressBookStoreTest, ReadsFilesOfTheEarlierVersion)
{
  CopyLegacyFixtures();
  std::string groupsBefore = GroupFile();
  std::string contactsBefore = ContactFile();
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store)) << store.LastError();
  // Opening never rewrites or truncates what is there.
  EXPECT_EQ(GroupFile(), groupsBefore);
  EXPECT_EQ(ContactFile(), contactsBefore);

  // Deleted records and the partial tail are skipped; a flag of 2 counts as live; a name
  // filling its field has no terminator.
  ASSERT_EQ(GroupNames(store), (std::vector<std::string>{"Friends", std::string(30, 'G'), kJiaRen}));
  EXPECT_EQ(store.Groups().front().recordOffset, 4);
  EXPECT_EQ(store.FindGroup(5)->recordOffset, 4 + 2 * 39);

  // Contacts in unsigned byte order of the name; the deleted one and those of missing groups
  // are dropped.
  EXPECT_EQ(ContactNames(store, 0), (std::vector<std::string>{"Anna", "Zhang", kZhangSan}));
  EXPECT_TRUE(store.GetGroupContacts(3)->empty());
  const ContactNode* zhang = store.FindContact(0, 0);
  ASSERT_NE(zhang, nullptr);
  EXPECT_EQ(zhang->fields.number, "8001");
  EXPECT_EQ(zhang->fields.note1, "n1");
  EXPECT_EQ(zhang->fields.note2, "note two");

  // Fields that fill their width are read within it.
  const ContactNode* full = store.FindContact(5, 7);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->fields.name, std::string(30, 'N'));
  EXPECT_EQ(full->fields.number, "123456789012345");
  EXPECT_EQ(full->fields.note1, std::string(15, 'x'));
  EXPECT_EQ(full->fields.note2, std::string(255, 'y'));

  // Next ids: one above the largest live id.
  EXPECT_EQ(store.AddGroup("New"), 6);
  EXPECT_EQ(store.AddContact(0, {"Carl", "1", "", ""}), 5);
  EXPECT_EQ(store.AddContact(5, {"Carl", "1", "", ""}), 8);
  EXPECT_EQ(store.AddContact(3, {"Carl", "1", "", ""}), 0);
}

TEST_F(AddressBookStoreTest, ModifyAndDeleteKeepTheOtherBytesOfTheRecord)
{
  CopyLegacyFixtures();
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store));
  const ContactNode* zhang = store.FindContact(0, 0);
  ASSERT_NE(zhang, nullptr);
  int64_t offset = zhang->recordOffset;
  ContactFields fields = store.GetContactFields(*zhang);
  fields.name = kZhangSan + "2";
  ASSERT_TRUE(store.ModifyContact(0, 0, fields));
  EXPECT_EQ(ContactFile().substr(offset, 332), ContactBytes(1, "0", "0", kZhangSan + "2", "8001", "n1", "note two"));

  ASSERT_TRUE(store.DeleteContact(0, 0));
  EXPECT_EQ(ContactFile().substr(offset, 332), ContactBytes(0, "0", "0", kZhangSan + "2", "8001", "n1", "note two"));
  EXPECT_EQ(store.FindContact(0, 0), nullptr);

  // The 30-byte group name without terminator stays byte for byte when the group is deleted.
  ASSERT_TRUE(store.DeleteContact(5, 7));
  ASSERT_TRUE(store.DeleteGroup(5));
  EXPECT_EQ(GroupFile().substr(4 + 2 * 39, 39), GroupBytes(0, "5", std::string(30, 'G')));
}

TEST_F(AddressBookStoreTest, DuplicateNamesAndCuts)
{
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store));
  EXPECT_EQ(store.AddGroup("x"), 0);
  EXPECT_EQ(store.AddGroup("x"), -1);
  EXPECT_EQ(GroupFile().size(), 4u + 39);
  EXPECT_EQ(store.AddGroup("y"), 1);
  EXPECT_EQ(store.AddContact(0, {"Li", "1", "", ""}), 0);
  EXPECT_EQ(store.AddContact(0, {"Li", "2", "", ""}), -1);
  EXPECT_EQ(store.AddContact(1, {"Li", "3", "", ""}), 0);
  EXPECT_EQ(store.AddContact(7, {"Li", "3", "", ""}), -1);
  // Renaming to the name of another group is accepted.
  EXPECT_TRUE(store.ModifyGroup(1, "x"));
  EXPECT_FALSE(store.ModifyGroup(9, "x"));

  // Texts are cut to their fields: a 40-byte name to 30 bytes, a 16-digit number to 15.
  std::string longName = std::string(30, 'a') + std::string(10, 'b');
  EXPECT_EQ(store.AddGroup(longName), 2);
  EXPECT_EQ(store.FindGroup(2)->name, std::string(30, 'a'));
  EXPECT_EQ(store.AddGroup(std::string(30, 'a') + "c"), -1);  // same name once cut
  int id = store.AddContact(0, {longName, "1234567890123456", "", ""});
  ASSERT_GE(id, 0);
  EXPECT_EQ(store.FindContact(0, id)->fields.name, std::string(30, 'a'));
  EXPECT_EQ(store.FindContact(0, id)->fields.number, "123456789012345");

  // A cut never splits a double-byte character: 29 bytes and a character give 29 bytes.
  std::string split = std::string(29, 'z') + kZhangSan;
  int splitId = store.AddGroup(split);
  ASSERT_GE(splitId, 0);
  EXPECT_EQ(store.FindGroup(splitId)->name, std::string(29, 'z'));
  EXPECT_EQ(GroupFile().substr(GroupFile().size() - 39), GroupBytes(1, std::to_string(splitId), std::string(29, 'z')));
}

TEST_F(AddressBookStoreTest, FirstGroupAfterDeletingAllReusesTheFirstSlot)
{
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store));
  ASSERT_EQ(store.AddGroup("a"), 0);
  ASSERT_EQ(store.AddGroup("b"), 1);
  ASSERT_TRUE(store.DeleteGroup(0));
  ASSERT_TRUE(store.DeleteGroup(1));
  EXPECT_EQ(store.AddGroup("c"), 2);
  EXPECT_EQ(GroupFile(), "VKDB" + GroupBytes(1, "2", "c") + GroupBytes(0, "1", "b"));
}

TEST_F(AddressBookStoreTest, DeletingGroupsAndContacts)
{
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store));
  ASSERT_EQ(store.AddGroup("g"), 0);
  ASSERT_EQ(store.AddContact(0, {"a", "1", "", ""}), 0);
  ASSERT_EQ(store.AddContact(0, {"b", "2", "", ""}), 1);
  EXPECT_FALSE(store.DeleteGroup(0));  // still has contacts
  EXPECT_FALSE(store.DeleteContact(0, 5));
  EXPECT_FALSE(store.DeleteContact(3, 1));
  ASSERT_TRUE(store.DeleteContact(0, 1));
  EXPECT_EQ(ContactFile().substr(4 + 332, 332), ContactBytes(0, "1", "0", "b", "2"));
  // The group's next id is not lowered by a delete; after a restart it is one above the
  // largest live id.
  EXPECT_EQ(store.AddContact(0, {"c", "3", "", ""}), 2);
  store.Close();
  ASSERT_TRUE(OpenStore(store));
  EXPECT_EQ(ContactNames(store, 0), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(store.AddContact(0, {"d", "4", "", ""}), 3);
}

TEST_F(AddressBookStoreTest, ContactsAreKeptInUnsignedByteOrderOfTheName)
{
  struct Case {
    std::vector<std::string> added;
    std::vector<std::string> listed;
  };
  const std::vector<Case> cases = {
      {{"b", "A", "a"}, {"A", "a", "b"}},
      {{kZhangSan, "Zoe", "1"}, {"1", "Zoe", kZhangSan}},
      {{"\xC0\xEE", "\xB0\xA1", "\xC0\xEE\xCB\xC4"}, {"\xB0\xA1", "\xC0\xEE", "\xC0\xEE\xCB\xC4"}},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    AddressBookStore store;
    store.folder = scratch.Path();
    ASSERT_TRUE(store.Open("rizivuza"));
    ASSERT_EQ(store.AddGroup("g"), 0);
    for (const auto& name : c.added)
      ASSERT_GE(store.AddContact(0, {name, "1", "", ""}), 0);
    EXPECT_EQ(ContactNames(store, 0), c.listed);
    store.Close();
    ASSERT_TRUE(store.Open("rizivuza"));
    EXPECT_EQ(ContactNames(store, 0), c.listed);  // the same order after a restart
  }
}

TEST_F(AddressBookStoreTest, RenamedContactMovesOnlyAtTheNextLoad)
{
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store));
  ASSERT_EQ(store.AddGroup("g"), 0);
  ASSERT_EQ(store.AddContact(0, {"M", "1", "", ""}), 0);
  ASSERT_EQ(store.AddContact(0, {"Z", "2", "", ""}), 1);
  ASSERT_TRUE(store.ModifyContact(0, 1, {"0", "2", "", ""}));
  EXPECT_EQ(ContactNames(store, 0), (std::vector<std::string>{"M", "0"}));
  store.Close();
  ASSERT_TRUE(OpenStore(store));
  EXPECT_EQ(ContactNames(store, 0), (std::vector<std::string>{"0", "M"}));
}

TEST_F(AddressBookStoreTest, Search)
{
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store));
  ASSERT_EQ(store.AddGroup("work"), 0);
  ASSERT_EQ(store.AddGroup("home"), 1);
  ASSERT_GE(store.AddContact(0, {"Lisa", "1301", "", ""}), 0);
  ASSERT_GE(store.AddContact(0, {"Bo", "2013", "", ""}), 0);
  ASSERT_GE(store.AddContact(1, {"Li " + kZhangSan, "555", "", ""}), 0);
  ASSERT_GE(store.AddContact(1, {"li", "130", "", ""}), 0);

  using Pattern = std::optional<std::string_view>;
  struct Case {
    Pattern name;
    Pattern number;
    std::vector<std::string> found;  // "group/name"
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {}},
      {"", "13", {"work/Bo", "work/Lisa", "home/li"}},
      {"Li", std::nullopt, {"work/Lisa", "home/Li " + kZhangSan}},
      {"Li", "13", {"work/Lisa"}},
      {kZhangSan, std::nullopt, {"home/Li " + kZhangSan}},
      {"", "", {"work/Bo", "work/Lisa", "home/Li " + kZhangSan, "home/li"}},
      {"nobody", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    int count = store.Search(c.name, c.number);
    std::vector<std::string> found;
    while (const SearchResult* result = store.NextSearchResult())
      found.push_back(result->groupName + "/" + result->fields.name);
    EXPECT_EQ(count, static_cast<int>(c.found.size()));
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(store.NextSearchResult(), nullptr);
  }
}

// Makes every write past the given file size fail (a full disk), for the rest of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit()
  {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(AddressBookStoreTest, FailedWritesAreReportedAndLaterRecordsStayAtTheirSlots)
{
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store));
  ASSERT_EQ(store.AddGroup("g"), 0);
  ASSERT_EQ(store.AddContact(0, {"a", "1", "", ""}), 0);
  {
    // Room for 100 bytes of the next record only: a short write.
    FileSizeLimit limit(4 + 332 + 100);
    EXPECT_EQ(store.AddContact(0, {"b", "2", "", ""}), -1);
    EXPECT_FALSE(store.LastError().empty());
    EXPECT_EQ(store.AddGroup("h"), 1);  // the group file is still small enough
    FileSizeLimit noRoom(4 + 39 * 2);
    EXPECT_EQ(store.AddGroup("i"), -1);
    EXPECT_EQ(store.FindGroup(2), nullptr);
  }
  EXPECT_EQ(ContactNames(store, 0), (std::vector<std::string>{"a"}));
  EXPECT_EQ(ContactFile().size(), 4u + 332 + 100);  // a partial tail

  // The next record overwrites the partial tail at its slot.
  int id = store.AddContact(0, {"c", "3", "", ""});
  ASSERT_GE(id, 0);
  EXPECT_EQ(store.FindContact(0, id)->recordOffset, 4 + 332);
  EXPECT_EQ(ContactFile(),
            "VKDB" + ContactBytes(1, "0", "0", "a", "1") + ContactBytes(1, std::to_string(id), "0", "c", "3"));
  store.Close();
  ASSERT_TRUE(OpenStore(store));
  EXPECT_EQ(ContactNames(store, 0), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(GroupNames(store), (std::vector<std::string>{"g", "h"}));
}

TEST_F(AddressBookStoreTest, AppendAfterAPartialTailLandsOnTheSlot)
{
  CopyLegacyFixtures();
  AddressBookStore store;
  ASSERT_TRUE(OpenStore(store));
  size_t wholeGroups = (GroupFile().size() - 4) / 39;
  size_t wholeContacts = (ContactFile().size() - 4) / 332;
  ASSERT_EQ(store.AddGroup("tail"), 6);
  ASSERT_GE(store.AddContact(6, {"t", "1", "", ""}), 0);
  EXPECT_EQ(GroupFile().size(), 4 + (wholeGroups + 1) * 39);
  EXPECT_EQ(ContactFile().size(), 4 + (wholeContacts + 1) * 332);
  EXPECT_EQ(GroupFile().substr(4 + wholeGroups * 39), GroupBytes(1, "6", "tail"));
}

TEST_F(AddressBookStoreTest, TwoStoresWritingAtOnceNeverInterleaveRecords)
{
  // Two stores over the same files, as two windows or two processes would hold them.
  AddressBookStore first;
  AddressBookStore second;
  ASSERT_TRUE(OpenStore(first));
  ASSERT_TRUE(OpenStore(second));
  // Both see an empty group list; the second must not overwrite the first one's record.
  ASSERT_EQ(first.AddGroup("one"), 0);
  ASSERT_EQ(second.AddGroup("two"), 0);
  EXPECT_EQ(GroupFile(), "VKDB" + GroupBytes(1, "0", "one") + GroupBytes(1, "0", "two"));

  constexpr int kEach = 200;
  auto addMany = [](AddressBookStore& store, char tag) {
    for (int i = 0; i < kEach; ++i)
      ASSERT_GE(store.AddContact(0, {std::string(1, tag) + std::to_string(i), "1", "", ""}), 0);
  };
  std::thread a(addMany, std::ref(first), 'a');
  std::thread b(addMany, std::ref(second), 'b');
  a.join();
  b.join();

  std::string contacts = ContactFile();
  ASSERT_EQ(contacts.size(), 4u + 2 * kEach * 332);
  int fromFirst = 0;
  for (size_t at = 4; at < contacts.size(); at += 332) {
    std::string record = contacts.substr(at, 332);
    ASSERT_EQ(record[0], 1);
    char tag = record[17];
    ASSERT_TRUE(tag == 'a' || tag == 'b');
    fromFirst += tag == 'a';
  }
  EXPECT_EQ(fromFirst, kEach);
}

}  // namespace
}  // namespace ui
