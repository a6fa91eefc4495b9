// Fetches one file by HTTP/1.0 into a local folder, in up to five byte ranges fetched at the same
// time by one thread each and written into the one local file.
//
// A download first asks for the whole file to learn its length, then fetches the ranges. Every
// range must come back as 206 with a Content-Range that names exactly that range; a server that
// answers a range with 200 (ignoring ranges) gets the file fetched whole over one connection
// instead, and any other answer fails the download. A download reports success only when every
// byte of the file was written.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class HttpDownloader {
 public:
  static constexpr int kMaxParts = 5;
  static constexpr uint16_t kDefaultPort = 80;
  // Longest URL accepted (the request texts are built for URLs of this size).
  static constexpr size_t kMaxUrlLength = 1023;
  // Longest response header accepted, its final empty line included.
  static constexpr size_t kMaxHeaderSize = 1024;
  static constexpr std::chrono::milliseconds kDefaultHeaderTimeout{10000};
  static constexpr std::chrono::milliseconds kDefaultDownloadTimeout{std::chrono::minutes(10)};

  struct PartRange {
    int64_t start = 0;
    int64_t size = 0;
    bool operator==(const PartRange&) const = default;
  };

  HttpDownloader();
  HttpDownloader(const HttpDownloader&) = delete;
  HttpDownloader& operator=(const HttpDownloader&) = delete;
  virtual ~HttpDownloader();

  // Fetches url ("http://host[:port]/.../name") into folder + name, the folder text ending
  // with a separator. True when the whole file was fetched. Runs on the caller's thread and
  // returns when every part has ended. A failure after the local file was opened leaves the
  // partial file in place for the caller to remove. Fails at once after Stop.
  bool Download(std::string_view url, std::string_view folder);

  // Stops the current download (it then returns false) and every later one: a Stop is never
  // lost, whether it comes before, during or between downloads. Safe from any thread; returns
  // once the running download has let go of its connections and file, or after 4 s.
  void Stop();

  // Port used for URLs that name none (80).
  void SetPort(uint16_t port) { httpPort_ = port; }
  // The whole response header must arrive within this time (10 s).
  void SetHeaderTimeout(std::chrono::milliseconds timeout) { headerTimeout_ = timeout; }
  // The whole download, from the first connection to the last byte, must end within this time.
  void SetDownloadTimeout(std::chrono::milliseconds timeout) { downloadTimeout_ = timeout; }

  // For a test that drives a download without waiting: a call on the downloading thread after
  // each connection to the server is made, before its request goes out (the test's server can
  // answer it there); how the parts run (by default at the same time, one thread each; a
  // runner returns once every part has ended); and the pause after each write of a part's body
  // that paces the download (5 ms).
  using PartRunner = std::function<void(const std::vector<std::function<void()>>& parts)>;
  void SetConnectedHook(std::function<void()> hook) { connectedHook_ = std::move(hook); }
  void SetPartRunner(PartRunner runner) { partRunner_ = std::move(runner); }
  void SetWritePause(std::chrono::milliseconds pause) { writePause_ = pause; }

  // Number of parts and length of the last download that got past the length probe.
  int PartCount() const { return partCount_; }
  int64_t ContentLength() const { return contentLength_; }
  // Why the last download failed; empty after a success.
  const std::string& LastError() const { return lastError_; }

  // The byte ranges a file of the given length is fetched in: one part up to 10240 bytes,
  // parts of 10240 bytes (the last one shorter) up to 51200, five parts above, the first four
  // of length / 5 bytes and the last with the rest.
  static std::vector<PartRange> SplitIntoParts(int64_t contentLength);

 private:
  struct Target;
  struct DownloadPart;

  bool RunDownload(std::string_view url, std::string_view folder);
  bool ProbeLength(const Target& target);
  void RunPart(DownloadPart& part, const Target& target, int fileFd) const;
  std::chrono::steady_clock::time_point HeaderDeadline() const;

  uint16_t httpPort_ = kDefaultPort;
  std::chrono::milliseconds headerTimeout_ = kDefaultHeaderTimeout;
  std::chrono::milliseconds downloadTimeout_ = kDefaultDownloadTimeout;
  std::chrono::steady_clock::time_point deadline_{};
  std::function<void()> connectedHook_;
  PartRunner partRunner_;
  std::chrono::milliseconds writePause_{5};

  int partCount_ = kMaxParts;
  int64_t contentLength_ = 0;
  std::string lastError_;

  // Stop: the flag, and an event descriptor that wakes every wait at once and stays signalled.
  std::atomic<bool> stopped_{false};
  int stopEvent_ = -1;
  std::mutex stateMutex_;
  std::condition_variable idle_;
  int activeDownloads_ = 0;
};

}  // namespace ui
