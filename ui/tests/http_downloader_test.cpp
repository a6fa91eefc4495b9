// Tests of the HTTP downloader against the stand-in server: ranges, failures, deadlines, stops.
#include "store/http_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "download_server/download_server.h"
#include "eventually.h"
#include "test_files.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using Part = HttpDownloader::PartRange;
using tools::ServedFile;

using test_support::Eventually;
using test_support::kPatience;

// Seeded mt19937 content: the same size and seed always give the same bytes, so a mismatch in a
// downloaded file comes from the downloader and not from the data; each byte keeps the low eight
// bits of one draw.
std::string Bytes(size_t size, unsigned seed = 1)
{
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

// Collects the Range header values the server saw; requests without one, such as the length probe
// or a whole-file fetch, are left out, and the set drops order and duplicates because parts may
// reach the server in any order.
std::set<std::string> RangesAsked(const tools::DownloadServer& server)
{
  std::set<std::string> ranges;
  for (const auto& request : server.Requests())
    if (request.range)
      ranges.insert(*request.range);
  return ranges;
}

class HttpDownloaderTest : public ::testing::Test {
 protected:
  // Asserts the start so that no test goes on against a server that failed to come up; the error
  // text is shown on failure.
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(server_.Start(0, &error)) << error;
  }
  // The default path ends in "file.bin", which matches Output()'s default name, so most tests
  // never pass either argument.
  std::string Serve(ServedFile file, const std::string& path = "/download/file.bin")
  {
    server_.Serve(path, std::move(file));
    return server_.UrlFor(path);
  }
  // The downloader names the file after the last segment of the URL path, which is why
  // Output("f100") pairs with the path "/download/f100".
  std::string Output(const std::string& name = "file.bin") const { return folder_ / name; }

  tools::DownloadServer server_;
  test::ScratchFolder folder_;
  HttpDownloader downloader_;
};

TEST(HttpDownloaderSplit, PartsCoverTheFileInOrder)
{
  struct Case {
    int64_t length;
    std::vector<Part> parts;
  };
  // The table gives the rule: parts of 10240 bytes, the last taking what is left, up to five
  // parts; beyond 51200 bytes, five parts of length/5 rounded down, with the remainder added to
  // the last. For 1<<20 = 1048576, that is four parts of 209715 and a last part of 1048576 −
  // 4×209715 = 209716. An empty file still gets one part of size 0.
  const std::vector<Case> cases = {
      {0, {{0, 0}}},
      {1, {{0, 1}}},
      {10240, {{0, 10240}}},
      {10241, {{0, 10240}, {10240, 1}}},
      {30000, {{0, 10240}, {10240, 10240}, {20480, 9520}}},
      {51200, {{0, 10240}, {10240, 10240}, {20480, 10240}, {30720, 10240}, {40960, 10240}}},
      {51201, {{0, 10240}, {10240, 10240}, {20480, 10240}, {30720, 10240}, {40960, 10241}}},
      {60000, {{0, 12000}, {12000, 12000}, {24000, 12000}, {36000, 12000}, {48000, 12000}}},
      {1 << 20, {{0, 209715}, {209715, 209715}, {419430, 209715}, {629145, 209715}, {838860, 209716}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HttpDownloader::SplitIntoParts(c.length), c.parts) << c.length;
}

TEST_F(HttpDownloaderTest, FetchesFilesOfEverySizeByteForByte)
{
  // The sizes sit on the split's boundaries: empty, one byte, exactly one part, one byte over,
  // exactly five parts, one byte past five parts, and a file large enough for the equal-fifths
  // rule.
  for (size_t size : {0, 1, 10240, 10241, 51200, 51201, 1 << 20}) {
    SCOPED_TRACE(size);
    // Seeding with the size gives every file different content, so a part written from the wrong
    // file or at the wrong offset shows up in the comparison.
    std::string body = Bytes(size, static_cast<unsigned>(size));
    std::string path = "/download/f" + std::to_string(size);
    std::string url = Serve({.body = body}, path);
    ASSERT_TRUE(downloader_.Download(url, folder_.Path())) << downloader_.LastError();
    EXPECT_TRUE(downloader_.LastError().empty());
    EXPECT_EQ(downloader_.ContentLength(), static_cast<int64_t>(size));
    std::string written = test::ReadFileBytes(Output("f" + std::to_string(size)));
    EXPECT_EQ(written.size(), size);
    EXPECT_TRUE(written == body);

    // One request per part, each asking for exactly its range.
    auto parts = HttpDownloader::SplitIntoParts(static_cast<int64_t>(size));
    // PartCount follows the split even for the empty file, where it is 1 although that part asks
    // for no range.
    EXPECT_EQ(downloader_.PartCount(), static_cast<int>(parts.size()));
    std::set<std::string> expected;
    // A zero-size part sends no request, so for size 0 the expected set is empty; range ends are
    // inclusive, e.g. {10240, 1} asks for "bytes=10240-10240".
    for (const Part& part : parts)
      if (part.size > 0)
        expected.insert("bytes=" + std::to_string(part.start) + "-" + std::to_string(part.start + part.size - 1));
    EXPECT_EQ(RangesAsked(server_), expected);
    // Restarting clears what the server has recorded, so the next size's ranges are compared
    // alone; without it, earlier sizes' ranges would break the set equality above.
    server_.Stop();
    ASSERT_TRUE(server_.Start());
  }
}

TEST_F(HttpDownloaderTest, RequestsNameTheUrlTheHostAndTheRange)
{
  std::string url = Serve({.body = Bytes(100)});
  // 100 bytes make one part, so exactly two requests are expected: the probe without a Range, then
  // "bytes=0-99".
  ASSERT_TRUE(downloader_.Download(url, folder_.Path()));
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  std::string host = "127.0.0.1:" + std::to_string(server_.Port());
  // The request line carries the full URL and HTTP/1.0, not just the path.
  EXPECT_EQ(requests[0].requestLine, "GET " + url + " HTTP/1.0");
  EXPECT_EQ(requests[0].host, host);
  EXPECT_FALSE(requests[0].range);
  EXPECT_EQ(requests[1].requestLine, "GET " + url + " HTTP/1.0");
  EXPECT_EQ(requests[1].host, host);
  EXPECT_EQ(requests[1].range, "bytes=0-99");
}

TEST_F(HttpDownloaderTest, ServerThatIgnoresRangesGetsTheFileFetchedWhole)
{
  for (size_t size : {100, 10241, 60000}) {
    SCOPED_TRACE(size);
    std::string body = Bytes(size);
    // With ranges ignored, each range request gets the whole body back; the downloader must notice
    // this, fetch the file in a single request and report one part.
    std::string url = Serve({.body = body, .honourRanges = false});
    ASSERT_TRUE(downloader_.Download(url, folder_.Path())) << downloader_.LastError();
    EXPECT_TRUE(test::ReadFileBytes(Output()) == body);
    EXPECT_EQ(downloader_.PartCount(), 1);
    // The last request asks for the whole file.
    EXPECT_FALSE(server_.Requests().back().range);
  }
}

TEST_F(HttpDownloaderTest, HeaderVariantsThatAreStillValid)
{
  struct Case {
    const char* what;
    ServedFile file;
  };
  std::string body = Bytes(2000);
  // Header names match in any case, blanks around the value are skipped, bare line feeds end
  // lines, and a header of about 900 bytes still fits under the 1024-byte limit that a later test
  // exceeds.
  const std::vector<Case> cases = {
      {"lower-case name", {.body = body, .lengthLine = "content-length: 2000"}},
      {"no space after the colon", {.body = body, .lengthLine = "Content-Length:2000"}},
      {"blanks around the value", {.body = body, .lengthLine = "CONTENT-LENGTH: \t2000 "}},
      {"bare line feeds", {.body = body, .bareLineFeeds = true}},
      {"header of 900 bytes", {.body = body, .headerPadding = 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string url = Serve(c.file);
    EXPECT_TRUE(downloader_.Download(url, folder_.Path())) << downloader_.LastError();
    EXPECT_TRUE(test::ReadFileBytes(Output()) == body);
  }
}

TEST_F(HttpDownloaderTest, BadUrlsFailBeforeAnyConnection)
{
  std::string base = server_.UrlFor("");
  struct Case {
    std::string url;
    const char* error;
  };
  // Each case is paired with a substring its error must contain: a missing scheme, no usable final
  // path segment, bad host or port (0 and 99999 lie outside 1–65535), blanks or control characters
  // that could split the request line, and a URL over the length limit.
  const std::vector<Case> cases = {
      {"127.0.0.1/download/file.bin", "://"},
      {base + "/", "file name"},
      {base, "file name"},
      {base + "/download/.", "file name"},
      {base + "/download/..", "file name"},
      {base + "/download/a\\b", "file name"},
      {"http:///download/file.bin", "host"},
      {"http://127.0.0.1:0/download/file.bin", "port"},
      {"http://127.0.0.1:99999/download/file.bin", "port"},
      {"http://127.0.0.1:8x/download/file.bin", "port"},
      {base + "/download/a b", "blank"},
      {base + "/download/file.bin\r\nX-Injected: 1", "control"},
      {base + "/" + std::string(1100, 'a'), "too long"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(downloader_.Download(c.url, folder_.Path())) << c.url;
    EXPECT_NE(downloader_.LastError().find(c.error), std::string::npos) << c.url << ": " << downloader_.LastError();
  }
  // A rejected URL must not reach the server or leave anything behind in the output folder.
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
}

TEST_F(HttpDownloaderTest, FailuresOfTheServerFailTheDownload)
{
  std::string body = Bytes(30000);
  struct Case {
    const char* what;
    ServedFile file;
    const char* error;
    bool fileCreated;
  };
  // fileCreated separates failures at the probe, which come before any file exists, from failures
  // in the parts, which come after the output file has been created; in both groups the download
  // must still report failure.
  const std::vector<Case> cases = {
      {"probe 404", {.body = body, .status = 404}, "status 404", false},
      {"probe 500", {.body = body, .status = 500}, "status 500", false},
      {"no Content-Length", {.body = body, .lengthLine = ""}, "no Content-Length", false},
      {"hexadecimal Content-Length",
       {.body = body, .lengthLine = "Content-Length: 0x7530"},
       "malformed Content-Length",
       false},
      {"octal-looking Content-Length",
       {.body = body, .lengthLine = "Content-Length: 30000x"},
       "malformed Content-Length",
       false},
      {"negative Content-Length",
       {.body = body, .lengthLine = "Content-Length: -5"},
       "malformed Content-Length",
       false},
      {"Content-Length in another header's name",
       {.body = body, .lengthLine = "X-Content-Length: 30000"},
       "no Content-Length",
       false},
      {"header longer than 1024 bytes", {.body = body, .headerPadding = 1100}, "longer than 1024", false},
      {"range answered 500", {.body = body, .rangeStatus = 500}, "status 500", true},
      {"range answered 404", {.body = body, .rangeStatus = 404}, "status 404", true},
      {"wrong Content-Range", {.body = body, .contentRangeShift = 1}, "Content-Range", true},
      {"probe length shorter than the file", {.body = body, .lengthLine = "Content-Length: 20000"}, "Content-", true},
      {"short body", {.body = body, .bodyLimit = 5000}, "connection closed after 5000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's file first, so FileExists reports only what this case left.
    std::filesystem::remove(Output());
    std::string url = Serve(c.file);
    EXPECT_FALSE(downloader_.Download(url, folder_.Path()));
    EXPECT_NE(downloader_.LastError().find(c.error), std::string::npos) << downloader_.LastError();
    EXPECT_EQ(test::FileExists(Output()), c.fileCreated);
  }
}

TEST_F(HttpDownloaderTest, UnreachableServerAndMissingFolderFail)
{
  std::string url = Serve({.body = Bytes(10)});
  // The error has to name the missing folder; the server is still running here, so the folder
  // check alone fails this download.
  EXPECT_FALSE(downloader_.Download(url, folder_ / "no-such-folder/"));
  EXPECT_NE(downloader_.LastError().find("no-such-folder"), std::string::npos);

  server_.Stop();  // nothing listens on the port any more
  EXPECT_FALSE(downloader_.Download(url, folder_.Path()));
  EXPECT_NE(downloader_.LastError().find("connect"), std::string::npos) << downloader_.LastError();
}

TEST_F(HttpDownloaderTest, HeaderAndDownloadDeadlines)
{
  struct Case {
    const char* what;
    ServedFile file;
    const char* error;
  };
  std::string body = Bytes(20000);
  const std::vector<Case> cases = {
      {"silence before the header",
       {.body = body, .stall = ServedFile::Stall::BeforeHeader},
       "response header: timed out"},
      {"header that never ends", {.body = body, .stall = ServedFile::Stall::InHeader}, "response header: timed out"},
      {"header trickling in", {.body = body, .headerByteDelay = 40ms}, "response header: timed out"},
      {"part header never sent",
       {.body = body, .stall = ServedFile::Stall::BeforeHeader, .stallRangesOnly = true},
       "response header: timed out"},
      {"body stalls",
       {.body = body, .stall = ServedFile::Stall::InBody, .stallRangesOnly = true, .stallAfter = 100},
       "body: timed out"},
  };
  // With a 500 ms header limit, a header arriving at 40 ms per byte outlasts it after about a
  // dozen bytes, so the trickle case fails on the header's total time; 1500 ms bounds the stalled
  // body.
  downloader_.SetHeaderTimeout(500ms);
  downloader_.SetDownloadTimeout(1500ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string url = Serve(c.file);
    EXPECT_FALSE(downloader_.Download(url, folder_.Path()));
    EXPECT_NE(downloader_.LastError().find(c.error), std::string::npos) << downloader_.LastError();
  }
}

// Starts a download on another thread and waits until the server has seen `requests` requests
// and `stalls` of its answers stand at their stall (the download then waits for them).
std::future<bool> StartDownload(HttpDownloader& downloader, const std::string& url, const std::string& folder,
                                const tools::DownloadServer& server, size_t requests, size_t stalls = 0)
{
  // The lambda copies the URL and folder but holds the downloader by reference, so the caller must
  // keep the downloader alive until the future is ready.
  auto result = std::async(std::launch::async, [&downloader, url, folder] { return downloader.Download(url, folder); });
  EXPECT_TRUE(Eventually([&] { return server.Requests().size() >= requests && server.Stalls() >= stalls; }))
      << server.Requests().size() << " requests, " << server.Stalls() << " stalls";
  return result;
}

// Stops the downloader and expects the download to end, failed for the Stop. The test leaves no
// time-out of the downloader that could end it within the wait instead.
void StopEndsIt(HttpDownloader& downloader, std::future<bool>& result)
{
  // Stop is called from this thread while Download runs on the async one, so it must reach a
  // download that is blocked in the middle of a read.
  downloader.Stop();
  ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(result.get());
  EXPECT_NE(downloader.LastError().find("stopped"), std::string::npos) << downloader.LastError();
}

TEST_F(HttpDownloaderTest, StopDuringTheTransferEndsTheDownloadPromptly)
{
  // Every part stalls after its first bytes; only Stop ends the download within the test's wait.
  std::string url =
      Serve({.body = Bytes(60000), .stall = ServedFile::Stall::InBody, .stallRangesOnly = true, .stallAfter = 3000});
  // 60000 bytes give five parts of 12000, plus the probe: six requests. Only the five range
  // answers stall, which is why the call waits for six requests and five stalls.
  auto result = StartDownload(downloader_, url, folder_.Path(), server_, 6, 5);
  ASSERT_EQ(server_.Requests().size(), 6u);
  StopEndsIt(downloader_, result);
  // A stop during the transfer reports exactly "stopped", with nothing added to it.
  EXPECT_EQ(downloader_.LastError(), "stopped");
}

TEST_F(HttpDownloaderTest, StopDuringTheProbeIsNotLost)
{
  // The probe waits for a header that never comes (no time-out within the test's wait); Stop must
  // end it and keep the parts from starting.
  downloader_.SetHeaderTimeout(std::chrono::hours(1));
  // Only the probe is asked before the stall, so a wait for one request and one stall means the
  // download is blocked on the probe's header.
  std::string url = Serve({.body = Bytes(60000), .stall = ServedFile::Stall::BeforeHeader});
  auto result = StartDownload(downloader_, url, folder_.Path(), server_, 1, 1);
  StopEndsIt(downloader_, result);
  // A request made after the download ended is answered: what the stopped download could have
  // asked before it has reached the server.
  HttpDownloader marker;
  ASSERT_TRUE(marker.Download(Serve({.body = Bytes(100)}, "/marker.bin"), folder_.Path())) << marker.LastError();
  const auto requests = server_.Requests();
  // Exactly one request for the file, the probe; if any part had started after the Stop, there
  // would be a second.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const tools::ServedRequest& r) { return r.path == "/download/file.bin"; }),
            1);
  // Stopping before any part began leaves no output file.
  EXPECT_FALSE(test::FileExists(Output()));
}

TEST_F(HttpDownloaderTest, StopSticksForEveryLaterDownload)
{
  std::string url = Serve({.body = Bytes(100)});
  // A Stop before any download makes this and every later Download on the same object fail,
  // without sending a request.
  downloader_.Stop();
  EXPECT_FALSE(downloader_.Download(url, folder_.Path()));
  EXPECT_FALSE(downloader_.Download(url, folder_.Path()));
  EXPECT_TRUE(server_.Requests().empty());

  // Stop from several threads while a download runs.
  HttpDownloader other;
  // A body that stalls after 10 bytes keeps the download running, so the two Stops below land
  // while it is in progress, and they may run at the same time.
  std::string stalled = Serve({.body = Bytes(60000), .stall = ServedFile::Stall::InBody, .stallAfter = 10}, "/slow");
  auto result = StartDownload(other, stalled, folder_.Path(), server_, 1);
  std::thread a([&] { other.Stop(); });
  std::thread b([&] { other.Stop(); });
  a.join();
  b.join();
  ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(result.get());
}

}  // namespace
}  // namespace ui
