// Tests of the number-to-name directory: the fixture, records cut short, lookups and name case.
#include "store/phone_directory.h"

#include <gtest/gtest.h>

#include "platform/program_folder.h"
#include "test_files.h"

namespace ui {
namespace {

using test::Le32;

// Lays out a record body: the id as 4 little-endian bytes, the name and the number each ended by a
// NUL, then the two values as 4 bytes each. Body(1, "One", "100") is 4 + 4 + 4 + 8 = 20 bytes.
std::string Body(int32_t id, std::string_view name, std::string_view number, int32_t v1 = 0, int32_t v2 = 0)
{
  return Le32(static_cast<uint32_t>(id)) + std::string(name) + '\0' + std::string(number) + '\0' +
         Le32(static_cast<uint32_t>(v1)) + Le32(static_cast<uint32_t>(v2));
}

// Prefixes the body with its byte count as 4 little-endian bytes, so Record(Body(1, "One", "100"))
// is 24 bytes.
std::string Record(const std::string& body)
{
  return Le32(static_cast<uint32_t>(body.size())) + body;
}

TEST(PhoneDirectory, LoadsTheFixture)
{
  PhoneDirectory directory;
  EXPECT_FALSE(directory.isLoaded());
  EXPECT_TRUE(directory.Load(test::FixturePath("addr.db")));
  EXPECT_TRUE(directory.isLoaded());

  // Ids 1, 2, 5 and 9; the second record for id 5 replaced the first; the record whose length
  // runs past the end of the file is not read.
  ASSERT_EQ(directory.Entries().size(), 4u);
  const DirectoryEntry& alice = directory.Entries().at(5);
  EXPECT_EQ(alice.name, "Alice Again");
  EXPECT_EQ(alice.number, "8011");
  EXPECT_EQ(alice.value1, 3);
  EXPECT_EQ(alice.value2, 4);
  const DirectoryEntry& li = directory.Entries().at(2);
  // Names are compared byte for byte as stored in the fixture.
  EXPECT_EQ(li.name, "\xC0\xEE\xCB\xC4");
  EXPECT_EQ(li.value1, -1);
  EXPECT_EQ(li.value2, 7);
  EXPECT_EQ(directory.Entries().count(7), 0u);

  struct Case {
    std::string number;
    const char* name;  // nullptr: not found
  };
  // "800" shows that a number must match whole and not as a prefix; "abc" and "ABC" find the same
  // entry through case folding.
  const std::vector<Case> cases = {
      {"8011", "Alice Again"},
      {"8001", nullptr},  // the replaced record's number
      {"abc", "\xC0\xEE\xCB\xC4"},
      {"ABC", "\xC0\xEE\xCB\xC4"},
      {"\xBA\xC5x", "\xCD\xF5\xCE\xE5"},
      {"\xBA\xC5X", "\xCD\xF5\xCE\xE5"},
      {"8009", "First9"},
      {"800", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const DirectoryEntry* entry = directory.FindByNumber(c.number);
    if (!c.name) {
      EXPECT_EQ(entry, nullptr) << c.number;
    } else {
      ASSERT_NE(entry, nullptr) << c.number;
      EXPECT_EQ(entry->name, c.name);
    }
  }
}

TEST(PhoneDirectory, ParsesRecordsUntilOneIsIncomplete)
{
  const std::string header = "HDR1";
  const std::string good = Record(Body(1, "One", "100"));
  struct Case {
    const char* what;
    std::string bytes;
    size_t entries;
  };
  // Each case is parsed on its own; its entry count shows where reading stopped.
  const std::vector<Case> cases = {
      {"empty file", "", 0},
      {"header only", header, 0},
      {"short header", "HD", 0},
      {"one record", header + good, 1},
      {"partial length after a record", header + good + "\x05\x00", 1},
      {"first body 3 bytes", header + Le32(3) + "abc" + good, 0},
      {"name without terminator", header + good + Record(Le32(2) + "Two"), 1},
      {"number without terminator",
       header + good +
           Record(Le32(2) + std::string("Two\0"
                                        "200",
                                        7)),
       1},
      {"values cut short", header + good + Record(Body(2, "Two", "200").substr(0, 15)), 1},
      {"length past the end", header + good + Le32(0xFFFFFFF0u) + Body(2, "Two", "200"), 1},
      {"extra body bytes ignored", header + Record(Body(2, "Two", "200") + "tail") + good, 2},
      {"duplicate ids", header + good + Record(Body(1, "Uno", "101")), 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PhoneDirectory::Parse(c.bytes).size(), c.entries) << c.what;
  // With a repeated id, the later record replaces the earlier one.
  EXPECT_EQ(PhoneDirectory::Parse(header + good + Record(Body(1, "Uno", "101"))).at(1).name, "Uno");
}

TEST(PhoneDirectory, FindsTheLowestIdFirstAndNothingInAnEmptyDirectory)
{
  test::ScratchFolder folder;
  // Both records share the number "7"; the file lists id 9 before id 3.
  test::WriteFileBytes(folder / "addr.db", "HDR1" + Record(Body(9, "Nine", "7")) + Record(Body(3, "Three", "7")));
  PhoneDirectory directory;
  // The lookup below succeeds, so the blanks around the path are trimmed.
  directory.Load("  " + (folder / "addr.db") + " ");
  ASSERT_NE(directory.FindByNumber("7"), nullptr);
  // The lower id wins over file order.
  EXPECT_EQ(directory.FindByNumber("7")->name, "Three");

  // No path, or a blank one: "addr.db" in the program folder.
  SetProgramFolder(folder.Path());
  for (std::optional<std::string_view> path :
       {std::optional<std::string_view>(), std::optional<std::string_view>(" ")}) {
    PhoneDirectory fromProgramFolder;
    fromProgramFolder.Load(path);
    EXPECT_EQ(fromProgramFolder.Entries().size(), 2u);
  }
  SetProgramFolder("");

  // A missing file still loads successfully, with no entries.
  EXPECT_TRUE(directory.Load(folder / "missing.db"));
  EXPECT_TRUE(directory.isLoaded());
  EXPECT_TRUE(directory.Entries().empty());
  EXPECT_EQ(directory.FindByNumber("7"), nullptr);
}

TEST(GbkEqualsIgnoringCase, FoldsOnlySingleByteLetters)
{
  EXPECT_TRUE(GbkEqualsIgnoringCase("abc", "ABC"));
  EXPECT_FALSE(GbkEqualsIgnoringCase("abc", "abd"));
  EXPECT_FALSE(GbkEqualsIgnoringCase("abc", "ab"));
  // 0x81 0x41 and 0x81 0x61 are two different double-byte characters whose trail bytes look
  // like 'A' and 'a'.
  EXPECT_FALSE(GbkEqualsIgnoringCase("\x81\x41", "\x81\x61"));
  // The double-byte character matches exactly, and folding then applies to the single-byte letter
  // after it.
  EXPECT_TRUE(GbkEqualsIgnoringCase("\x81\x41z", "\x81\x41Z"));
}

}  // namespace
}  // namespace ui
