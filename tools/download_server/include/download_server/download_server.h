// A stand-in for the download web server: an HTTP/1.0 server on 127.0.0.1 at a free port that
// serves files from memory, each with a script of how to answer (ranges honoured or ignored,
// wrong Content-Range, short bodies, stalls, error statuses, broken headers), and keeps a log of
// the requests it got.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tools {

struct ServedFile {
  enum class Stall {
    None,
    BeforeHeader,  // reads the request, then sends nothing
    InHeader,      // sends the status line, then nothing
    InBody,        // sends the header and stallAfter body bytes, then nothing
  };

  std::string body{};
  // False: every request, with a range or not, gets 200 and the whole file.
  bool honourRanges = true;
  // Another status than 200 answers every request with that status and a short error page.
  int status = 200;
  // Another status than 206 answers every range request with that status and an error page.
  int rangeStatus = 206;
  // Replaces the "Content-Length: N" line of every answer; an empty text leaves it out.
  std::optional<std::string> lengthLine{};
  // Moves both ends of the Content-Range named in 206 answers by this many bytes.
  int64_t contentRangeShift = 0;
  // At most this many body bytes per answer, then the connection is closed.
  size_t bodyLimit = SIZE_MAX;
  Stall stall = Stall::None;
  // The stall applies to range requests only (the length probe is answered normally).
  bool stallRangesOnly = false;
  size_t stallAfter = 0;
  // Adds a header line "X-Padding: ..." of this many bytes.
  size_t headerPadding = 0;
  // Header lines end with a bare line feed instead of CR LF.
  bool bareLineFeeds = false;
  // Pause before each byte of the header.
  std::chrono::milliseconds headerByteDelay{0};
};

struct ServedRequest {
  std::string requestLine;
  std::string path;                  // the target without scheme and host
  std::optional<std::string> range;  // the Range header's value
  std::string host;                  // the Host header's value
};

class DownloadServer {
 public:
  DownloadServer();
  DownloadServer(const DownloadServer&) = delete;
  DownloadServer& operator=(const DownloadServer&) = delete;
  ~DownloadServer();

  // Listens on 127.0.0.1 at the given port (0: a free one), with an empty request log.
  bool Start(uint16_t port = 0, std::string* error = nullptr);
  // Closes the listener and every open connection, stalled ones included.
  void Stop();
  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string UrlFor(const std::string& path) const;

  // Serves the file at path (e.g. "/download/zel-ver.ini"); replaces an earlier script.
  void Serve(const std::string& path, ServedFile file);
  // Serves every regular file under `folder` at "/" plus its path there, as the file reads
  // now; false with the reason when the folder cannot be read.
  bool ServeFolder(const std::string& folder, bool honourRanges, std::string* error = nullptr);
  std::vector<ServedRequest> Requests() const;
  // Answers that have reached their stall (everything before it sent) since Start.
  size_t Stalls() const;

 private:
  void AcceptLoop();
  void Answer(int fd);
  // Counts the stall, then sends nothing more until the client or Stop ends the connection.
  void Stall(int fd);

  int listenFd_ = -1;
  int stopEvent_ = -1;
  uint16_t port_ = 0;
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::map<std::string, ServedFile> files_;
  std::vector<ServedRequest> requests_;
  size_t stalls_ = 0;
  std::vector<std::thread> connections_;
};

}  // namespace tools
