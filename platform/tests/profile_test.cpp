// Tests of private-profile files: reading, editing in place, refusals, atomic writes and modes.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "unprivileged.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

// "网守" (gatekeeper) and "电话" (phone) in GBK.
const std::string kGbkGatekeeper = "\xCD\xF8\xCA\xD8";
const std::string kGbkPhone = "\xB5\xE7\xBB\xB0";

// Writes in binary mode so "\r\n" endings and high bytes land exactly as given; the temporary
// stream is closed at the end of the statement, so the file is complete before the code under test
// opens it.
void WriteText(const std::string &path, const std::string &content)
{
  std::ofstream(path, std::ios::binary) << content;
}

// Reads the whole file byte for byte, so line endings can be compared exactly; a file that cannot
// be opened yields an empty string.
std::string ReadText(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits; a failed stat
// gives 0, which matches none of the modes the tests expect.
mode_t ModeOf(const std::string &path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A file replaced by rename gets a new inode while one rewritten in place keeps its own, so
// comparing inodes tells the two kinds of write apart; 0 means stat failed.
ino_t InodeOf(const std::string &path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Sorted because directory_iterator gives no defined order; the tests use the list to prove that
// no temporary file was left beside the profile.
std::vector<std::string> FolderEntries(const std::string &folder)
{
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every test gets its own empty temporary folder; path_ names a file in it that does not exist
// until a test writes it.
class ProfileTest : public testing::Test {
 protected:
  TempFolder temp_;
  // Declared after temp_, so temp_ is already constructed when this initializer uses it.
  std::string path_ = temp_ / "config.ini";
};

// ---- reading ----

struct ReadCase {
  const char *name;
  std::string content;
  std::string section;
  std::string key;
  std::string expected;  // with default "DEF"
};

class ProfileReadTest : public ProfileTest, public testing::WithParamInterface<ReadCase> {};

// Each case writes its content, then reads with the default "DEF", so a table entry of "DEF" means
// the key was not found.
TEST_P(ProfileReadTest, ReadsLikeThePrivateProfile)
{
  WriteText(path_, GetParam().content);
  ProfileFile profile(path_);
  EXPECT_EQ(profile.ReadString(GetParam().section, GetParam().key, "DEF"), GetParam().expected);
}

// Each case name becomes the test name, so names must stay unique identifiers. The cases show that
// section and key names match without regard to ASCII case, yet the second byte of a double-byte
// character is never folded, so 0xB0 0x61 does not match 0xB0 0x41; blanks around names and values
// are trimmed, one pair of matching quotes is stripped, the first of duplicate keys wins, a
// section named again later is searched too, and keys outside the asked section never match.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileReadTest,
    testing::Values(ReadCase{"plain", "[Config]\nGKCount=3\n", "Config", "GKCount", "3"},
                    ReadCase{"absent_key", "[Config]\nGKCount=3\n", "Config", "GK0", "DEF"},
                    ReadCase{"absent_section", "[Config]\nGKCount=3\n", "Other", "GKCount", "DEF"},
                    ReadCase{"section_case", "[config]\nx=1\n", "CONFIG", "x", "1"},
                    ReadCase{"key_case", "[Brelvik H.323]\nuse-agent=0\n", "Brelvik H.323", "Use-Agent", "0"},
                    ReadCase{"gbk_trail_byte_is_not_folded", "[S]\n\xB0\x61=lower\n", "S", "\xB0\x41", "DEF"},
                    ReadCase{"gbk_key_and_value", "[S]\n" + kGbkPhone + "=" + kGbkGatekeeper + "\n", "S", kGbkPhone,
                             kGbkGatekeeper},
                    ReadCase{"blanks_around", "  [ Config ]  \n  key  =  some value \t\n", "Config", "key",
                             "some value"},
                    ReadCase{"empty_value", "[S]\nkey=\n", "S", "key", ""},
                    ReadCase{"double_quotes_removed", "[S]\nkey=\" padded \"\n", "S", "key", " padded "},
                    ReadCase{"single_quotes_removed", "[S]\nkey='x'\n", "S", "key", "x"},
                    ReadCase{"unmatched_quote_kept", "[S]\nkey=\"x\n", "S", "key", "\"x"},
                    ReadCase{"equals_in_value", "[S]\nkey=a=b\n", "S", "key", "a=b"},
                    ReadCase{"crlf_file", "[S]\r\nkey=v\r\nnext=w\r\n", "S", "key", "v"},
                    ReadCase{"no_final_newline", "[S]\nkey=v", "S", "key", "v"},
                    ReadCase{"comment_is_no_key", "[S]\n;key=c\n", "S", ";key", "DEF"},
                    ReadCase{"odd_lines_skipped", "junk\n[S]\nnot a key\n[broken\nkey=v\n", "S", "key", "v"},
                    ReadCase{"first_of_duplicates", "[S]\nkey=1\nkey=2\n", "S", "key", "1"},
                    ReadCase{"later_same_section", "[S]\na=1\n[T]\nb=2\n[s]\nkey=3\n", "S", "key", "3"},
                    ReadCase{"key_of_other_section", "[T]\nkey=1\n[S]\n", "S", "key", "DEF"},
                    ReadCase{"key_before_any_section", "key=1\n[S]\n", "S", "key", "DEF"}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a file, CanRead is false and every read, string or integer, returns the given default.
TEST_F(ProfileTest, MissingFileGivesDefaults)
{
  ProfileFile profile(temp_ / "absent.ini");
  EXPECT_FALSE(profile.CanRead());
  EXPECT_EQ(profile.ReadString("S", "k", "fallback"), "fallback");
  EXPECT_EQ(profile.ReadInt("S", "k", 3), 3);
  EXPECT_FALSE(profile.KeyExists("S", "k"));
}

TEST_F(ProfileTest, ValueAndDefaultAreCutToTheMaximumWithoutSplittingACharacter)
{
  std::string longValue(300, 'x');
  std::string gbkValue = std::string(258, 'a') + kGbkPhone;  // a character straddles 259
  WriteText(path_, "[Config]\nRingFile=" + longValue + "\nName=" + gbkValue + "\n");
  ProfileFile profile(path_);
  // With a cap of 259 the 300-byte value is cut to its first 259 bytes.
  EXPECT_EQ(profile.ReadString("Config", "RingFile", "", 259), std::string(259, 'x'));
  // The two-byte character would occupy bytes 259 and 260, so a 259-byte cap cannot hold it whole
  // and drops it entirely, leaving the 258 'a's.
  EXPECT_EQ(profile.ReadString("Config", "Name", "", 259), std::string(258, 'a'));
  // The default is cut to the same cap as a stored value.
  EXPECT_EQ(profile.ReadString("Config", "Absent", longValue, 259), std::string(259, 'x'));
  // Without a cap argument all 300 bytes come back.
  EXPECT_EQ(profile.ReadString("Config", "RingFile"), longValue);
}

struct IntCase {
  const char *name;
  const char *value;  // nullptr: key absent
  int expected;       // with default 77
};

class ProfileIntTest : public ProfileTest, public testing::WithParamInterface<IntCase> {};

TEST_P(ProfileIntTest, ParsesLikeGetPrivateProfileInt)
{
  // A null value writes the section with no key at all, which the "absent" case needs.
  WriteText(path_, GetParam().value ? std::string("[S]\nn=") + GetParam().value + "\n" : "[S]\n");
  EXPECT_EQ(ProfileFile(path_).ReadInt("S", "n", 77), GetParam().expected);
}

// The default 77 comes back only when the key is missing or its value is empty or blank; other
// text is parsed as an optional sign and decimal digits, stopping at the first other character, so
// "abc" and "0x1A" give 0, "3.9" gives 3 and "- 5" gives 0. Quotes are stripped first, so "'9'"
// gives 9. Digits accumulate modulo 2^32: 4294967295 reads as -1 and 4294967296 as 0.
INSTANTIATE_TEST_SUITE_P(Table, ProfileIntTest,
                         testing::Values(IntCase{"absent", nullptr, 77}, IntCase{"empty", "", 77},
                                         IntCase{"blanks_only", "   ", 77}, IntCase{"plain", "12", 12},
                                         IntCase{"zero", "0", 0}, IntCase{"negative", "-5", -5},
                                         IntCase{"plus", "+7", 7}, IntCase{"blanks_around", "  42  ", 42},
                                         IntCase{"trailing_text", "12abc", 12}, IntCase{"no_digits", "abc", 0},
                                         IntCase{"hex_is_not_read", "0x1A", 0}, IntCase{"sign_then_blank", "- 5", 0},
                                         IntCase{"quoted", "'9'", 9}, IntCase{"max_int", "2147483647", 2147483647},
                                         IntCase{"wraps_to_negative", "4294967295", -1},
                                         IntCase{"wraps_at_32_bits", "4294967296", 0},
                                         IntCase{"decimal_point", "3.9", 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- writing ----

TEST_F(ProfileTest, ValuesReadBackExactlyAsWritten)
{
  // Each value is one a careless writer would lose: the empty string, blanks at either end that
  // reading trims, quotes that reading strips, a lone quote, the separators '=', ';' and brackets,
  // a tab, non-ASCII bytes and a 5000-byte value far beyond the 259-byte cap used elsewhere.
  const std::vector<std::string> values = {
      "",
      "8001",
      kGbkGatekeeper + " " + kGbkPhone,
      "  leading and trailing  ",
      "\"quoted\"",
      "'single'",
      "\"",
      "a=b;c[d]",
      "\t",
      std::string("\x80\xFF\x81\x7F", 4),
      std::string(5000, 'z'),
  };
  ProfileFile profile(path_);
  // Every value goes to its own key through a separate write, so each later write must keep the
  // earlier keys intact.
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_TRUE(profile.WriteString("Config", "K" + std::to_string(i), values[i])) << profile.GetErrorText();
  // Read without a cap, so even the 5000-byte value must return whole.
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(profile.ReadString("Config", "K" + std::to_string(i), "DEF"), values[i]) << i;
  // WriteInt stores the decimal text, which both the integer and the string reader see.
  ASSERT_TRUE(profile.WriteInt("Config", "Neg", -12));
  EXPECT_EQ(profile.ReadInt("Config", "Neg", 0), -12);
  EXPECT_EQ(profile.ReadString("Config", "Neg"), "-12");
}

struct EditCase {
  const char *name;
  std::string before;
  // Returns the edit's own result, which the test requires to be true.
  std::function<bool(ProfileFile &)> edit;
  std::string after;
};

class ProfileEditTest : public ProfileTest, public testing::WithParamInterface<EditCase> {};

TEST_P(ProfileEditTest, KeepsEverythingElseInPlace)
{
  // An empty before leaves the file uncreated, so that case starts from a missing file.
  if (!GetParam().before.empty())
    WriteText(path_, GetParam().before);
  ProfileFile profile(path_);
  ASSERT_TRUE(GetParam().edit(profile)) << profile.GetErrorText();
  // The whole file is compared byte for byte, so any moved, dropped or rewritten line fails the
  // case.
  EXPECT_EQ(ReadText(path_), GetParam().after);
}

// Holds the lines a rewrite could lose: a comment and a stray line before any section, a comment
// inside a section, a blank line between sections and a line without '='.
const std::string kOddFile =
    "; settings of the telephone\n"
    "stray line before sections\n"
    "[Config]\n"
    "GKCount=1\n"
    "; a comment in the section\n"
    "GK0=10.0.0.1\n"
    "\n"
    "[Other]\n"
    "weird line without equals\n"
    "x=1\n";

// The expected files show the rules of an edit: a changed key keeps its stored spelling even when
// named in another case, a new key goes after the section's last key and before any blank line, a
// new section is appended after one blank line, deleting a section drops its header and every line
// after it, deleting an absent key succeeds without change, the file's CRLF endings are reused for
// new lines, a missing final newline is supplied, and a value with outer blanks is written inside
// double quotes.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileEditTest,
    testing::Values(EditCase{"new_file", "", [](ProfileFile &p) { return p.WriteString("Config", "A", "1"); },
                             "[Config]\nA=1\n"},
                    EditCase{"change_in_place_keeps_key_spelling", kOddFile,
                             [](ProfileFile &p) { return p.WriteString("CONFIG", "gk0", kGbkGatekeeper); },
                             "; settings of the telephone\nstray line before sections\n[Config]\nGKCount=1\n"
                             "; a comment in the section\nGK0=" +
                                 kGbkGatekeeper +
                                 "\n\n[Other]\n"
                                 "weird line without equals\nx=1\n"},
                    EditCase{"new_key_at_end_of_section_before_blank_line", kOddFile,
                             [](ProfileFile &p) { return p.WriteString("Config", "GK1", "b"); },
                             "; settings of the telephone\nstray line before sections\n[Config]\nGKCount=1\n"
                             "; a comment in the section\nGK0=10.0.0.1\nGK1=b\n\n[Other]\n"
                             "weird line without equals\nx=1\n"},
                    EditCase{"new_key_in_last_section", kOddFile,
                             [](ProfileFile &p) { return p.WriteInt("other", "y", 2); }, kOddFile + "y=2\n"},
                    EditCase{"new_section_at_end", kOddFile,
                             [](ProfileFile &p) { return p.WriteString("Brelvik H.323", "Use-Agent", "1"); },
                             kOddFile + "\n[Brelvik H.323]\nUse-Agent=1\n"},
                    EditCase{"delete_key", kOddFile, [](ProfileFile &p) { return p.DeleteKey("Config", "GK0"); },
                             "; settings of the telephone\nstray line before sections\n[Config]\nGKCount=1\n"
                             "; a comment in the section\n\n[Other]\nweird line without equals\nx=1\n"},
                    EditCase{"delete_absent_key_changes_nothing", kOddFile,
                             [](ProfileFile &p) { return p.DeleteKey("Config", "Nope"); }, kOddFile},
                    EditCase{"delete_section", kOddFile, [](ProfileFile &p) { return p.DeleteSection("other"); },
                             "; settings of the telephone\nstray line before sections\n[Config]\nGKCount=1\n"
                             "; a comment in the section\nGK0=10.0.0.1\n\n"},
                    EditCase{"crlf_kept_and_used", "[S]\r\na=1\r\n",
                             [](ProfileFile &p) { return p.WriteString("S", "b", "2"); }, "[S]\r\na=1\r\nb=2\r\n"},
                    EditCase{"missing_final_newline", "[S]\na=1",
                             [](ProfileFile &p) { return p.WriteString("S", "b", "2"); }, "[S]\na=1\nb=2\n"},
                    EditCase{"bare_carriage_return_at_end", "[S]\na=1\r",
                             [](ProfileFile &p) { return p.WriteString("T", "b", "2"); }, "[S]\na=1\r\n\n[T]\nb=2\n"},
                    EditCase{"value_needing_quotes", "", [](ProfileFile &p) { return p.WriteString("S", "a", " x "); },
                             "[S]\na=\" x \"\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Each refused write would otherwise change the file's structure: a line break or NUL in a value,
// or '=', a leading blank, ';' or '[' in a key, or ']' or a line break in a section name.
TEST_F(ProfileTest, UnstorableNamesAndValuesAreRefusedAndTheFileIsUntouched)
{
  WriteText(path_, kOddFile);
  ProfileFile profile(path_);
  // Stored as is, the value would add a second line that later reads as a key GK1.
  EXPECT_FALSE(profile.WriteString("Config", "GK0", "a\nGK1=injected"));
  // A refusal also leaves an error text.
  EXPECT_FALSE(profile.GetErrorText().empty());
  EXPECT_FALSE(profile.WriteString("Config", "GK0", "a\rb"));
  EXPECT_FALSE(profile.WriteString("Config", "GK0", std::string("a\0b", 3)));
  EXPECT_FALSE(profile.WriteString("Config", "a=b", "1"));
  EXPECT_FALSE(profile.WriteString("Config", "", "1"));
  EXPECT_FALSE(profile.WriteString("Config", " padded", "1"));
  EXPECT_FALSE(profile.WriteString("Config", ";comment", "1"));
  EXPECT_FALSE(profile.WriteString("Config", "[x]", "1"));
  EXPECT_FALSE(profile.WriteString("Con]fig", "k", "1"));
  EXPECT_FALSE(profile.WriteString("Config\n[Evil", "k", "1"));
  // After all the refusals the file is still byte for byte what was written.
  EXPECT_EQ(ReadText(path_), kOddFile);
}

// ---- one reading for many keys, many keys in one write ----

TEST_F(ProfileTest, SnapshotReadsAsTheFileDidWhenItWasTaken)
{
  // Blanks around '=' and the quotes around "a b" are removed, and "-7x" parses as -7.
  WriteText(path_, "[Config]\nGK0 = \"a b\"\nCount=-7x\n" + std::string("Name=") + kGbkPhone + "\n");
  ProfileFile profile(path_);
  const ProfileSnapshot snapshot = profile.Read();
  // Overwritten after the snapshot was taken, so every snapshot read below must still see the old
  // content.
  WriteText(path_, "[Config]\nGK0=changed\n");
  EXPECT_TRUE(snapshot.CanRead());
  EXPECT_EQ(snapshot.ReadString("config", "gk0"), "a b");
  EXPECT_EQ(snapshot.ReadInt("Config", "Count", 5), -7);
  // With a cap of 3 only the first two-byte character of the four-byte value fits, so two bytes
  // come back.
  EXPECT_EQ(snapshot.ReadString("Config", "Name", "", 3), kGbkPhone.substr(0, 2));
  EXPECT_TRUE(snapshot.KeyExists("Config", "Name"));
  EXPECT_EQ(snapshot.ReadString("Config", "Missing", "dflt"), "dflt");
  // The file object itself reads the current file, not the snapshot.
  EXPECT_EQ(profile.ReadString("Config", "GK0"), "changed");

  std::filesystem::remove(path_);
  // A snapshot of a missing file answers like a missing file: unreadable, defaults and no keys.
  const ProfileSnapshot none = profile.Read();
  EXPECT_FALSE(none.CanRead());
  EXPECT_EQ(none.ReadInt("Config", "Count", 5), 5);
  EXPECT_FALSE(none.KeyExists("Config", "GK0"));
}

TEST_F(ProfileTest, WriteStringsSetsEveryKeyInOneReplacement)
{
  WriteText(path_, kOddFile);
  ProfileFile one(temp_ / "one.ini");
  WriteText(one.GetPath(), kOddFile);
  // GK0 appears twice, so the later "b" must win, just as when the entries are written one after
  // another into the second file.
  const std::vector<ProfileEntry> entries = {{"GK0", "a"}, {"New", " padded "}, {"GK0", "b"}, {"Name", kGbkGatekeeper}};
  for (const ProfileEntry &entry : entries)
    ASSERT_TRUE(one.WriteString("Config", entry.key, entry.value));
  ProfileFile profile(path_);
  // Taken before the batch write to show that it replaces the file rather than rewriting it.
  const ino_t before = InodeOf(path_);
  ASSERT_TRUE(profile.WriteStrings("Config", entries));
  // The same file as the writes one by one give.
  EXPECT_EQ(ReadText(path_), ReadText(one.GetPath()));
  EXPECT_NE(before, InodeOf(path_)) << "the file was rewritten in place, not replaced";
  // Nothing to change: the file is left alone.
  const std::vector<ProfileEntry> same = {{"GK0", "b"}, {"Name", kGbkGatekeeper}};
  const ino_t written = InodeOf(path_);
  // Every entry already holds its value, so the inode checked next must be unchanged.
  ASSERT_TRUE(profile.WriteStrings("Config", same));
  EXPECT_EQ(InodeOf(path_), written);
}

TEST_F(ProfileTest, WriteStringsStopsAtTheFirstEntryThatCannotBeStored)
{
  ProfileFile profile(path_);
  // "a" is stored, the line break in "b" is refused and "c" is never reached, as the file content
  // checked next shows.
  EXPECT_FALSE(profile.WriteStrings("S", {{"a", "1"}, {"b", "2\n"}, {"c", "3"}}));
  EXPECT_FALSE(profile.GetErrorText().empty());
  EXPECT_EQ(ReadText(path_), "[S]\na=1\n");
  // A key of "=" is refused before anything is stored, so the file stays as it was.
  EXPECT_FALSE(profile.WriteStrings("S", {{"=", "1"}}));
  EXPECT_EQ(ReadText(path_), "[S]\na=1\n");
}

TEST_F(ProfileTest, WriteReplacesTheFileAtomicallyAndLeavesNoTemporaryFile)
{
  ProfileFile profile(path_);
  ASSERT_TRUE(profile.WriteString("S", "a", "1"));
  std::filesystem::path before = std::filesystem::path(path_);
  struct stat first;
  ASSERT_EQ(stat(path_.c_str(), &first), 0);
  ASSERT_TRUE(profile.WriteString("S", "b", "2"));
  struct stat second;
  ASSERT_EQ(stat(path_.c_str(), &second), 0);
  // A new inode after the second write shows the file was replaced by a new one.
  EXPECT_NE(first.st_ino, second.st_ino) << "the file was rewritten in place, not replaced";
  // Only the profile itself remains, so whatever temporary file the replacement used is gone.
  EXPECT_EQ(FolderEntries(temp_.Path()), std::vector<std::string>{"config.ini"});
}

TEST_F(ProfileTest, NewFileFollowsTheUmaskAndAnExistingFileKeepsItsMode)
{
  // The old mask is kept to be put back at the end.
  mode_t mask = umask(022);
  ProfileFile profile(path_);
  ASSERT_TRUE(profile.WriteString("S", "a", "1"));
  // A new file gets 0666 less the mask: 0666 & ~022 is 0644.
  EXPECT_EQ(ModeOf(path_), 0644u);
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(profile.WriteString("S", "a", "2"));
  // Replacing an existing file keeps its 0640 mode instead of the umask result.
  EXPECT_EQ(ModeOf(path_), 0640u);
  umask(mask);
}

TEST_F(ProfileTest, RequestedModeIsAppliedToNewAndExistingFiles)
{
  WriteText(path_, "[Config]\nAccount=x\n");
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  ProfileFile profile(path_);
  // The requested mode overrides both the umask and the existing file's 0644.
  profile.SetFileMode(0600);
  ASSERT_TRUE(profile.WriteString("Config", "Account", "x"));  // same value: only the mode
  EXPECT_EQ(ModeOf(path_), 0600u);
  // A file that did not exist also ends up with the requested mode.
  ProfileFile fresh(temp_ / "fresh.ini");
  fresh.SetFileMode(0600);
  ASSERT_TRUE(fresh.WriteString("Config", "Account", "secret"));
  EXPECT_EQ(ModeOf(temp_ / "fresh.ini"), 0600u);
}

TEST_F(ProfileTest, SymbolicLinkIsFollowed)
{
  std::string target = temp_ / "real.ini";
  WriteText(target, "[S]\na=1\n");
  std::filesystem::create_symlink(target, path_);
  ProfileFile profile(path_);
  ASSERT_TRUE(profile.WriteString("S", "a", "2"));
  // The link itself survives, and the target holds the new content.
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(ReadText(target), "[S]\na=2\n");
}

TEST_F(ProfileTest, FolderInsteadOfFileFailsToWrite)
{
  // A folder takes the profile's path.
  std::filesystem::create_directory(path_);
  ProfileFile profile(path_);
  EXPECT_FALSE(profile.WriteString("S", "a", "1"));
  EXPECT_FALSE(profile.GetErrorText().empty());
  // The failed write leaves the folder in place.
  EXPECT_TRUE(std::filesystem::is_directory(path_));
}

TEST(ProfilePermissions, UnreadableFileIsNeverOverwritten)
{
  // The check runs inside RunWherePermissionsHold and returns an empty string when every step
  // passes, or a description of the first one that failed.
  std::string problem = RunWherePermissionsHold([]() -> std::string {
    TempFolder temp;
    std::string path = temp / "config.ini";
    WriteText(path, "[Config]\nGKCount=2\nAccount=secret\n");
    // Mode 0 removes every permission, even the owner's read.
    if (chmod(path.c_str(), 0) != 0)
      return "chmod failed";
    ProfileFile profile(path);
    if (profile.CanRead())
      return "an unreadable file counted as readable";
    // A value of 2 here would mean the file was read after all.
    if (profile.ReadInt("Config", "GKCount", 0) != 0)
      return "an unreadable file gave a value";
    // A write without the old content would lose Account, so it must fail.
    if (profile.WriteString("Config", "GKCount", "0"))
      return "the write over an unreadable file reported success";
    // The error text must name the file.
    if (profile.GetErrorText().find("config.ini") == std::string::npos)
      return "no reason given: " + profile.GetErrorText();
    // Read permission is restored so the content can be checked.
    if (chmod(path.c_str(), 0600) != 0)
      return "chmod back failed";
    if (ReadText(path) != "[Config]\nGKCount=2\nAccount=secret\n")
      return "the file was changed: " + ReadText(path);
    return "";
  });
  EXPECT_EQ(problem, "");
}

TEST(ProfilePermissions, ReadOnlyFolderFailsTheWriteAndKeepsTheFile)
{
  std::string problem = RunWherePermissionsHold([]() -> std::string {
    TempFolder temp;
    std::string path = temp / "config.ini";
    WriteText(path, "[Config]\nA=1\n");
    // 0500 lets the folder be listed but not written, so no new file can be created in it.
    if (chmod(temp.Path().c_str(), 0500) != 0)
      return "chmod failed";
    ProfileFile profile(path);
    bool written = profile.WriteString("Config", "A", "2");
    std::string error = profile.GetErrorText();
    // Write permission comes back before any check can return, so the folder can be inspected and
    // cleaned up.
    chmod(temp.Path().c_str(), 0700);
    if (written)
      return "the write into a read-only folder reported success";
    if (error.empty())
      return "no reason given";
    if (ReadText(path) != "[Config]\nA=1\n")
      return "the file was changed";
    if (FolderEntries(temp.Path()) != std::vector<std::string>{"config.ini"})
      return "a temporary file was left behind";
    return "";
  });
  EXPECT_EQ(problem, "");
}

TEST(AppProfile, LivesInTheUserConfigFolderAndCanBeMoved)
{
  TempFolder temp;
  // The old value is saved so the environment can be put back at the end.
  const char *old = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", temp.Path().c_str(), 1);
  // The profile path is the application's folder and file under XDG_CONFIG_HOME.
  EXPECT_EQ(AppProfilePath(), temp.Path() + "/orvane/orvane.ini");
  ProfileFile profile = AppProfile();
  // The file does not exist yet, so the default comes back.
  EXPECT_EQ(profile.ReadInt("Brelvik H.323", "Use-Agent", 1), 1);
  ASSERT_TRUE(profile.WriteInt("Brelvik H.323", "Use-Agent", 0)) << profile.GetErrorText();
  // A fresh AppProfile sees the value just written.
  EXPECT_EQ(AppProfile().ReadInt("Brelvik H.323", "Use-Agent", 1), 0);
  // The folder created for the profile gets mode 0700.
  EXPECT_EQ(ModeOf(temp / "orvane"), 0700u);

  // An explicit path overrides the computed one; an empty path brings the computed one back.
  SetAppProfilePath(temp / "elsewhere.ini");
  EXPECT_EQ(AppProfile().GetPath(), temp / "elsewhere.ini");
  SetAppProfilePath("");
  EXPECT_EQ(AppProfilePath(), temp.Path() + "/orvane/orvane.ini");
  // Restores or removes the variable as it was before.
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
