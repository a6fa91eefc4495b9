// Tests of the update worker: what it fetches, refuses, clears and how it cancels.
#include "update/update_worker.h"

#include "download_server/download_server.h"
#include "platform/gbk_text.h"
#include "update/file_digest.h"
#include "update/release_signature.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "update_test_files.h"

namespace update {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Record;
using tools::ServedFile;

// What the window is told, one line per report: "text:...", "pos:N", "done:N", "close".
class RecordingProgress : public UpdateProgress {
 public:
  void StatusText(std::string gbkText) override { Add("text:" + GbkToUtf8(gbkText)); }
  void Position(int percent) override { Add("pos:" + std::to_string(percent)); }
  void Done(int downloaded) override { Add("done:" + std::to_string(downloaded)); }
  void Close() override { Add("close"); }

  std::vector<std::string> Seen() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  bool WaitForCount(size_t count, std::chrono::milliseconds timeout) const
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return seen_.size() >= count; });
  }
  void Clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
  }

 private:
  void Add(std::string line)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(std::move(line));
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> seen_;
};

std::vector<std::string> Seen(const RecordingProgress& window)
{
  return window.Seen();
}

// The messages of one file's step: fetching text, result text, progress.
void AddStep(std::vector<std::string>& seen, size_t index, const std::string& result)
{
  const VersionedFile& file = kVersionedFiles[index];
  seen.push_back(std::string("text:") + file.fetchingText);
  seen.push_back("text:" + result);
  seen.push_back("pos:" + std::to_string(file.progressAfter));
}

std::string UpToDate(size_t index)
{
  return kVersionedFiles[index].upToDateText;
}

class UpdateWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(server_.Start(0, &error)) << error;
    options_.settings.programFolder = folder_.Path();
    options_.settings.supportServer = "127.0.0.1:" + std::to_string(server_.Port());
    options_.settings.downloadServer = options_.settings.supportServer;
    options_.stepPause = 10ms;
    options_.errorPause = 300ms;
  }
  void Local(const VersionRecord& record)
  {
    test::WriteBytes(folder_ / "version.ini", FormatVersionText(record, false));
  }
  void Remote(const VersionRecord& record)
  {
    ServedFile file;
    file.body = FormatVersionText(record, true);
    server_.Serve("/download/zel-ver.ini", file);
  }
  void ServeFile(const std::string& name, const std::string& body)
  {
    ServedFile file;
    file.body = body;
    server_.Serve("/download/" + name, file);
  }
  VersionRecord WrittenRecord() const
  {
    VersionRecord record;
    EXPECT_TRUE(ReadVersionFile(folder_ / "temp/zel-ver.ini", record));
    return record;
  }
  std::set<std::string> Temp() const { return test::Names(folder_ / "temp"); }
  int Run()
  {
    UpdateWorker worker(options_);
    return worker.RunUpdate(window_);
  }
  std::vector<std::string> SeenAll(size_t count)
  {
    EXPECT_TRUE(window_.WaitForCount(count, test::kPatience));
    return Seen(window_);
  }

  tools::DownloadServer server_;
  test::ScratchFolder folder_;
  RecordingProgress window_;
  UpdateWorker::Options options_;
};

TEST_F(UpdateWorkerTest, TwoNewerFilesAreFetchedIntoTempWithTheirRecord)
{
  const std::string library = test::RandomBytes(60000, 1);  // five parts
  const std::string program = test::RandomBytes(12345, 2);
  Local(Record(1, 1, 1, 1));
  VersionRecord remote = Record(1, 2, 1, 3);
  remote.digests[3] = Sha256Hex(program);  // one file with a digest, one without
  Remote(remote);
  ServeFile("libkestrova.so", library);
  ServeFile("orvane", program);

  EXPECT_EQ(Run(), 2);

  std::vector<std::string> expected = {std::string("text:") + kTextFetchingRecord, "pos:5"};
  AddStep(expected, 0, FileDoneText(kVersionedFiles[0]));
  AddStep(expected, 1, UpToDate(1));
  AddStep(expected, 2, UpToDate(2));
  AddStep(expected, 3, FileDoneText(kVersionedFiles[3]));
  expected.push_back("done:2");
  EXPECT_EQ(SeenAll(expected.size()), expected);

  EXPECT_EQ(Temp(), (std::set<std::string>{"libkestrova.so", "orvane", "zel-ver.ini"}));
  EXPECT_EQ(test::ReadBytes(folder_ / "temp/libkestrova.so"), library);
  EXPECT_EQ(test::ReadBytes(folder_ / "temp/orvane"), program);
  VersionRecord written = Record(1, 2, 1, 3);
  written.digests[0] = Sha256Hex(library);
  written.digests[3] = Sha256Hex(program);
  EXPECT_EQ(WrittenRecord(), written);
  EXPECT_EQ(test::ReadBytes(folder_ / "temp/zel-ver.ini"), FormatVersionText(written, true));
  EXPECT_FALSE(test::Exists(folder_ / "temp.part"));
  for (const auto& request : server_.Requests())
    EXPECT_TRUE(request.path == "/download/zel-ver.ini" || request.path == "/download/libkestrova.so" ||
                request.path == "/download/orvane")
        << request.path;
}

TEST_F(UpdateWorkerTest, EqualVersionsFetchNothingAndStillWriteTheRecord)
{
  Local(Record(3, 4, 5, 6));
  Remote(Record(3, 4, 5, 6));
  EXPECT_EQ(Run(), 0);
  std::vector<std::string> expected = {std::string("text:") + kTextFetchingRecord, "pos:5"};
  for (size_t i = 0; i < 4; ++i)
    AddStep(expected, i, UpToDate(i));
  expected.push_back("done:0");
  EXPECT_EQ(SeenAll(expected.size()), expected);
  EXPECT_EQ(Temp(), std::set<std::string>{"zel-ver.ini"});
  EXPECT_EQ(WrittenRecord(), Record(3, 4, 5, 6));
}

TEST_F(UpdateWorkerTest, AnOlderRemoteNeverLowersTheRecord)
{
  Local(Record(7, 5, 0, 2));
  Remote(Record(6, 3, 0, 1));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(WrittenRecord(), Record(7, 5, 0, 2));
}

TEST_F(UpdateWorkerTest, WithoutARecordTheWorkerReportsAndClosesAfterThePause)
{
  Local(Record(1, 1, 1, 1));  // nothing served: 404
  auto start = Clock::now();
  EXPECT_EQ(Run(), -1);
  EXPECT_GE(Clock::now() - start, options_.errorPause);
  std::vector<std::string> expected = {std::string("text:") + kTextFetchingRecord,
                                       std::string("text:") + kTextRecordFailed, "close"};
  EXPECT_EQ(SeenAll(expected.size()), expected);
  EXPECT_TRUE(Temp().empty());
  EXPECT_FALSE(test::Exists(folder_ / "temp.part"));
}

TEST_F(UpdateWorkerTest, AFailedFileLeavesNothingKeepsTheLocalVersionAndTheNextFilesAreFetched)
{
  const std::string library = test::RandomBytes(30000, 3);
  const std::string program = test::RandomBytes(5000, 4);
  struct Case {
    const char* what;
    ServedFile served;
    std::optional<std::string> digest;
  } cases[] = {
      {"404", ServedFile{.body = library, .status = 404}, std::nullopt},
      {"short body", ServedFile{.body = library, .bodyLimit = 1000}, std::nullopt},
      {"digest mismatch", ServedFile{.body = library}, Sha256Hex("something else")},
      {"malformed digest", ServedFile{.body = library}, std::string("xyz")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_.Clear();
    Local(Record(1, 1, 1, 1));
    VersionRecord remote = Record(2, 2, 1, 2);
    remote.digests[0] = c.digest;
    Remote(remote);
    server_.Serve("/download/libkestrova.so", c.served);
    ServeFile("quelmin", "config=1\n");
    ServeFile("orvane", program);

    EXPECT_EQ(Run(), 2);
    std::vector<std::string> seen = SeenAll(15);
    ASSERT_EQ(seen.size(), 15u);
    EXPECT_EQ(seen[3], "text:" + FileFailedText(kVersionedFiles[0]));
    EXPECT_EQ(seen[6], "text:" + FileDoneText(kVersionedFiles[1]));
    EXPECT_EQ(seen[12], "text:" + FileDoneText(kVersionedFiles[3]));
    EXPECT_EQ(seen[14], "done:2");
    EXPECT_EQ(Temp(), (std::set<std::string>{"quelmin", "orvane", "zel-ver.ini"}));
    VersionRecord written = WrittenRecord();
    EXPECT_EQ(written.libraryVersion, 1);
    EXPECT_EQ(written.configVersion, 2);
    EXPECT_EQ(written.programVersion, 2);
    EXPECT_FALSE(written.digests[0]);
    EXPECT_FALSE(test::Exists(folder_ / "temp.part"));
  }
}

TEST_F(UpdateWorkerTest, OnlyTheAgentNewerAndItFailsDownloadsNothing)
{
  Local(Record(1, 1, 1, 1));
  Remote(Record(1, 1, 4, 1));  // brenlow not served
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Temp(), std::set<std::string>{"zel-ver.ini"});
  EXPECT_EQ(WrittenRecord(), Record(1, 1, 1, 1));
}

TEST_F(UpdateWorkerTest, StaleFilesAndLinksFromAnEarlierRunAreClearedNotFollowed)
{
  test::ScratchFolder outside;
  test::WriteBytes(outside / "victim", "keep me");
  test::WriteBytes(folder_ / "temp/update.log", "earlier log\n");
  test::WriteBytes(folder_ / "temp/orvane", "stale program");
  test::WriteBytes(folder_ / "temp/junk.so", "junk");
  test::WriteBytes(folder_ / "temp.part/brenlow", "partial");
  ::symlink((outside / "victim").c_str(), (folder_ / "temp/libkestrova.so").c_str());
  Local(Record(1, 1, 1, 1));
  Remote(Record(1, 2, 1, 1));
  ServeFile("libkestrova.so", "new library");

  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Temp(), (std::set<std::string>{"libkestrova.so", "update.log", "zel-ver.ini"}));
  EXPECT_EQ(test::ReadBytes(folder_ / "temp/libkestrova.so"), "new library");
  EXPECT_EQ(test::ReadBytes(folder_ / "temp/update.log"), "earlier log\n");
  EXPECT_EQ(test::ReadBytes(outside / "victim"), "keep me");
  EXPECT_FALSE(test::Exists(folder_ / "temp.part"));
}

TEST_F(UpdateWorkerTest, ATempThatIsALinkIsReplacedByAFolder)
{
  test::ScratchFolder outside;
  ::symlink(outside.Path().c_str(), (folder_ / "temp").c_str());
  Local(Record(1, 1, 1, 1));
  Remote(Record(1, 1, 1, 2));
  ServeFile("orvane", "new program");
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(test::Names(outside.Path()).empty());
  EXPECT_EQ(test::ReadBytes(folder_ / "temp/orvane"), "new program");
}

TEST_F(UpdateWorkerTest, CancelDuringAStalledDownloadEndsPromptlyAndLeavesNothing)
{
  Local(Record(1, 1, 1, 1));
  Remote(Record(2, 2, 1, 1));
  ServedFile stalled{.body = test::RandomBytes(60000, 5),
                     .stall = ServedFile::Stall::InBody,
                     .stallRangesOnly = true,
                     .stallAfter = 100};
  server_.Serve("/download/libkestrova.so", stalled);
  ServeFile("quelmin", "config");

  UpdateWorker worker(options_);
  worker.Start(window_);
  // A part of the file has been asked for and its answer stands at the stall: the download waits
  // for bytes that never come (no time-out of its own ends that within the test).
  ASSERT_TRUE(test::WaitFor([&] {
    for (const auto& request : server_.Requests())
      if (request.path == "/download/libkestrova.so" && request.range)
        return server_.Stalls() >= 1;
    return false;
  }));
  worker.Cancel();
  worker.Join();

  for (const std::string& seen : Seen(window_))
    EXPECT_NE(seen.substr(0, 5), "done:");
  EXPECT_TRUE(Temp().empty());
  EXPECT_FALSE(test::Exists(folder_ / "temp.part"));
  for (const auto& request : server_.Requests())
    EXPECT_NE(request.path, "/download/quelmin");
}

TEST_F(UpdateWorkerTest, CancelDuringAPauseEndsItAtOnce)
{
  Local(Record(1, 1, 1, 1));
  options_.errorPause = std::chrono::hours(1);  // nothing served: the record fails, then the long pause
  UpdateWorker worker(options_);
  worker.Start(window_);
  ASSERT_TRUE(window_.WaitForCount(2, test::kPatience));
  auto start = Clock::now();
  worker.Cancel();
  worker.Join();
  EXPECT_LT(Clock::now() - start, options_.errorPause) << "the pause was cut short";
}

// With a release key: the record counts only with its signature, a file only with its signed digest.
class SignedUpdateWorkerTest : public UpdateWorkerTest {
 protected:
  void SetUp() override
  {
    UpdateWorkerTest::SetUp();
    std::string error;
    std::optional<ReleaseKeyPair> made = NewReleaseKey(&error);
    ASSERT_TRUE(made) << error;
    key_ = *made;
    options_.settings.releaseKey = key_.publicKeyHex;
  }
  // The record's text as served and the signature of `signedText` beside it.
  void SignedRemote(const std::string& servedText, const std::string& signedText)
  {
    std::string error;
    std::optional<std::string> signature = SignRecord(signedText, key_.privateKeyPem, &error);
    ASSERT_TRUE(signature) << error;
    ServeFile("zel-ver.ini", servedText);
    ServeFile("zel-ver.ini.sig", *signature);
  }
  void SignedRemote(const VersionRecord& record)
  {
    std::string text = FormatVersionText(record, true);
    SignedRemote(text, text);
  }
  bool Requested(const std::string& path) const
  {
    for (const auto& request : server_.Requests())
      if (request.path == path)
        return true;
    return false;
  }

  ReleaseKeyPair key_;
};

TEST_F(SignedUpdateWorkerTest, ASignedRecordAndTheFilesItNamesAreFetched)
{
  const std::string library = test::RandomBytes(60000, 21);
  const std::string program = test::RandomBytes(12345, 22);
  Local(Record(1, 1, 1, 1));
  VersionRecord remote = Record(1, 2, 1, 3);
  remote.digests[0] = Sha256Hex(library);
  remote.digests[3] = Sha256Hex(program);
  SignedRemote(remote);
  ServeFile("libkestrova.so", library);
  ServeFile("orvane", program);

  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(Requested("/download/zel-ver.ini.sig"));
  EXPECT_EQ(Temp(), (std::set<std::string>{"libkestrova.so", "orvane", "zel-ver.ini"}));
  EXPECT_EQ(test::ReadBytes(folder_ / "temp/orvane"), program);
  EXPECT_EQ(WrittenRecord(), remote);
  EXPECT_FALSE(test::Exists(folder_ / "temp.part"));
}

TEST_F(SignedUpdateWorkerTest, ARecordWithoutItsValidSignatureCountsAsNotFetched)
{
  const std::string program = test::RandomBytes(5000, 23);
  VersionRecord remote = Record(1, 1, 1, 2);
  remote.digests[3] = Sha256Hex(program);
  const std::string text = FormatVersionText(remote, true);
  std::string changed = text;
  changed[changed.find("zel-video=v0002") + 14] = '3';
  std::string error;
  std::optional<ReleaseKeyPair> other = NewReleaseKey(&error);
  ASSERT_TRUE(other) << error;

  struct Case {
    const char* what;
    std::function<void()> serve;
  } cases[] = {
      {"unsigned", [&] { ServeFile("zel-ver.ini", text); }},
      {"changed by one byte after signing", [&] { SignedRemote(changed, text); }},
      {"signed with another key",
       [&] {
         ServeFile("zel-ver.ini", text);
         ServeFile("zel-ver.ini.sig", *SignRecord(text, other->privateKeyPem, &error));
       }},
      {"an empty signature",
       [&] {
         ServeFile("zel-ver.ini", text);
         ServeFile("zel-ver.ini.sig", "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Stop();
    ASSERT_TRUE(server_.Start(0, &error)) << error;
    options_.settings.supportServer = options_.settings.downloadServer = "127.0.0.1:" + std::to_string(server_.Port());
    window_.Clear();
    Local(Record(1, 1, 1, 1));
    c.serve();
    ServeFile("orvane", program);

    EXPECT_EQ(Run(), -1);
    std::vector<std::string> expected = {std::string("text:") + kTextFetchingRecord,
                                         std::string("text:") + kTextRecordFailed, "close"};
    EXPECT_EQ(SeenAll(expected.size()), expected);
    EXPECT_FALSE(Requested("/download/orvane"));
    EXPECT_TRUE(Temp().empty());
    EXPECT_FALSE(test::Exists(folder_ / "temp.part"));
  }
}

TEST_F(SignedUpdateWorkerTest, AFileNotMatchingTheSignedRecordIsNotTaken)
{
  const std::string program = test::RandomBytes(5000, 24);
  struct Case {
    const char* what;
    std::optional<std::string> digest;
    bool fetched;
  } cases[] = {
      // In this order: the server's request log is kept across the cases.
      {"no digest in the signed record", std::nullopt, false},
      {"swapped after signing", Sha256Hex("the signed program"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_.Clear();
    Local(Record(1, 1, 1, 1));
    VersionRecord remote = Record(1, 1, 1, 2);
    remote.digests[3] = c.digest;
    SignedRemote(remote);
    ServeFile("orvane", program);

    EXPECT_EQ(Run(), 0);
    std::vector<std::string> seen = SeenAll(15);
    ASSERT_EQ(seen.size(), 15u);
    EXPECT_EQ(seen[12], "text:" + FileFailedText(kVersionedFiles[3]));
    EXPECT_EQ(seen[14], "done:0");
    EXPECT_EQ(Requested("/download/orvane"), c.fetched);
    EXPECT_EQ(Temp(), std::set<std::string>{"zel-ver.ini"});
    EXPECT_EQ(WrittenRecord(), Record(1, 1, 1, 1));
  }
}

}  // namespace
}  // namespace update
