// Runs the downloader against a loopback server that answers each connection with the bytes the
// input gives it: the length probe first, then the parts in the order they connect, then the
// whole-file fetch of a server that ignored ranges. So the fuzzer writes the status lines,
// Content-Length and Content-Range values and the bodies (short ones, and with a leading '+' on
// the answer, ones that run on past what was asked), and the downloader must never report a
// download as complete unless the file holds exactly the probe's length.
//
// Everything runs on the fuzzer's thread: the server takes each connection as soon as the
// downloader has made it (the downloader's hook) and writes the whole answer and its end before
// the request is even sent, the parts run one after the other and the download is not paced,
// so nothing waits for more than loopback's delivery.
//
// Input: the answers, separated by lines holding only "#"; connections beyond the last answer
// are closed at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include "store/http_downloader.h"

namespace {

constexpr std::string_view kSeparator = "\n#\n";
// How far an answer marked '+' runs on past its bytes.
constexpr size_t kRunOnBytes = 2048;

int Listener(uint16_t* port)
{
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// Takes the connection the downloader has just made and writes the whole answer and its end;
// the connection stays open (so the downloader reads all of it) until `Close`.
class Server {
 public:
  Server(int listener, std::vector<std::string_view> answers) : listener_(listener), answers_(std::move(answers)) {}
  ~Server()
  {
    for (int fd : open_)
      ::close(fd);
  }

  void Answer()
  {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 2000) <= 0)
      std::abort();  // the downloader's connection never came
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      std::abort();
    std::string_view answer = next_ < answers_.size() ? answers_[next_] : std::string_view();
    ++next_;
    if (answer.empty()) {
      ::close(fd);
      return;
    }
    bool runsOn = answer.front() == '+';
    if (runsOn)
      answer.remove_prefix(1);
    std::string bytes(answer);
    if (runsOn)
      bytes.append(kRunOnBytes, 'x');
    // The client's receive queue takes an answer of any size an input can give.
    for (std::string_view rest = bytes; !rest.empty();) {
      ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0)
        break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
    open_.push_back(fd);
  }

 private:
  int listener_;
  std::vector<std::string_view> answers_;
  size_t next_ = 0;
  std::vector<int> open_;
};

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

  Server server(listener, Answers({reinterpret_cast<const char*>(data), size}));
  ui::HttpDownloader downloader;
  downloader.SetHeaderTimeout(std::chrono::seconds(2));
  downloader.SetDownloadTimeout(std::chrono::seconds(5));
  downloader.SetConnectedHook([&server] { server.Answer(); });
  downloader.SetPartRunner([](const std::vector<std::function<void()>>& parts) {
    for (const auto& part : parts)
      part();
  });
  downloader.SetWritePause(std::chrono::milliseconds(0));
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/download/file.bin";
  bool complete = downloader.Download(url, folder);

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
