// Tests of the settings store: defaults, saved keys, earlier files and the sealed password.
#include "store/config_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/data_protection.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "test_files.h"
#include "store/base64.h"

namespace ui {
namespace {

using test::FixturePath;
using test::ReadFileBytes;
using test::WriteFileBytes;

const std::string kRingGbk = "/opt/orvane/wave/\xC1\xE5\xC9\xF9.wav";  // a GBK file name

class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    SetProgramFolder(folder_.Path());
    SetAppProfilePath(folder_ / "profile/orvane.ini");
    std::filesystem::create_directory(folder_ / "keys");
    SetProtectionKeyFolder(folder_ / "keys");
  }
  void TearDown() override
  {
    SetProgramFolder("");
    SetAppProfilePath("");
    SetProtectionKeyFolder("");
  }
  std::string ConfigPath() const { return folder_ / "config.ini"; }
  std::string ConfigText() const { return ReadFileBytes(ConfigPath()); }

  test::ScratchFolder folder_;
};

// A store with a value other than the default in every member.
ConfigStore FilledStore()
{
  ConfigStore store;
  store.Load();
  store.gatekeepers = {"gk.example.org", "192.0.2.7"};
  store.phoneNumbers = {"8001", "", "8002"};
  store.ringFile = kRingGbk;
  store.bandWidth = 5;
  store.videoSize = 2;
  store.autoReceive = 1;
  store.fastStart = 1;
  store.disableH245 = 1;
  store.disableH245Tunneling = 1;
  store.enableH261 = 0;
  store.enableH263 = 1;
  store.enableG711A = 0;
  store.enableG711U = 1;
  store.enableG729A = 0;
  store.enableG726 = 1;
  store.savePassword = 0;
  store.lastNumber = "8003";
  store.needAgent = 1;
  store.firstLogin = 0;
  store.AddHistory("8003");
  store.AddHistory("\xD5\xC5 9");
  store.AddHistory("8001");
  return store;
}

TEST_F(ConfigStoreTest, NoFileGivesTheDefaults)
{
  ConfigStore store;
  EXPECT_EQ(store.savePassword, 0);
  EXPECT_EQ(store.needAgent, 2);
  EXPECT_EQ(store.firstLogin, 1);
  store.Load();
  EXPECT_TRUE(store.gatekeepers.empty());
  EXPECT_TRUE(store.phoneNumbers.empty());
  EXPECT_TRUE(store.account.empty());
  EXPECT_EQ(store.bandWidth, 3);
  EXPECT_EQ(store.videoSize, 1);
  EXPECT_EQ(store.autoReceive, 0);
  EXPECT_EQ(store.fastStart, 0);
  EXPECT_EQ(store.disableH245, 0);
  EXPECT_EQ(store.disableH245Tunneling, 0);
  for (int enabled :
       {store.enableH261, store.enableH263, store.enableG711A, store.enableG711U, store.enableG729A, store.enableG726})
    EXPECT_EQ(enabled, 1);
  EXPECT_EQ(store.savePassword, 1);
  EXPECT_EQ(store.firstLogin, 1);
  EXPECT_EQ(store.needAgent, 2);
  EXPECT_TRUE(store.lastNumber.empty());
  EXPECT_EQ(store.GetHistoryCount(), 0);
  EXPECT_TRUE(store.ringFile.empty());
  EXPECT_EQ(store.GetRingFile(), folder_ / "wave/ring.wav");
  EXPECT_EQ(store.GetFirstNumber(), "");
  EXPECT_EQ(store.GetFirstGatekeeper(), "");
  EXPECT_EQ(store.bandwidthChoices,
            (std::vector<std::string>{"56K \xB5\xF7\xD6\xC6\xBD\xE2\xB5\xF7\xC6\xF7", "128K ISDN", "512K ADSL",
                                      "1M\xD2\xD4\xC9\xCF LAN(384)", "1M\xD2\xD4\xC9\xCF LAN(768)"}));
  EXPECT_EQ(store.videoSizeChoices, (std::vector<std::string>{"176 X 144 (QCIF)", "352 X 288 (CIF)"}));
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

TEST_F(ConfigStoreTest, SaveWritesEveryKeyInItsOrder)
{
  ConfigStore store = FilledStore();
  ASSERT_TRUE(store.Save()) << store.LastError();
  EXPECT_EQ(ConfigText(), ReadFileBytes(FixturePath("config_golden.ini")));
}

TEST_F(ConfigStoreTest, SavedValuesLoadBackUnchanged)
{
  ConfigStore saved = FilledStore();
  saved.account = "pass \xC3\xDC\xC2\xEB";  // GBK in the password
  ASSERT_TRUE(saved.Save()) << saved.LastError();
  ConfigStore loaded;
  loaded.Load();
  EXPECT_EQ(loaded.gatekeepers, saved.gatekeepers);
  EXPECT_EQ(loaded.phoneNumbers, saved.phoneNumbers);
  EXPECT_EQ(loaded.account, saved.account);
  EXPECT_EQ(loaded.ringFile, kRingGbk);
  EXPECT_EQ(loaded.bandWidth, 5);
  EXPECT_EQ(loaded.videoSize, 2);
  EXPECT_EQ(loaded.fastStart, 1);
  EXPECT_EQ(loaded.disableH245Tunneling, 1);
  EXPECT_EQ(loaded.enableG711A, 0);
  EXPECT_EQ(loaded.savePassword, 0);
  EXPECT_EQ(loaded.lastNumber, "8003");
  EXPECT_EQ(loaded.needAgent, 1);
  EXPECT_EQ(loaded.firstLogin, 0);
  EXPECT_EQ(loaded.history, saved.history);
  EXPECT_EQ(loaded.GetFirstNumber(), "8001");
  EXPECT_EQ(loaded.GetFirstGatekeeper(), "gk.example.org");
}

TEST_F(ConfigStoreTest, ReadsAnEarlierVersionsFile)
{
  // Legacy Base64 password, a list with a missing entry, a history with a blank entry and
  // padded numbers, no "RingFile", a value longer than 259 bytes.
  WriteFileBytes(ConfigPath(),
                 "[Config]\r\n"
                 "GKCount=3\r\nGK0=gk1\r\nGK2=gk3\r\n"
                 "PhoneNumberCount=1\r\nPhoneNumber0=8001\r\n"
                 "Account=" +
                     Base64::Encode("secret\xC3\xDC") +
                     "\r\n"
                     "BandWidth=7x\r\n"
                     "LastNumber=" +
                     std::string(300, '9') +
                     "\r\n"
                     "HistoryCount=4\r\nHistoryItem0= 8001 \r\nHistoryItem1=\"   \"\r\nHistoryItem2=8002\r\n");
  ConfigStore store;
  store.Load();
  EXPECT_EQ(store.gatekeepers, (std::vector<std::string>{"gk1", "", "gk3"}));
  EXPECT_EQ(store.account, "secret\xC3\xDC");
  EXPECT_EQ(store.ringFile, folder_ / "wave/ring.wav");
  EXPECT_EQ(store.bandWidth, 7);
  EXPECT_EQ(store.lastNumber, std::string(259, '9'));
  EXPECT_EQ(store.history, (CallHistory{"8001", "8002"}));

  // The next Save writes the sealed form, and the full ring path.
  ASSERT_TRUE(store.Save()) << store.LastError();
  ProfileFile file(ConfigPath());
  std::string stored = file.ReadString("Config", "Account");
  ASSERT_EQ(stored.rfind(std::string(ConfigStore::kProtectedPrefix), 0), 0u) << stored;
  EXPECT_EQ(stored.find("secret"), std::string::npos);
  auto blob = Base64::Decode(stored.substr(ConfigStore::kProtectedPrefix.size()));
  ASSERT_TRUE(blob);
  EXPECT_EQ(UnprotectData(*blob), "secret\xC3\xDC");
  EXPECT_EQ(file.ReadString("Config", "RingFile"), folder_ / "wave/ring.wav");
  ConfigStore reloaded;
  reloaded.Load();
  EXPECT_EQ(reloaded.account, "secret\xC3\xDC");
}

TEST_F(ConfigStoreTest, PasswordThatCannotBeUnsealedIsEmpty)
{
  ConfigStore store;
  store.Load();
  store.account = "secret";
  ASSERT_TRUE(store.Save());
  // Another user's key: the sealed value no longer opens.
  std::filesystem::create_directory(folder_ / "other-keys");
  SetProtectionKeyFolder(folder_ / "other-keys");
  for (std::string value : {std::string(""), std::string("dp1:AAAA"), std::string("dp1:%%%"), std::string("%%%")}) {
    ConfigStore other;
    other.Load();
    EXPECT_EQ(other.account, "");
    if (!value.empty()) {
      ASSERT_TRUE(ProfileFile(ConfigPath()).WriteString("Config", "Account", value));
    }
  }
}

TEST_F(ConfigStoreTest, FileHoldingThePasswordIsOwnerOnly)
{
  WriteFileBytes(ConfigPath(), "[Config]\nBandWidth=2\n");
  ::chmod(ConfigPath().c_str(), 0644);
  ConfigStore store;
  store.Load();
  store.account = "secret";
  ASSERT_TRUE(store.Save());
  struct stat st {};
  ASSERT_EQ(::stat(ConfigPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove(ConfigPath());
  ASSERT_TRUE(store.Save());
  ASSERT_EQ(::stat(ConfigPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigStoreTest, FailedWritesAreReported)
{
  // The program folder is a file: nothing can be written there.
  WriteFileBytes(folder_ / "not-a-folder", "x");
  SetProgramFolder(folder_ / "not-a-folder/");
  ConfigStore store;
  store.Load();
  EXPECT_FALSE(store.Save());
  EXPECT_FALSE(store.LastError().empty());
  EXPECT_FALSE(store.WriteString("LastNumber", "1"));
  EXPECT_FALSE(store.WriteInt("BandWidth", 1));
}

TEST_F(ConfigStoreTest, PasswordThatCannotBeSealedIsNotStored)
{
  // A key folder that cannot hold the key file: no key, so no sealing.
  WriteFileBytes(folder_ / "not-a-folder", "x");
  SetProtectionKeyFolder(folder_ / "not-a-folder");
  ConfigStore store;
  store.Load();
  store.account = "secret";
  store.lastNumber = "8009";
  EXPECT_FALSE(store.Save());
  EXPECT_NE(store.LastError().find("password"), std::string::npos);
  EXPECT_EQ(ConfigText().find("secret"), std::string::npos);
  EXPECT_EQ(ProfileFile(ConfigPath()).ReadString("Config", "Account", "absent"), "");
  EXPECT_EQ(ProfileFile(ConfigPath()).ReadString("Config", "LastNumber"), "8009");
}

TEST_F(ConfigStoreTest, ShortenedListsLeaveTheirOldKeysUnread)
{
  ConfigStore store;
  store.Load();
  store.gatekeepers = {"a", "b", "c"};
  ASSERT_TRUE(store.Save());
  store.gatekeepers = {"d"};
  ASSERT_TRUE(store.Save());
  EXPECT_EQ(ProfileFile(ConfigPath()).ReadString("Config", "GK2"), "c");
  ConfigStore loaded;
  loaded.Load();
  EXPECT_EQ(loaded.gatekeepers, (std::vector<std::string>{"d"}));
}

TEST_F(ConfigStoreTest, DamagedListCountsAreBounded)
{
  // Counts of two billion: Load reads at most kMaxListEntries entries of each list.
  WriteFileBytes(ConfigPath(),
                 "[Config]\nGKCount=2000000000\nGK0=gk\nPhoneNumberCount=2147483647\n"
                 "HistoryCount=2000000000\nHistoryItem1=8001\n");
  ConfigStore store;
  store.Load();
  ASSERT_EQ(store.gatekeepers.size(), size_t(ConfigStore::kMaxListEntries));
  EXPECT_EQ(store.gatekeepers.front(), "gk");
  EXPECT_EQ(store.phoneNumbers.size(), size_t(ConfigStore::kMaxListEntries));
  EXPECT_EQ(store.GetHistoryCount(), 1);
}

TEST(ConfigStoreHistory, AddHistoryTrimsMovesAndKeepsTen)
{
  struct Case {
    CallHistory before;
    std::string added;
    CallHistory after;
  };
  const std::vector<Case> cases = {
      {{}, "8001", {"8001"}},
      {{}, " 8001 ", {"8001"}},
      {{"1", "2", "3", "4", "8001", "6"}, " 8001\t", {"8001", "1", "2", "3", "4", "6"}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "11", {"11", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "10", {"10", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "5", {"5", "1", "2", "3", "4", "6", "7", "8", "9", "10"}},
      {{"abc"}, "ABC", {"ABC", "abc"}},  // case-sensitive
      {{"\xD5\xC5"}, "\xD5\xC5", {"\xD5\xC5"}},
  };
  for (const Case& c : cases) {
    ConfigStore store;
    store.history = c.before;
    store.AddHistory(c.added);
    EXPECT_EQ(store.history, c.after) << c.added;
  }
}

TEST(ConfigStoreHistory, HistoryItems)
{
  ConfigStore store;
  store.history = {"3", "2", "1"};
  EXPECT_EQ(store.GetHistoryCount(), 3);
  EXPECT_EQ(store.GetHistoryItem(0), "3");
  EXPECT_EQ(store.GetHistoryItem(2), "1");
  EXPECT_EQ(store.GetHistoryItem(-1), "");
  EXPECT_THROW(store.GetHistoryItem(3), std::out_of_range);
}

TEST_F(ConfigStoreTest, ApplicationProfileSettings)
{
  EXPECT_EQ(DefaultNatTestAddress(), "127.0.0.1");
  EXPECT_EQ(ReadNatTestAddress(), "127.0.0.1");
  EXPECT_EQ(ReadUseAgent(), 1);
  ASSERT_TRUE(WriteNatTestAddress("config.example.net"));
  ASSERT_TRUE(WriteUseAgent(0));
  EXPECT_EQ(ReadNatTestAddress(), "config.example.net");
  EXPECT_EQ(ReadUseAgent(), 0);
  EXPECT_EQ(ProfileFile(folder_ / "profile/orvane.ini").ReadString("Brelvik H.323", "NAT-TestIP"),
            "config.example.net");

  SetAppProfilePath(folder_ / "not-a-folder/x/orvane.ini");
  WriteFileBytes(folder_ / "not-a-folder", "x");
  std::string error;
  EXPECT_FALSE(WriteUseAgent(1, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace ui
