// Fetches one file by HTTP/1.0 into a local folder, in up to five byte ranges at once.
#include "store/http_downloader.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "http_response.h"
#include "unique_fd.h"

namespace ui {

using Clock = std::chrono::steady_clock;
using detail::UniqueFd;

namespace {

constexpr size_t kReceiveSize = 1024;
constexpr auto kStopWait = std::chrono::milliseconds(4000);
// SplitIntoParts picks the part count from these three sizes. A length of 10240 or less is fetched
// as one part. A length of up to 51200 is cut into 10240-byte parts, so 30000 gives 10240, 10240
// and 9520. Anything longer is cut into kMaxParts near-equal parts.
constexpr int64_t kSinglePartLimit = 10240;
constexpr int64_t kSmallPartSize = 10240;
constexpr int64_t kFivePartLimit = 51200;
constexpr std::string_view kUserAgent = "pellux 1.8";

// Reads errno when it is called, so it has to run straight after the failing call, before anything
// else can change errno.
std::string ErrnoText(const char* what)
{
  return std::string(what) + ": " + std::strerror(errno);
}

// Waits until fd is ready for the events, the stop event fires or the time runs out; false with
// the reason in error for the last two and for a failed wait.
bool WaitReady(int fd, short events, int stopFd, Clock::time_point until, std::string& error)
{
  // The time left is worked out again on every round, so a poll that EINTR breaks off does not
  // push the deadline back.
  for (;;) {
    auto now = Clock::now();
    if (now >= until) {
      error = "timed out";
      return false;
    }
    // Rounds up, so 0.4 ms left becomes 1 ms and not 0, which would turn the wait into a busy
    // loop. The clamp fits the value into poll's int timeout.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      error = ErrnoText("poll");
      return false;
    }
    // The stop event is checked before readiness, so a stop wins even when data is ready too.
    // Nothing here reads the eventfd back, so after Stop every later wait ends as stopped.
    if (fds[1].revents != 0) {
      error = "stopped";
      return false;
    }
    if (fds[0].revents != 0)
      return true;  // readiness, or an error or hang-up the next call reports
  }
}

// Connects without blocking. An immediate success returns at once. EINPROGRESS waits for
// writability and then reads SO_ERROR for the real outcome. Every failure returns an empty
// UniqueFd with error set.
UniqueFd ConnectTo(const sockaddr_in& address, int stopFd, Clock::time_point until, std::string& error)
{
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    error = ErrnoText("socket");
    return {};
  }
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      error = ErrnoText("connect");
      return {};
    }
    if (!WaitReady(fd.Get(), POLLOUT, stopFd, until, error)) {
      error = "connect: " + error;
      return {};
    }
    int result = 0;
    socklen_t length = sizeof result;
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &result, &length) != 0 || result != 0) {
      // When getsockopt itself fails, result is still 0, so getsockopt's errno is reported
      // instead.
      error = std::string("connect: ") + std::strerror(result != 0 ? result : errno);
      return {};
    }
  }
  return fd;
}

// Sends the whole buffer across partial sends, waiting for writability on EAGAIN. MSG_NOSIGNAL
// turns a closed peer into an EPIPE error rather than a SIGPIPE.
bool SendAll(int fd, std::string_view bytes, int stopFd, Clock::time_point until, std::string& error)
{
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(fd, POLLOUT, stopFd, until, error)) {
        error = "send: " + error;
        return false;
      }
      continue;
    }
    error = ErrnoText("send");
    return false;
  }
  return true;
}

// Reads the response header up to its empty last line and not a byte further, so that the
// body stays in the socket for the body's reader: each read first looks at what has arrived,
// no more than the rest of the size limit, and then takes only the part that belongs to the
// header. The header must end within kMaxHeaderSize bytes and before the deadline.
bool ReadHeader(int fd, int stopFd, Clock::time_point until, std::string& header, std::string& error)
{
  header.clear();
  detail::HeaderEndDetector end;
  // The buffer holds the whole limit, but each peek asks only for what is left of it, so
  // header.size() never goes past kMaxHeaderSize.
  char buffer[HttpDownloader::kMaxHeaderSize];
  while (header.size() < HttpDownloader::kMaxHeaderSize) {
    if (!WaitReady(fd, POLLIN, stopFd, until, error)) {
      error = "response header: " + error;
      return false;
    }
    ssize_t n = ::recv(fd, buffer, HttpDownloader::kMaxHeaderSize - header.size(), MSG_PEEK);
    if (n > 0) {
      // The header's share of what arrived: up to its end, or all of it.
      detail::HeaderEndDetector ahead = end;
      size_t share = 0;
      while (share < static_cast<size_t>(n) && !ahead.Feed(buffer[share]))
        ++share;
      // Adds 1 so the byte that ended the header is taken too. Example: a peek of 25 bytes whose
      // header ends with '\n' at index 20 stops the scan at 20 and takes 21 bytes, leaving 4 body
      // bytes queued. With no end in sight, share is n.
      share = std::min(share + 1, static_cast<size_t>(n));
      // This read may return fewer than share bytes; the rest is peeked again next round. Its
      // errors fall through to the checks below, as the peek's do.
      n = ::recv(fd, buffer, share, 0);
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      continue;
    if (n <= 0) {
      error = n == 0 ? "connection closed in the response header" : ErrnoText("recv");
      return false;
    }
    for (ssize_t i = 0; i < n; ++i) {
      header += buffer[i];
      if (end.Feed(buffer[i]))
        return true;
    }
  }
  error = "response header longer than " + std::to_string(HttpDownloader::kMaxHeaderSize) + " bytes";
  return false;
}

// pwrite at an explicit offset, so parts writing the same descriptor from several threads never
// share a file position. A zero-byte write counts as failure so the loop cannot spin.
bool WriteAt(int fd, int64_t offset, const char* bytes, size_t size)
{
  while (size > 0) {
    ssize_t n = ::pwrite(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// The URL goes into the request line as it is, so blanks, control bytes and DEL are refused, since
// they would break that line.
bool IsUnsafeUrlByte(char c)
{
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

}  // namespace

// Where a download goes: the request's URL and host, the server's address, the local file.
struct HttpDownloader::Target {
  // Sent as is in the GET line.
  std::string url;
  std::string host;  // host[:port] as the URL names it
  // The resolved IPv4 address, with the port filled in by RunDownload.
  sockaddr_in address{};
  std::string localPath;
};

// One byte range and its connection.
struct HttpDownloader::DownloadPart {
  int64_t rangeStart = 0;
  int64_t rangeSize = 0;
  int64_t bytesDone = 0;
  bool whole = false;          // asked without a range, expecting the whole file (200)
  bool rangesIgnored = false;  // the server answered the range with the whole file (200)
  std::string error;
  UniqueFd socket;

  bool Complete() const { return error.empty() && bytesDone == rangeSize; }
};

// If eventfd fails, stopEvent_ is -1. poll ignores a negative descriptor, so waits then end only
// on readiness or deadline.
HttpDownloader::HttpDownloader() : stopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HttpDownloader::~HttpDownloader()
{
  // Stop comes first, so running downloads are told to end and given up to kStopWait before the
  // event descriptor is closed.
  Stop();
  if (stopEvent_ >= 0)
    ::close(stopEvent_);
}

// A zero or negative length gives one part of size 0. In the large case the last part also takes
// the division's remainder, so the sizes always add up to contentLength.
std::vector<HttpDownloader::PartRange> HttpDownloader::SplitIntoParts(int64_t contentLength)
{
  std::vector<PartRange> parts;
  if (contentLength <= kSinglePartLimit) {
    parts.push_back({0, std::max<int64_t>(contentLength, 0)});
  } else if (contentLength <= kFivePartLimit) {
    for (int64_t start = 0; start < contentLength; start += kSmallPartSize)
      parts.push_back({start, std::min(kSmallPartSize, contentLength - start)});
  } else {
    int64_t q = contentLength / kMaxParts;
    for (int i = 0; i < kMaxParts - 1; ++i)
      parts.push_back({i * q, q});
    parts.push_back({(kMaxParts - 1) * q, contentLength - (kMaxParts - 1) * q});
  }
  return parts;
}

void HttpDownloader::Stop()
{
  // stopped_ is never cleared here, so once stopped this downloader refuses every later Download.
  // The eventfd write wakes every WaitReady and the pause in RunPart.
  std::unique_lock<std::mutex> lock(stateMutex_);
  stopped_ = true;
  if (stopEvent_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(stopEvent_, &one, sizeof one);
  }
  // Waits for activeDownloads_ to reach 0, but gives up after kStopWait.
  idle_.wait_for(lock, kStopWait, [this] { return activeDownloads_ == 0; });
}

// Counts the download in and out under stateMutex_, so Stop can wait for it. Notifying after the
// decrement wakes a Stop that is waiting for 0.
bool HttpDownloader::Download(std::string_view url, std::string_view folder)
{
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (stopped_) {
      lastError_ = "stopped";
      return false;
    }
    ++activeDownloads_;
  }
  bool done = RunDownload(url, folder);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    --activeDownloads_;
  }
  idle_.notify_all();
  return done;
}

Clock::time_point HttpDownloader::HeaderDeadline() const
{
  // The header gets its own timeout, but never one beyond the whole download's deadline.
  return std::min(deadline_, Clock::now() + headerTimeout_);
}

bool HttpDownloader::RunDownload(std::string_view url, std::string_view folder)
{
  lastError_.clear();
  // deadline_ covers connecting, sending and the body of every part in this call.
  deadline_ = Clock::now() + downloadTimeout_;

  // The URL: "scheme://host[:port]/.../name", printable and within the request size.
  if (url.size() > kMaxUrlLength) {
    lastError_ = "URL too long";
    return false;
  }
  if (std::any_of(url.begin(), url.end(), IsUnsafeUrlByte)) {
    lastError_ = "URL holds a blank or control character";
    return false;
  }
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) {
    lastError_ = "URL without \"://\"";
    return false;
  }
  Target target;
  target.url = url;
  size_t hostStart = scheme + 3;
  size_t hostEnd = std::min(url.find('/', hostStart), url.size());
  target.host = url.substr(hostStart, hostEnd - hostStart);
  std::string hostName = target.host;
  uint16_t port = httpPort_;
  if (size_t colon = hostName.find(':'); colon != std::string::npos) {
    std::string digits = hostName.substr(colon + 1);
    hostName.resize(colon);
    // At most five digits are checked before stol, so it cannot overflow. ":80" gives 80, while
    // ":0", ":99999" and ":" are refused.
    long value = digits.empty() || digits.size() > 5 ||
                         !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
                     ? 0
                     : std::stol(digits);
    if (value < 1 || value > 65535) {
      lastError_ = "bad port in URL";
      return false;
    }
    port = static_cast<uint16_t>(value);
  }
  if (hostName.empty()) {
    lastError_ = "URL without host";
    return false;
  }

  // The file name: after the last '/' that follows the scheme's; never empty, "." or "..",
  // and without a backslash, so the file always lands in the folder.
  size_t slash = url.rfind('/');
  if (slash == std::string_view::npos || slash < 8) {
    lastError_ = "URL without file name";
    return false;
  }
  std::string_view name = url.substr(slash + 1);
  // The name comes after the last '/', so it holds no '/'.
  if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string_view::npos) {
    lastError_ = "unusable file name \"" + std::string(name) + "\"";
    return false;
  }
  // The folder is joined as it is, so it must already end with '/' for the file to land inside it.
  target.localPath = std::string(folder) + std::string(name);

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only IPv4 is asked for, and the first result is used.
  if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || !found) {
    lastError_ = "cannot resolve " + hostName;
    return false;
  }
  std::memcpy(&target.address, found->ai_addr, sizeof target.address);
  ::freeaddrinfo(found);
  // No service was passed to getaddrinfo, so the port comes from the URL or httpPort_ here.
  target.address.sin_port = htons(port);

  // ProbeLength sets contentLength_, which the split below needs.
  if (!ProbeLength(target))
    return false;

  std::vector<PartRange> ranges = SplitIntoParts(contentLength_);
  partCount_ = static_cast<int>(ranges.size());
  // The file is created or truncated before the zero-length check, so an empty download still
  // leaves an empty file.
  UniqueFd file(::open(target.localPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) {
    lastError_ = ErrnoText(target.localPath.c_str());
    return false;
  }
  if (contentLength_ == 0)
    return true;

  // One connection per part, all made before any part starts, so a failure leaves no thread.
  std::vector<DownloadPart> parts(ranges.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    parts[i].rangeStart = ranges[i].start;
    parts[i].rangeSize = ranges[i].size;
    // On failure, the sockets already made close with the parts vector when this returns.
    parts[i].socket = ConnectTo(target.address, stopEvent_, deadline_, lastError_);
    if (!parts[i].socket)
      return false;
    if (connectedHook_)
      connectedHook_();
  }
  std::vector<std::function<void()>> jobs;
  for (auto& part : parts)
    jobs.push_back([this, &part, &target, &file] { RunPart(part, target, file.Get()); });
  if (partRunner_) {
    partRunner_(jobs);
  } else {
    std::vector<std::thread> threads;
    for (auto& job : jobs)
      threads.emplace_back(job);
    for (auto& thread : threads)
      thread.join();
  }

  bool complete = std::all_of(parts.begin(), parts.end(), [](const DownloadPart& p) { return p.Complete(); });
  bool rangesIgnored = std::any_of(parts.begin(), parts.end(), [](const DownloadPart& p) { return p.rangesIgnored; });
  if (!complete) {
    auto failed = std::find_if(parts.begin(), parts.end(), [](const DownloadPart& p) { return !p.Complete(); });
    // The error is the first incomplete part's, in range order.
    lastError_ = failed->error.empty() ? "part incomplete" : failed->error;
  }
  // The fallback runs only when some part got a 200 to its range request and no stop came. It
  // rewrites the file from offset 0 over what the parts left.
  if (!complete && rangesIgnored && !stopped_) {
    // The server sends whole files only: fetch it whole over one connection.
    DownloadPart whole;
    whole.rangeSize = contentLength_;
    whole.whole = true;
    whole.socket = ConnectTo(target.address, stopEvent_, deadline_, whole.error);
    if (whole.socket && connectedHook_)
      connectedHook_();
    if (whole.socket)
      RunPart(whole, target, file.Get());
    complete = whole.Complete();
    // On success the ranged parts' error is cleared.
    lastError_ = complete ? "" : "whole file: " + whole.error;
    partCount_ = 1;
  }
  // Release hands close the descriptor, so a failed close, which can report a deferred write
  // error, is caught. It counts only when everything else succeeded.
  if (::close(file.Release()) != 0 && complete) {
    lastError_ = ErrnoText(target.localPath.c_str());
    complete = false;
  }
  // A stop overrides every other outcome, a completed file included.
  if (stopped_) {
    lastError_ = "stopped";
    return false;
  }
  return complete;
}

// Sends a full GET but reads only the header. Closing the socket at return drops the body.
bool HttpDownloader::ProbeLength(const Target& target)
{
  UniqueFd socket = ConnectTo(target.address, stopEvent_, deadline_, lastError_);
  if (!socket)
    return false;
  if (connectedHook_)
    connectedHook_();
  std::string request = "GET " + target.url + " HTTP/1.0\r\nHost: " + target.host + "\r\nConnection: Close\r\n\r\n";
  if (!SendAll(socket.Get(), request, stopEvent_, deadline_, lastError_))
    return false;
  std::string header;
  if (!ReadHeader(socket.Get(), stopEvent_, HeaderDeadline(), header, lastError_))
    return false;
  auto response = detail::ParseResponseHeader(header);
  if (!response) {
    lastError_ = "malformed response header";
    return false;
  }
  if (response->status != 200) {
    lastError_ = "status " + std::to_string(response->status);
    return false;
  }
  if (!response->hasContentLength) {
    lastError_ = "no Content-Length";
    return false;
  }
  // The header was there but its value was malformed, or repeated lines disagreed.
  if (!response->contentLength) {
    lastError_ = "malformed Content-Length";
    return false;
  }
  contentLength_ = *response->contentLength;
  return true;
}

void HttpDownloader::RunPart(DownloadPart& part, const Target& target, int fileFd) const
{
  int fd = part.socket.Get();
  std::string request =
      "GET " + target.url + " HTTP/1.0\r\nUser-Agent: " + std::string(kUserAgent) + "\r\nHost: " + target.host + "\r\n";
  // The last byte is inclusive. rangeStart 10240 with rangeSize 10240 asks for
  // "bytes=10240-20479".
  int64_t last = part.rangeStart + part.rangeSize - 1;
  if (!part.whole)
    request += "Range: bytes=" + std::to_string(part.rangeStart) + "-" + std::to_string(last) + "\r\n";
  request += "Connection: Close\r\n\r\n";
  std::string header;
  if (!SendAll(fd, request, stopEvent_, deadline_, part.error) ||
      !ReadHeader(fd, stopEvent_, HeaderDeadline(), header, part.error)) {
    part.socket.Reset();
    return;
  }

  auto response = detail::ParseResponseHeader(header);
  // The range in Content-Range's own form, used in the error texts below.
  std::string range = "bytes " + std::to_string(part.rangeStart) + "-" + std::to_string(last);
  if (!response) {
    part.error = "malformed response header";
  } else if (part.whole) {
    if (response->status != 200)
      part.error = "status " + std::to_string(response->status);
    else if (response->hasContentLength && response->contentLength != part.rangeSize)
      part.error = "Content-Length differs from the probe's";
  } else if (response->status == 200) {
    // This flag makes RunDownload retry the whole file over one connection.
    part.rangesIgnored = true;
    part.error = "server ignored the range " + range;
  } else if (response->status != 206) {
    part.error = "status " + std::to_string(response->status) + " for " + range;
  } else if (!response->contentRange || response->contentRange->first != part.rangeStart ||
             response->contentRange->last != last ||
             (response->contentRange->complete && *response->contentRange->complete != contentLength_)) {
    part.error = "Content-Range does not match " + range;
  } else if (response->hasContentLength && response->contentLength != part.rangeSize) {
    part.error = "Content-Length does not match " + range;
  }
  if (!part.error.empty()) {
    part.socket.Reset();
    return;
  }

  char buffer[kReceiveSize];
  while (part.bytesDone < part.rangeSize) {
    std::string error;
    // The body waits against the whole download's deadline, not the header's.
    if (!WaitReady(fd, POLLIN, stopEvent_, deadline_, error)) {
      part.error = "body: " + error;
      break;
    }
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      continue;
    if (n <= 0) {
      part.error = (n == 0 ? std::string("connection closed") : ErrnoText("recv")) + " after " +
                   std::to_string(part.bytesDone) + " of " + std::to_string(part.rangeSize) + " bytes";
      break;
    }
    // Bytes beyond the range are dropped.
    size_t take = static_cast<size_t>(std::min<int64_t>(n, part.rangeSize - part.bytesDone));
    if (!WriteAt(fileFd, part.rangeStart + part.bytesDone, buffer, take)) {
      part.error = ErrnoText("write");
      break;
    }
    part.bytesDone += static_cast<int64_t>(take);
    // Each connection pauses after every write, which bounds it to about 200 KB/s.
    pollfd stop{stopEvent_, POLLIN, 0};
    ::poll(&stop, 1, static_cast<int>(writePause_.count()));
  }
  // Closes the connection however the loop ended.
  part.socket.Reset();
}

}  // namespace ui
