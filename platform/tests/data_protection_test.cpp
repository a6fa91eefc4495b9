// Tests of per-user data protection: round trips, fresh seals, refused damage and the key file.
#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Fixed number of bytes a blob adds on top of its plain text, whatever the length; for the 8-byte
// "p4ssw0rd" the blob must be 8 + 29 = 37 bytes.
constexpr std::size_t kOverhead = 1 + 12 + 16;

// Returns the permission bits, including setuid, setgid and sticky, or 0 when stat fails, so a
// missing file makes the 0600 and 0700 comparisons fail instead of reading garbage.
mode_t ModeOf(const std::string& path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class DataProtectionTest : public testing::Test {
 protected:
  // Each test gets a key folder inside its own temporary folder, so no real user key is read or
  // made; TearDown passes an empty folder, which selects the default location again.
  void SetUp() override { SetProtectionKeyFolder(temp_ / "keys"); }
  void TearDown() override { SetProtectionKeyFolder(""); }

  TempFolder temp_;
};

TEST_F(DataProtectionTest, RoundTripsAnyBytes)
{
  std::string binary;
  // Since 7 shares no factor with 256, every run of 256 consecutive values of i yields all 256
  // byte values, zero included.
  for (int i = 0; i < 10000; ++i)
    binary += static_cast<char>(i * 7);
  for (const std::string& plain :
       {std::string(), std::string("p4ssw0rd"), std::string("\xC3\xDC\xC2\xEB\0x", 6), binary}) {
    std::optional<std::string> blob = ProtectData(plain);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->size(), plain.size() + kOverhead);
    // Shorter texts are skipped because a few bytes could turn up in the sealed bytes by chance.
    if (plain.size() >= 8) {
      EXPECT_EQ(blob->find(plain), std::string::npos) << "the plain text shows in the blob";
    }
    EXPECT_EQ(UnprotectData(*blob), plain);
  }
}

TEST_F(DataProtectionTest, SameTextSealsDifferentlyEachTime)
{
  std::optional<std::string> first = ProtectData("secret");
  std::optional<std::string> second = ProtectData("secret");
  ASSERT_TRUE(first && second);
  // Equal blobs would show that two stored values are the same, so each seal must differ even for
  // the same text.
  EXPECT_NE(*first, *second);
}

TEST_F(DataProtectionTest, AnyFlippedBitInAnyRegionIsRejected)
{
  std::optional<std::string> blob = ProtectData("account password");
  ASSERT_TRUE(blob);
  // Every byte: the version, the nonce, the ciphertext and the tag.
  for (std::size_t i = 0; i < blob->size(); ++i)
    for (int bit : {0, 7}) {
      // A fresh copy for each try, so exactly one bit differs from a good blob.
      std::string tampered = *blob;
      tampered[i] = static_cast<char>(tampered[i] ^ (1 << bit));
      EXPECT_FALSE(UnprotectData(tampered)) << "byte " << i << " bit " << bit;
    }
}

TEST_F(DataProtectionTest, TruncatedOrExtendedBlobIsRejected)
{
  std::optional<std::string> blob = ProtectData("account password");
  ASSERT_TRUE(blob);
  // Every proper prefix, from the empty string up to one byte short.
  for (std::size_t length = 0; length < blob->size(); ++length)
    EXPECT_FALSE(UnprotectData(blob->substr(0, length))) << length;
  EXPECT_FALSE(UnprotectData(*blob + "x"));
  EXPECT_FALSE(UnprotectData("plain Base64 text from an older file"));
}

TEST_F(DataProtectionTest, BlobOfAnotherKeyIsRejected)
{
  std::optional<std::string> blob = ProtectData("secret");
  ASSERT_TRUE(blob);
  SetProtectionKeyFolder(temp_ / "other-user");
  ASSERT_TRUE(ProtectData("makes the second key"));
  EXPECT_FALSE(UnprotectData(*blob));
  // Returning to the first folder shows its key file was left intact by the switch.
  SetProtectionKeyFolder(temp_ / "keys");
  EXPECT_EQ(UnprotectData(*blob), "secret");
}

TEST_F(DataProtectionTest, KeyFileIsPrivateAndMadeOnlyWhenSealing)
{
  std::string keyPath = temp_ / "keys/protection.key";
  EXPECT_EQ(ProtectionKeyPath(), keyPath);
  // A blob of plausible length that no key sealed; refusing it must not create a key as a side
  // effect.
  std::string fakeBlob(kOverhead + 4, '\x01');
  EXPECT_FALSE(UnprotectData(fakeBlob));
  EXPECT_FALSE(std::filesystem::exists(keyPath)) << "unprotecting made a key";

  ASSERT_TRUE(ProtectData("x"));
  EXPECT_EQ(ModeOf(keyPath), 0600u);
  EXPECT_EQ(ModeOf(temp_ / "keys"), 0700u);
  EXPECT_EQ(std::filesystem::file_size(keyPath), 32u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp_ / "keys"))
    names.push_back(entry.path().filename().string());
  // Only the key itself is left, with no temporary or lock files beside it.
  EXPECT_EQ(names, std::vector<std::string>{"protection.key"});
}

TEST_F(DataProtectionTest, KeyFileReadableByOthersOrOfWrongSizeIsNotUsed)
{
  std::optional<std::string> blob = ProtectData("x");
  ASSERT_TRUE(blob);
  std::string keyPath = ProtectionKeyPath();
  // Once group or others can read the key it is refused for both sealing and opening; restoring
  // 0600 makes the same key work again, so the refusal did not replace or delete it.
  ASSERT_EQ(chmod(keyPath.c_str(), 0644), 0);
  EXPECT_FALSE(UnprotectData(*blob));
  EXPECT_FALSE(ProtectData("y"));
  ASSERT_EQ(chmod(keyPath.c_str(), 0600), 0);
  EXPECT_EQ(UnprotectData(*blob), "x");

  std::ofstream(keyPath, std::ios::app) << "z";
  EXPECT_FALSE(UnprotectData(*blob));
  EXPECT_FALSE(ProtectData("y"));
}

TEST_F(DataProtectionTest, DefaultKeyLivesInTheUserConfigFolder)
{
  // An empty key folder selects the default path under XDG_CONFIG_HOME, which is saved here and
  // restored or unset at the end.
  SetProtectionKeyFolder("");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
  EXPECT_EQ(ProtectionKeyPath(), temp_ / "config/orvane/protection.key");
  std::optional<std::string> blob = ProtectData("x");
  EXPECT_TRUE(blob);
  EXPECT_EQ(ModeOf(temp_ / "config/orvane/protection.key"), 0600u);
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(DataProtectionTest, ProcessesStartingTogetherAgreeOnOneKey)
{
  constexpr int kProcesses = 8;
  // Start barrier: each child blocks in read until every write end is closed, then read returns 0,
  // so all children call ProtectData at nearly the same moment.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<std::pair<pid_t, int>> children;
  for (int i = 0; i < kProcesses; ++i) {
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child holding its own copy of the write end would never see end of file and would wait
      // forever.
      close(start[1]);
      close(result[0]);
      char go;
      if (read(start[0], &go, 1) < 0)  // returns once the parent closes its end
        _exit(3);
      std::optional<std::string> blob = ProtectData("shared secret");
      // _exit skips the copied test process's exit handlers; exit code 1 means sealing or writing
      // failed, 3 that waiting for the start failed.
      if (!blob || write(result[1], blob->data(), blob->size()) != static_cast<ssize_t>(blob->size()))
        _exit(1);
      _exit(0);
    }
    // Closing the write end before the next fork keeps later children from inheriting it, so the
    // parent's read loop sees end of file once this child ends.
    close(result[1]);
    children.emplace_back(pid, result[0]);
  }
  close(start[0]);
  close(start[1]);  // all children start now

  // Each child's output is read to end of file before it is reaped, then the blob must open with
  // the key the parent sees.
  for (auto [pid, fd] : children) {
    std::string blob;
    char buffer[256];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
      blob.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(UnprotectData(blob), "shared secret") << "a process sealed under another key";
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp_ / "keys"))
    names.push_back(entry.path().filename().string());
  // However the processes raced, only one key file exists.
  EXPECT_EQ(names, std::vector<std::string>{"protection.key"});
}

}  // namespace
