// Runs the downloader against a loopback server that answers each connection with the bytes the
// input gives it: the length probe first, then the parts in the order they connect, then the
// whole-file fetch of a server that ignored ranges. So the fuzzer writes the status lines,
// Content-Length and Content-Range values and the bodies (short ones, and with a leading '+' on
// the answer, ones that run on past what was asked), and the downloader must never report a
// download as complete unless the file holds exactly the probe's length.
//
// Input: the answers, separated by lines holding only "#"; connections beyond the last answer
// are closed at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/http_downloader.h"

namespace {

constexpr std::string_view kSeparator = "\n#\n";
// How far an answer marked '+' runs on past its bytes.
constexpr size_t kRunOnBytes = 2048;

int Listener(uint16_t* port)
{
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  *port = ntohs(address.sin_port);
  return fd;
}

// Reads the request up to its empty line (or the client's close), then sends the answer.
void AnswerConnection(int fd, std::string_view answer)
{
  std::string request;
  char buffer[512];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 2000) <= 0)
      break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    request.append(buffer, static_cast<size_t>(n));
  }
  bool runsOn = !answer.empty() && answer.front() == '+';
  if (runsOn)
    answer.remove_prefix(1);
  std::string bytes(answer);
  if (runsOn)
    bytes.append(kRunOnBytes, 'x');
  for (std::string_view rest = bytes; !rest.empty();) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0)
      break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the connection goes.
  pollfd closed{fd, POLLIN, 0};
  while (::poll(&closed, 1, 2000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

std::vector<std::string_view> Answers(std::string_view input)
{
  std::vector<std::string_view> answers;
  for (;;) {
    size_t end = input.find(kSeparator);
    answers.push_back(input.substr(0, end));
    if (end == std::string_view::npos)
      return answers;
    input.remove_prefix(end + kSeparator.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static uint16_t port = 0;
  static const int listener = Listener(&port);
  static const std::string folder = [] {
    char pattern[] = "/tmp/fuzz-http-download-XXXXXX";
    if (!::mkdtemp(pattern))
      std::abort();
    return std::string(pattern) + "/";
  }();

  // Connections of an earlier run that were never taken are dropped first.
  for (int stale; (stale = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
    ::close(stale);

  std::vector<std::string_view> answers = Answers({reinterpret_cast<const char*>(data), size});
  std::atomic<bool> done{false};
  std::vector<std::thread> connections;
  std::thread acceptor([&] {
    for (size_t index = 0; !done;) {
      pollfd ready{listener, POLLIN, 0};
      if (::poll(&ready, 1, 10) <= 0)
        continue;
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      std::string_view answer = index < answers.size() ? answers[index] : std::string_view();
      ++index;
      if (answer.empty())
        ::close(fd);
      else
        connections.emplace_back(AnswerConnection, fd, answer);
    }
  });

  ui::HttpDownloader downloader;
  downloader.SetHeaderTimeout(std::chrono::seconds(2));
  downloader.SetDownloadTimeout(std::chrono::seconds(5));
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/download/file.bin";
  bool complete = downloader.Download(url, folder);
  done = true;
  acceptor.join();
  for (std::thread& connection : connections)
    connection.join();

  std::string path = folder + "file.bin";
  struct stat info {};
  bool exists = ::stat(path.c_str(), &info) == 0;
  if (complete && (!exists || info.st_size != downloader.ContentLength() || !downloader.LastError().empty()))
    __builtin_trap();
  if (!complete && downloader.LastError().empty())
    __builtin_trap();
  ::unlink(path.c_str());
  return 0;
}
