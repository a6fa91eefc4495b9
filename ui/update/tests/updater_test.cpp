// Tests of the updater: installing by rename, failures that change nothing, the new program's start.
#include "update/update_installer.h"

#include "platform/folder_lock.h"
#include "platform/process.h"
#include "update/file_digest.h"
#include "update/update_worker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "update_test_files.h"

namespace update {
namespace {

using namespace std::chrono_literals;
using test::Record;

// Returns the inode of the path itself, since lstat does not follow a link, or 0 when lstat fails;
// a changed inode shows that a new file was renamed into place rather than rewritten.
ino_t InodeOf(const std::string& path)
{
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A program folder with an installed telephone (a stand-in script that notes its start), its
// files at version 1 and "temp/" as the update dialog leaves it.
class UpdaterTest : public ::testing::Test {
 protected:
  // Every versioned file and version.ini start at version 1. "orvane" appends "old" to
  // "restarted", so each start of the installed program leaves one line there.
  void SetUp() override
  {
    test::WriteBytes(folder_ / "libkestrova.so", "old library", 0755);
    test::WriteBytes(folder_ / "quelmin", "old config", 0600);
    test::WriteBytes(folder_ / "brenlow", "old agent", 0755);
    test::WriteScript(folder_ / "orvane", "echo old >> restarted");
    test::WriteBytes(folder_ / "version.ini", FormatVersionText(Record(1, 1, 1, 1), false));
    ::mkdir((folder_ / "temp").c_str(), 0755);
    options_.programFolder = folder_.Path();
    options_.lockTimeout = 2s;
  }
  // Puts the files into "temp/" with a record giving each a version above 1 and its digest.
  void Offer(const std::map<std::string, std::string>& files)
  {
    // Each offered file gets version 7 and its digest at its table index; the rest keep version 1
    // and no digest. For example, offering brenlow, orvane and quelmin gives Record(7, 1, 7, 7),
    // since orvane is counted under the zel-video key.
    VersionRecord record = Record(1, 1, 1, 1);
    for (const auto& [name, bytes] : files) {
      // The optional is dereferenced unchecked, so only the four table names may be offered.
      size_t index = *FindVersionedFile(name);
      VersionOf(record, kVersionedFiles[index]) = 7;
      record.digests[index] = Sha256Hex(bytes);
      test::WriteBytes(folder_ / ("temp/" + name), bytes);
    }
    // Written once, after the loop, so the record holds every offered digest.
    WriteRecord(record);
  }
  void WriteRecord(const VersionRecord& record)
  {
    // Unlike version.ini, the record in "temp/" carries the sha256 lines, because the flag is
    // true.
    test::WriteBytes(folder_ / "temp/zel-ver.ini", FormatVersionText(record, true));
  }
  // Everything in the program folder but "temp/" and the lock, with its bytes.
  std::map<std::string, std::string> Installed() const
  {
    // "restarted" is left out because the started program writes it some time after the updater
    // returns, and the lock file is left out because the updater creates it. Only the installable
    // files are compared.
    std::map<std::string, std::string> files;
    for (const std::string& name : test::Names(folder_.Path()))
      if (name != "temp" && name != FolderLock::kLockFileName && name != "restarted")
        files[name] = test::ReadBytes(folder_ / name);
    return files;
  }
  bool Restarted(const std::string& line) const
  {
    // The match needs exactly one line, so "old" or "new" shows which program started, and a
    // second start would fail the match.
    return test::WaitFor([&] { return test::ReadBytes(folder_ / "restarted") == line + "\n"; }, 10s);
  }

  test::ScratchFolder folder_;
  InstallOptions options_;
};

TEST_F(UpdaterTest, InstallsByRenameWhileTheOldAgentRunsAndStartsTheNewProgram)
{
  // The agent runs from the installed file while it is replaced.
  std::filesystem::copy_file(BRENLOW_PATH, folder_ / "brenlow", std::filesystem::copy_options::overwrite_existing);
  std::string error;
  // With "never-listen" and a 60 s lifetime, the agent outlives the install. Its log starting with
  // "pid=" shows that it runs before its inode is taken.
  auto agent = ChildProcess::Start({folder_ / "brenlow", "-c", folder_ / "quelmin", "--mode", "never-listen", "--log",
                                    folder_ / "brenlow.log", "--lifetime", "60"},
                                   folder_.Path(), &error);
  ASSERT_TRUE(agent) << error;
  ASSERT_TRUE(test::WaitFor([&] { return test::ReadBytes(folder_ / "brenlow.log").find("pid=") == 0; }));
  ino_t oldAgent = InodeOf(folder_ / "brenlow");

  const std::string newAgent = test::RandomBytes(70000, 7);
  const std::string newProgram = "#!/bin/sh\necho new >> restarted\n";
  Offer({{"brenlow", newAgent}, {"orvane", newProgram}, {"quelmin", "new config"}});
  // This file is not in the table, so it must be neither installed nor left in "temp/".
  test::WriteBytes(folder_ / "temp/evil.so", "not in the table");
  // The test expects the updater to append to this log, not replace it.
  test::WriteBytes(folder_ / "temp/update.log", "earlier run\n");

  InstallResult result = RunUpdater(options_);
  EXPECT_EQ(result.code, UPDATER_OK);
  // The order is the table's order (quelmin 1, brenlow 2, orvane 3), not the sorted order of the
  // offered map.
  EXPECT_EQ(result.installed, (std::vector<std::string>{"quelmin", "brenlow", "orvane"}));

  EXPECT_EQ(test::ReadBytes(folder_ / "brenlow"), newAgent);
  EXPECT_NE(InodeOf(folder_ / "brenlow"), oldAgent);  // a new file, renamed into place
  EXPECT_TRUE(agent->IsRunning());                    // the running agent kept its file
  EXPECT_EQ(test::ReadBytes(folder_ / "quelmin"), "new config");
  EXPECT_EQ(test::ReadBytes(folder_ / "libkestrova.so"), "old library");
  // The installed quelmin keeps the 0600 mode of the file it replaced.
  EXPECT_EQ(std::filesystem::status(folder_ / "quelmin").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(test::ReadBytes(folder_ / "version.ini"), FormatVersionText(Record(7, 1, 7, 7), false));
  EXPECT_FALSE(test::Exists(folder_ / "evil.so"));
  EXPECT_EQ(test::Names(folder_ / "temp"), std::set<std::string>{"update.log"});
  std::string log = test::ReadBytes(folder_ / "temp/update.log");
  EXPECT_EQ(log.find("earlier run\n"), 0u);
  EXPECT_NE(log.find("installed brenlow"), std::string::npos);
  // No name containing ".update-" may stay in the program folder after an install.
  for (const std::string& name : test::Names(folder_.Path()))
    EXPECT_EQ(name.find(".update-"), std::string::npos) << name;
  EXPECT_TRUE(result.restarted);
  EXPECT_TRUE(Restarted("new"));

  // Otherwise the agent would keep running until its 60 s lifetime ends.
  agent->Kill();
}

TEST_F(UpdaterTest, AFailureChangesNothingAndTheOldProgramStartsAgain)
{
  test::ScratchFolder outside;
  test::WriteBytes(outside / "brenlow", "from outside");
  struct Case {
    const char* what;
    std::function<void()> prepare;
  } cases[] = {
      {"a newer file is a symbolic link",
       [&] {
         // "from outside" matches its digest, so only the link makes this case fail.
         Offer({{"libkestrova.so", "new library"}, {"brenlow", "from outside"}});
         std::filesystem::remove(folder_ / "temp/brenlow");
         std::filesystem::create_symlink(outside / "brenlow", folder_ / "temp/brenlow");
       }},
      {"temp is a symbolic link",
       [&] {
         Offer({{"brenlow", "from outside"}});
         // The linked folder holds a valid record, so the only fault is that "temp" is a link.
         test::WriteBytes(outside / "zel-ver.ini", test::ReadBytes(folder_ / "temp/zel-ver.ini"));
         std::filesystem::remove_all(folder_ / "temp");
         std::filesystem::create_symlink(outside.Path(), folder_ / "temp");
       }},
      {"a digest does not match",
       [&] {
         Offer({{"libkestrova.so", "new library"}, {"orvane", "new program"}});
         // Changed after Offer took the digest.
         test::WriteBytes(folder_ / "temp/orvane", "changed program");
       }},
      {"a newer file is missing",
       [&] {
         Offer({{"libkestrova.so", "new library"}, {"orvane", "new program"}});
         std::filesystem::remove(folder_ / "temp/orvane");
       }},
      {"the record is missing",
       [&] {
         Offer({{"orvane", "new program"}});
         std::filesystem::remove(folder_ / "temp/zel-ver.ini");
       }},
      {"a file cannot be renamed into place",
       [&] {
         Offer({{"libkestrova.so", "new library"}, {"quelmin", "new config"}});
         std::filesystem::remove(folder_ / "quelmin");
         // A folder now stands where quelmin was, so the rename onto it fails. libkestrova.so,
         // earlier in table order, must still hold its old bytes.
         test::WriteBytes(folder_ / "quelmin/inside", "a folder where the file should be");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Everything a case may change is reset, so no case sees another case's leftovers.
    std::filesystem::remove_all(folder_ / "temp");
    ::mkdir((folder_ / "temp").c_str(), 0755);
    // remove_all, because the last case turns quelmin into a folder.
    std::filesystem::remove_all(folder_ / "quelmin");
    test::WriteBytes(folder_ / "quelmin", "old config", 0600);
    std::filesystem::remove(folder_ / "restarted");
    std::map<std::string, std::string> before = Installed();
    c.prepare();
    // Only this case changes the program folder itself, so its expected state is taken after
    // prepare.
    before = c.what == std::string("a file cannot be renamed into place") ? Installed() : before;

    InstallResult result = RunUpdater(options_);
    EXPECT_EQ(result.code, UPDATER_FAILED);
    EXPECT_TRUE(result.installed.empty());
    EXPECT_EQ(Installed(), before);
    EXPECT_EQ(test::ReadBytes(folder_ / "version.ini"), FormatVersionText(Record(1, 1, 1, 1), false));
    EXPECT_EQ(test::ReadBytes(outside / "brenlow"), "from outside");
    EXPECT_TRUE(Restarted("old"));
  }
}

TEST_F(UpdaterTest, NothingNewerInstallsNothingAndEmptiesTemp)
{
  // brenlow is at version 0, below the installed 1, so nothing is newer. The stale temp file must
  // still be removed.
  WriteRecord(Record(1, 1, 0, 1));
  test::WriteBytes(folder_ / "temp/brenlow", "older agent");
  auto before = Installed();
  InstallResult result = RunUpdater(options_);
  EXPECT_EQ(result.code, UPDATER_OK);
  EXPECT_EQ(Installed(), before);
  EXPECT_EQ(test::Names(folder_ / "temp"), std::set<std::string>{"update.log"});
  EXPECT_TRUE(Restarted("old"));
}

TEST_F(UpdaterTest, GivesUpWhenTheTelephoneDoesNotEnd)
{
  Offer({{"orvane", "new program"}});
  auto telephone = FolderLock::TryAcquire(folder_.Path());
  ASSERT_TRUE(telephone);
  auto before = Installed();
  // The lock is held for the whole call, so the updater gives up after 300 ms without changing
  // anything or starting the program, and keeps "temp/" for a later run.
  options_.lockTimeout = 300ms;
  InstallResult result = RunUpdater(options_);
  EXPECT_EQ(result.code, UPDATER_STILL_RUNNING);
  EXPECT_FALSE(result.restarted);
  EXPECT_EQ(Installed(), before);
  EXPECT_TRUE(test::Exists(folder_ / "temp/orvane"));
}

// The program itself, installed beside the telephone: it waits for the telephone to end.
TEST_F(UpdaterTest, TheUpdaterProgramWaitsForTheTelephoneToEnd)
{
  // The program folder comes from the updater's own location, so it is started with "/" as its
  // working folder.
  std::filesystem::copy_file(UPDATER_PATH, folder_ / "update");
  Offer({{"libkestrova.so", "new library"}, {"orvane", "#!/bin/sh\necho new >> restarted\n"}});
  auto telephone = FolderLock::TryAcquire(folder_.Path());
  ASSERT_TRUE(telephone);

  std::string error;
  auto updater = ChildProcess::Start({folder_ / "update", "--lock-timeout", "60"}, "/", &error);
  ASSERT_TRUE(updater) << error;
  // The updater has tried the telephone's lock, found it held, and waits.
  const std::string lockPath = std::filesystem::canonical(folder_.Path()) / FolderLock::kLockFileName;
  // Stopping the wait when the updater exits lets an early exit fail at the next line.
  ASSERT_TRUE(test::WaitFor([&] { return test::WaitsForLock(updater->Pid(), lockPath) || !updater->IsRunning(); }));
  EXPECT_TRUE(updater->IsRunning());
  EXPECT_EQ(test::ReadBytes(folder_ / "libkestrova.so"), "old library");

  // Releasing the lock lets the waiting updater go on.
  telephone.reset();  // the telephone ends
  ASSERT_TRUE(updater->Wait(30000));
  EXPECT_EQ(updater->ExitCode(), UPDATER_OK);
  EXPECT_EQ(test::ReadBytes(folder_ / "libkestrova.so"), "new library");
  // Only kestrova and the zel-video key (orvane) rise to 7.
  EXPECT_EQ(test::ReadBytes(folder_ / "version.ini"), FormatVersionText(Record(1, 7, 1, 7), false));
  EXPECT_TRUE(Restarted("new"));
  EXPECT_NE(test::ReadBytes(folder_ / "temp/update.log").find("installed orvane"), std::string::npos);
}

}  // namespace
}  // namespace update
