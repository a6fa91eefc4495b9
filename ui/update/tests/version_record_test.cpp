// Tests of the version files and the update folder: parsing, the written form and links refused.
#include "update/file_digest.h"
#include "update/update_folder.h"
#include "update/version_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

#include "update_test_files.h"

namespace update {
namespace {

using test::Record;

// Keys that are absent from the text keep their default values, which equal Record().
VersionRecord Parsed(std::string_view text)
{
  VersionRecord record;
  ParseVersionText(text, record);
  return record;
}

// Worked cases: in "kestrova=12" the '1' is skipped and 2 is read. "quelmin2=" still counts as
// quelmin. Values at or above 2147483648 saturate at INT_MAX. A line without '=' changes nothing.
TEST(ParseVersionText, ReadsTheLinesAsTheVersionFilesHoldThem)
{
  const std::string digest(64, 'a');
  struct Case {
    const char* what;
    std::string text;
    VersionRecord expected;
  } cases[] = {
      {"the written form, CR CR LF",
       "[ZEL-VIDEO VERSION]\r\r\nquelmin=v0005\r\r\nkestrova=v0012\r\r\nbrenlow=v0003\r\r\n"
       "zel-video=v0100\r\r\n",
       Record(5, 12, 3, 100)},
      {"line feeds only, no final one", "quelmin=v0001\nkestrova=v0002\nbrenlow=v0003\nzel-video=v0004",
       Record(1, 2, 3, 4)},
      {"CR LF", "[ZEL-VIDEO VERSION]\r\nbrenlow=v0007\r\n", Record(0, 0, 7, 0)},
      {"blanks around a line", "  \tzel-video=v0042  \r\n", Record(0, 0, 0, 42)},
      {"the character after = is skipped", "kestrova=12\n", Record(0, 2, 0, 0)},
      {"leading zeros", "kestrova=v0012\n", Record(0, 12, 0, 0)},
      {"more than four digits", "kestrova=v123456\n", Record(0, 123456, 0, 0)},
      {"digits end at a non-digit", "brenlow=v12a34\n", Record(0, 0, 12, 0)},
      {"no digits", "brenlow=vx\nzel-video=v\nquelmin=\n", Record()},
      {"capital letters are another key", "Kestrova=v0012\nKESTROVA=v0012\n", Record()},
      {"a line beginning with a key counts", "quelmin2=v0009\nbrenlowx=v0004\n", Record(9, 0, 4, 0)},
      {"shorter than a key", "quel=v0009\nkestro=v1\n", Record()},
      {"key without =", "quelmin v0009\n", Record()},
      {"a key without = keeps the earlier value", "quelmin=v0003\nquelmin v0009\n", Record(3, 0, 0, 0)},
      {"duplicates: the last wins", "brenlow=v0001\nbrenlow=v0002\nbrenlow=v0001\n", Record(0, 0, 1, 0)},
      {"20 digits saturate", "zel-video=v12345678901234567890\n", Record(0, 0, 0, INT_MAX)},
      {"the largest int", "zel-video=v2147483647\n", Record(0, 0, 0, INT_MAX)},
      {"one above saturates", "zel-video=v2147483648\n", Record(0, 0, 0, INT_MAX)},
      {"long line: trailing blanks", "quelmin=v0042" + std::string(300, ' ') + "\n", Record(42, 0, 0, 0)},
      {"long line: junk, then a key", std::string(500, 'x') + "\nkestrova=v0003\n", Record(0, 3, 0, 0)},
      {"long value: the rest of the line is a piece of its own",
       "kestrova=v" + std::string(200, '9') + "\nbrenlow=v0002\n", Record(0, INT_MAX, 2, 0)},
      {"other lines and the section are ignored", "[ZEL-VIDEO VERSION]\n; comment\nfoo=v9\n\n", Record()},
      {"empty text", "", Record()},
  };
  // The case name is printed with a failure.
  for (const Case& c : cases)
    EXPECT_EQ(Parsed(c.text), c.expected) << c.what;
}

// Upper-case hex is stored lower-cased. An empty value is stored as a present empty string, unlike
// an absent digest. Unknown names are dropped, and names that only begin with a key are dropped
// too. Digest index 0 is kestrova and index 3 is zel-video.
TEST(ParseVersionText, ReadsDigestLinesWhichKeyReadersIgnore)
{
  const std::string upper(64, 'A');
  VersionRecord record = Parsed("kestrova=v0002\r\r\nsha256-kestrova=" + upper +
                                "\r\r\nsha256-zel-video=\r\r\nsha256-other=ff\r\r\nsha256-brenlowx=ff\n");
  EXPECT_EQ(record.libraryVersion, 2);
  EXPECT_EQ(record.digests[0], std::string(64, 'a'));  // kestrova, lower-cased
  EXPECT_EQ(record.digests[3], std::string());         // present but empty: nothing will match
  EXPECT_FALSE(record.digests[1]);
  EXPECT_FALSE(record.digests[2]);  // "brenlowx" is not the key "brenlow"
}

// The header comes first, then quelmin, kestrova, brenlow and zel-video, each padded to at least
// four digits. INT_MAX is written in full. Each line ends in CR CR LF.
TEST(FormatVersionText, WritesFiveLinesEndingInCarriageReturnsAndLineFeed)
{
  VersionRecord record = Record(5, 12, 3, INT_MAX);
  EXPECT_EQ(FormatVersionText(record, false),
            "[ZEL-VIDEO VERSION]\r\r\nquelmin=v0005\r\r\nkestrova=v0012\r\r\nbrenlow=v0003\r\r\n"
            "zel-video=v2147483647\r\r\n");
  record.digests[2] = Sha256Hex("brenlow bytes");
  std::string text = FormatVersionText(record, true);
  // Only the present digest is written; absent ones add no line.
  EXPECT_EQ(text, FormatVersionText(record, false) + "sha256-brenlow=" + *record.digests[2] + "\r\r\n");
  // The round trip with digests is exact. Without digests, parsing gives the record with its
  // digest unset.
  EXPECT_EQ(Parsed(text), record);
  EXPECT_EQ(Parsed(FormatVersionText(record, false)), Record(5, 12, 3, INT_MAX));
}

// Matching is exact: no case folding and no path parts.
TEST(VersionedFiles, OnlyTheFourNamesOfTheTable)
{
  EXPECT_EQ(FindVersionedFile("libkestrova.so"), 0u);
  EXPECT_EQ(FindVersionedFile("quelmin"), 1u);
  EXPECT_EQ(FindVersionedFile("brenlow"), 2u);
  EXPECT_EQ(FindVersionedFile("orvane"), 3u);
  for (const char* name : {"update", "Orvane", "../orvane", "orvane/", "zel-ver.ini", "", "Kestrova.dll"})
    EXPECT_FALSE(FindVersionedFile(name)) << name;
}

TEST(Sha256, KnownDigest)
{
  // The known SHA-256 of "abc", in lower-case hex.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class FolderTest : public ::testing::Test {
 protected:
  test::ScratchFolder scratch_;
  test::ScratchFolder outside_;
};

// A link, a missing file and a folder all return false and leave the record as it was. A real file
// overwrites only the keys it holds, here quelmin becoming 9 while the others stay 1.
TEST_F(FolderTest, ReadVersionFileNeverFollowsALink)
{
  test::WriteBytes(outside_ / "version.ini", "quelmin=v0009\n");
  ::symlink((outside_ / "version.ini").c_str(), (scratch_ / "version.ini").c_str());
  VersionRecord record = Record(1, 1, 1, 1);
  EXPECT_FALSE(ReadVersionFile(scratch_ / "version.ini", record));
  EXPECT_FALSE(ReadVersionFile(scratch_ / "missing.ini", record));
  EXPECT_FALSE(ReadVersionFile(scratch_.Path(), record));
  EXPECT_EQ(record, Record(1, 1, 1, 1));
  EXPECT_TRUE(ReadVersionFile(outside_ / "version.ini", record));
  EXPECT_EQ(record, Record(9, 1, 1, 1));
}

// Entries under "temp" are removed, folders with their contents. Links are removed as links, so
// the folder and file they point to outside stay.
TEST_F(FolderTest, ClearRemovesEverythingButWhatIsKeptAndNothingBehindLinks)
{
  test::WriteBytes(outside_ / "victim", "keep me");
  test::WriteBytes(scratch_ / "temp/update.log", "log");
  test::WriteBytes(scratch_ / "temp/orvane", "stale");
  test::WriteBytes(scratch_ / "temp/sub/deeper/file", "x");
  ::symlink(outside_.Path().c_str(), (scratch_ / "temp/folder-link").c_str());
  ::symlink((outside_ / "victim").c_str(), (scratch_ / "temp/file-link").c_str());

  auto temp = UpdateFolder::Open(scratch_ / "temp", nullptr);
  ASSERT_TRUE(temp);
  std::string error;
  EXPECT_TRUE(temp->Clear({"update.log"}, &error)) << error;
  EXPECT_EQ(test::Names(scratch_ / "temp"), std::set<std::string>{"update.log"});
  EXPECT_EQ(test::ReadBytes(outside_ / "victim"), "keep me");
}

// Open refuses a link. OpenOrCreate puts a real folder in the link's place, so writes land there
// and none reach the target.
TEST_F(FolderTest, OpenOrCreateReplacesALinkInsteadOfFollowingIt)
{
  ::symlink(outside_.Path().c_str(), (scratch_ / "temp").c_str());
  EXPECT_FALSE(UpdateFolder::Open(scratch_ / "temp", nullptr));
  std::string error;
  auto temp = UpdateFolder::OpenOrCreate(scratch_ / "temp", 0755, &error);
  ASSERT_TRUE(temp) << error;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(scratch_ / "temp")));
  ASSERT_TRUE(temp->WriteFileReplacing("zel-ver.ini", "x", 0644, &error)) << error;
  EXPECT_TRUE(test::Names(outside_.Path()).empty());
}

// The link is replaced by a regular file and its target stays unchanged. Only version.ini is left
// in the folder. A name that leaves the folder is refused for both writing and removing.
TEST_F(FolderTest, WriteFileReplacingReplacesALinkNotItsTarget)
{
  test::WriteBytes(outside_ / "victim", "keep me");
  ::symlink((outside_ / "victim").c_str(), (scratch_ / "version.ini").c_str());
  auto folder = UpdateFolder::Open(scratch_.Path(), nullptr);
  ASSERT_TRUE(folder);
  std::string error;
  ASSERT_TRUE(folder->WriteFileReplacing("version.ini", "new", 0644, &error)) << error;
  EXPECT_EQ(test::ReadBytes(scratch_ / "version.ini"), "new");
  EXPECT_TRUE(folder->IsRegularFile("version.ini"));
  EXPECT_EQ(test::ReadBytes(outside_ / "victim"), "keep me");
  EXPECT_EQ(test::Names(scratch_.Path()), std::set<std::string>{"version.ini"});
  EXPECT_FALSE(folder->WriteFileReplacing("../escape", "x", 0644, &error));
  EXPECT_FALSE(folder->Remove(".."));
}

}  // namespace
}  // namespace update
