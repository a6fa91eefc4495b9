// DownloadServer: a stand-in HTTP/1.0 download server on loopback that serves scripted files.
#include "download_server/download_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tools {
namespace {

// Serves scripted files over HTTP/1.0 on loopback. Start binds a listener and creates an eventfd
// for stopping; AcceptLoop gives each accepted connection its own thread; Answer reads one
// request, logs it, looks up the file's script and writes a status line, header and body shaped by
// that script. Every blocking wait goes through WaitReady, which also watches the eventfd, so one
// write in Stop wakes the accept thread and every connection thread, stalled ones included, and
// lets Stop join them all. The file table, request log, stall count and thread list share one
// mutex.
constexpr size_t kMaxRequestSize = 16384;

// Waits until fd is ready for the events; false when the server stops or the peer is gone.
bool WaitReady(int fd, short events, int stopFd, int timeoutMs = -1)
{
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR)
      continue;
    // Nothing ever reads the eventfd, so its counter stays nonzero after Stop writes to it, and
    // every later wait returns false as well.
    if (n < 0 || fds[1].revents != 0)
      return false;
    // With a time-out, n == 0 counts as success; Answer relies on this, passing fd -1 (which poll
    // ignores) to get a sleep that Stop can cut short.
    if (n == 0)
      return true;  // the time-out passed
    return (fds[0].revents & events) != 0;
  }
}

bool SendAll(int fd, std::string_view bytes, int stopFd)
{
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE signal.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // The sockets are nonblocking, so a full send buffer gives EAGAIN and the loop waits for
      // POLLOUT.
      if (!WaitReady(fd, POLLOUT, stopFd))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

// Holds the connection open without answering until the server stops or the client leaves.
void StallUntilGone(int fd, int stopFd)
{
  char sink[256];
  while (WaitReady(fd, POLLIN, stopFd)) {
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    // Client data is read and dropped; the stall ends on an orderly close or on a real error.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
      return;
  }
}

std::string Lower(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

const char* Reason(int status)
{
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    default:
      // Any other status gets the generic reason text "Status".
      return "Status";
  }
}

// Reads the request up to its empty line; false when it never ends.
bool ReadRequest(int fd, int stopFd, std::string& request)
{
  char buffer[1024];
  // A request that reaches 16384 bytes without a blank line is refused; LF LF is accepted as an
  // end as well as CR LF CR LF.
  while (request.size() < kMaxRequestSize) {
    if (request.find("\n\n") != std::string::npos || request.find("\r\n\r\n") != std::string::npos)
      return true;
    if (!WaitReady(fd, POLLIN, stopFd))
      return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (n <= 0)
      return false;
    request.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

ServedRequest ParseRequest(const std::string& text)
{
  ServedRequest request;
  size_t lineEnd = text.find('\n');
  request.requestLine = text.substr(0, lineEnd);
  if (!request.requestLine.empty() && request.requestLine.back() == '\r')
    request.requestLine.pop_back();
  size_t first = request.requestLine.find(' ');
  size_t second = request.requestLine.find(' ', first + 1);
  if (first != std::string::npos) {
    // When there is no second space, second - first - 1 wraps around and substr takes the rest of
    // the line.
    std::string target = request.requestLine.substr(first + 1, second - first - 1);
    if (size_t scheme = target.find("://"); scheme != std::string::npos) {
      size_t path = target.find('/', scheme + 3);
      target = path == std::string::npos ? "/" : target.substr(path);
    }
    request.path = target;
  }
  size_t at = lineEnd;
  while (at != std::string::npos && at + 1 < text.size()) {
    size_t end = text.find('\n', at + 1);
    std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      break;
    if (size_t colon = line.find(':'); colon != std::string::npos) {
      std::string name = Lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      // Header names compare without regard to case, and a repeated header keeps its last value.
      if (name == "range")
        request.range = value;
      else if (name == "host")
        request.host = value;
    }
    at = end;
  }
  return request;
}

// "bytes=a-b" or "bytes=a-": the first and last byte asked for.
bool ParseRange(const std::string& value, int64_t size, int64_t& first, int64_t& last)
{
  // "bytes=100-199" gives 100 and 199, and "bytes=100-" gives 100 and size-1. A suffix form such
  // as "bytes=-5" has its dash at 0 and is refused, and a stoll exception turns into false.
  if (value.rfind("bytes=", 0) != 0)
    return false;
  std::string rangeText = value.substr(6);
  size_t dash = rangeText.find('-');
  if (dash == std::string::npos || dash == 0)
    return false;
  try {
    first = std::stoll(rangeText.substr(0, dash));
    last = dash + 1 < rangeText.size() ? std::stoll(rangeText.substr(dash + 1)) : size - 1;
  } catch (...) {
    return false;
  }
  return first >= 0 && last >= first;
}

}  // namespace

DownloadServer::DownloadServer() = default;

DownloadServer::~DownloadServer()
{
  Stop();
}

bool DownloadServer::Start(uint16_t port, std::string* error)
{
  // Each failure stops the server again, closing what was opened, and puts the failing call's name
  // and the errno text into error.
  auto fail = [&](const char* what) {
    if (error)
      *error = std::string(what) + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each Start begins with an empty request log and a zero stall count; files served earlier are
    // kept.
    requests_.clear();
    stalls_ = 0;
  }
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (stopEvent_ < 0 || listenFd_ < 0)
    return fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail("bind");
  if (::listen(listenFd_, 64) != 0)
    return fail("listen");
  // getsockname reads back the port the kernel chose when port was 0.
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return fail("getsockname");
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void DownloadServer::Stop()
{
  if (stopEvent_ >= 0) {
    uint64_t one = 1;
    // Writing 1 to the eventfd wakes every WaitReady; the result of the write is ignored.
    [[maybe_unused]] ssize_t ignored = ::write(stopEvent_, &one, sizeof one);
  }
  if (acceptThread_.joinable())
    acceptThread_.join();
  // The accept thread is joined first, so no new connection thread can be added while the list is
  // swapped out and joined.
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& connection : connections)
    connection.join();
  // Both descriptors are set to -1, so a second Stop, such as the one in the destructor, finds
  // nothing to close.
  for (int* fd : {&listenFd_, &stopEvent_}) {
    if (*fd >= 0)
      ::close(*fd);
    *fd = -1;
  }
}

std::string DownloadServer::UrlFor(const std::string& path) const
{
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void DownloadServer::Serve(const std::string& path, ServedFile file)
{
  std::lock_guard<std::mutex> lock(mutex_);
  files_[path] = std::move(file);
}

bool DownloadServer::ServeFolder(const std::string& folder, bool honourRanges, std::string* error)
{
  std::error_code code;
  // An error while walking the folder lands in code and ends the loop; the error text then names
  // the folder.
  std::filesystem::recursive_directory_iterator entries(folder, code);
  for (; !code && entries != std::filesystem::recursive_directory_iterator(); entries.increment(code)) {
    if (!entries->is_regular_file())
      continue;
    std::ifstream in(entries->path(), std::ios::binary);
    ServedFile file;
    file.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the stream failed without eof, which ends the whole walk
    // with an error.
    if (!in.good() && !in.eof()) {
      if (error)
        *error = "cannot read " + entries->path().string();
      return false;
    }
    file.honourRanges = honourRanges;
    // Folder "/srv" with the file "/srv/a/b.ini" serves it at "/a/b.ini", replacing any earlier
    // script for that path.
    Serve("/" + std::filesystem::relative(entries->path(), folder).generic_string(), std::move(file));
  }
  if (code && error)
    *error = folder + ": " + code.message();
  return !code;
}

std::vector<ServedRequest> DownloadServer::Requests() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t DownloadServer::Stalls() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return stalls_;
}

void DownloadServer::Stall(int fd)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++stalls_;
  }
  StallUntilGone(fd, stopEvent_);
}

void DownloadServer::AcceptLoop()
{
  // A failed accept just waits again; each connection thread closes its own descriptor after
  // Answer returns.
  while (WaitReady(listenFd_, POLLIN, stopEvent_)) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
      continue;
    // The lock keeps Stop from swapping out the list while a thread is being added.
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, fd] {
      Answer(fd);
      ::close(fd);
    });
  }
}

void DownloadServer::Answer(int fd)
{
  std::string text;
  // A request that is cut off, too long, or interrupted by Stop is dropped without an answer.
  if (!ReadRequest(fd, stopEvent_, text))
    return;
  ServedRequest request = ParseRequest(text);
  std::optional<ServedFile> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every complete request is logged, found or not. The script is copied out under the lock, so
    // a Serve during the answer cannot change it.
    requests_.push_back(request);
    if (auto it = files_.find(request.path); it != files_.end())
      found = it->second;
  }
  if (!found) {
    SendAll(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", stopEvent_);
    return;
  }
  const ServedFile& file = *found;
  const int64_t size = static_cast<int64_t>(file.body.size());
  // A Range header counts only when the file honours ranges; otherwise the request is handled as a
  // plain one.
  const bool isRange = request.range && file.honourRanges;
  if (file.stall == ServedFile::Stall::BeforeHeader && (isRange || !file.stallRangesOnly)) {
    Stall(fd);
    return;
  }

  int status = 200;
  std::string body = file.body;
  std::string extra;
  // The checks run in order: a status other than 200 first, then a rangeStatus other than 206 for
  // range requests, then the range itself.
  if (file.status != 200) {
    status = file.status;
    body = "error page";
  } else if (isRange && file.rangeStatus != 206) {
    status = file.rangeStatus;
    body = "error page";
  } else if (isRange) {
    int64_t first = 0;
    int64_t last = 0;
    if (!ParseRange(*request.range, size, first, last) || first >= size) {
      status = 416;
      body.clear();
      extra = "Content-Range: bytes */" + std::to_string(size);
    } else {
      last = std::min(last, size - 1);
      status = 206;
      body = file.body.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
      extra = "Content-Range: bytes " + std::to_string(first + file.contentRangeShift) + "-" +
              std::to_string(last + file.contentRangeShift) + "/" + std::to_string(size);
    }
  }

  const std::string eol = file.bareLineFeeds ? "\n" : "\r\n";
  std::string header = "HTTP/1.0 " + std::to_string(status) + " " + Reason(status) + eol;
  header += "Server: orvane-download-standin" + eol;
  // The default length comes from the chosen body before bodyLimit shortens it, so a lower
  // bodyLimit sends fewer bytes than announced.
  std::string lengthLine = file.lengthLine.value_or("Content-Length: " + std::to_string(body.size()));
  if (!lengthLine.empty())
    header += lengthLine + eol;
  if (!extra.empty())
    header += extra + eol;
  if (file.headerPadding > 0)
    header += "X-Padding: " + std::string(file.headerPadding, 'p') + eol;
  header += eol;

  const bool stalls = isRange || !file.stallRangesOnly;
  if (file.stall == ServedFile::Stall::InHeader && stalls) {
    // This sends everything up to and including the first line feed, which is the status line
    // alone.
    SendAll(fd, header.substr(0, header.find('\n') + 1), stopEvent_);
    Stall(fd);
    return;
  }
  // Each header byte is sent after its own pause, which Stop can interrupt; any failure drops the
  // connection.
  if (file.headerByteDelay.count() > 0) {
    for (char byte : header) {
      if (!WaitReady(-1, 0, stopEvent_, static_cast<int>(file.headerByteDelay.count())) ||
          !SendAll(fd, std::string_view(&byte, 1), stopEvent_))
        return;
    }
  } else if (!SendAll(fd, header, stopEvent_)) {
    return;
  }
  // The default bodyLimit of SIZE_MAX sends the whole body.
  size_t send = std::min(body.size(), file.bodyLimit);
  if (file.stall == ServedFile::Stall::InBody && stalls) {
    // stallAfter is measured within the limited body, so a stall never sends more than bodyLimit
    // bytes.
    SendAll(fd, std::string_view(body).substr(0, std::min(send, file.stallAfter)), stopEvent_);
    Stall(fd);
    return;
  }
  SendAll(fd, std::string_view(body).substr(0, send), stopEvent_);
  // HTTP/1.0: the end of the body is the end of the connection.
  ::shutdown(fd, SHUT_WR);
}

}  // namespace tools
