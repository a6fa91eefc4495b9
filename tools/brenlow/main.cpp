// brenlow: stand-in for the agent program.
//
//   brenlow -c CONFIG [--control-port N] [--mode normal|never-listen|ignore-shutdown]
//           [--log FILE] [--lifetime SECONDS]
//
// The configuration file (the one the agent library writes, "quelmin") may set the same values
// as lines "control-port=N", "mode=...", "log=FILE", "lifetime=SECONDS"; other lines are
// ignored, and options on the command line win. Defaults: control port 5200 on 127.0.0.1, mode
// normal, log "brenlow.log" in the current folder, no lifetime limit.
//
// The log gets one line per fact: "pid=", "cwd=", "argv[i]=", "fds=" (descriptors open at
// start), "config=" (the configuration file's bytes, escaped), then "listening port=N",
// "connection", "shutdown", "shutdown ignored", "lifetime over", "exit".
// In mode normal the program ends on the 14 bytes "zorqshutdown\r\n" received on a control
// connection; ignore-shutdown logs them and goes on; never-listen opens no control port.
#include "standin_script.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Acts as the agent program: it takes settings from a configuration file and from command-line
// options, and logs facts about its start (pid, working folder, arguments, inherited descriptors,
// configuration bytes). Unless it is told never to listen, it then serves TCP connections on a
// loopback control port until it gets the shutdown command or its lifetime ends. Settings pass
// through ApplySetting twice, first for file lines and then for the options, so the options win.
// One poll loop waits on the listener and on every open connection, with a time-out taken from the
// lifetime left.
constexpr char kShutdown[] = "zorqshutdown\r\n";
// sizeof counts the terminating NUL, so subtracting 1 leaves the 14 command bytes.
constexpr size_t kShutdownLength = sizeof kShutdown - 1;

// Gives this process's open descriptor numbers, sorted and joined by commas, or "?" when
// /proc/self/fd cannot be opened.
std::string OpenDescriptors()
{
  std::string list;
  DIR *dir = ::opendir("/proc/self/fd");
  if (dir == nullptr)
    return "?";
  std::vector<int> fds;
  while (const dirent *entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    const int fd = std::atoi(entry->d_name);
    // The directory stream holds a descriptor of its own, which is left out so the list shows only
    // the ones open before the call.
    if (fd != ::dirfd(dir))
      fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  for (int fd : fds)
    list += (list.empty() ? "" : ",") + std::to_string(fd);
  return list;
}

// A backslash is doubled and printable ASCII other than space is kept. Every other byte, space, CR
// and LF included, becomes \xHH, so "a b\n" logs as a\x20b\x0a on one line.
std::string Escaped(const std::string &bytes)
{
  std::string out;
  char hex[8];
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F && c != ' ') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

struct Settings {
  long controlPort = 5200;
  std::string mode = "normal";
  std::string log = "brenlow.log";
  long lifetime = 0;
};

// Returns false only for a known key with a bad value, and main exits on that false. Unknown keys
// return true, so the agent's own lines pass through.
bool ApplySetting(Settings &settings, const std::string &key, const std::string &value)
{
  if (key == "control-port") {
    const auto port = standin::ParseNumber(value, 1, 65535);
    if (port)
      settings.controlPort = *port;
    return port.has_value();
  }
  if (key == "mode") {
    settings.mode = value;
    return value == "normal" || value == "never-listen" || value == "ignore-shutdown";
  }
  if (key == "log") {
    settings.log = value;
    return !value.empty();
  }
  if (key == "lifetime") {
    // A lifetime of 0 means no limit (see timeLeft); the upper bound is one day in seconds.
    const auto seconds = standin::ParseNumber(value, 0, 86400);
    if (seconds)
      settings.lifetime = *seconds;
    return seconds.has_value();
  }
  return true;  // lines for the real agent
}

class Log {
 public:
  // The log is opened for appending, so runs that share a path add to the same file; if the open
  // fails, Line does nothing.
  explicit Log(const std::string &path) : file_(std::fopen(path.c_str(), "a")) {}
  ~Log()
  {
    if (file_)
      std::fclose(file_);
  }
  void Line(const std::string &text)
  {
    if (file_) {
      std::fprintf(file_, "%s\n", text.c_str());
      // Each line is flushed so the log holds everything up to the moment the process is killed.
      std::fflush(file_);
    }
  }

 private:
  FILE *file_;
};

int ListenOnControlPort(long port)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char **argv)
{
  const std::string descriptors = OpenDescriptors();  // before this program opens anything

  Settings settings;
  std::map<std::string, std::string> overrides;
  std::string configPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every argument must have a value after it, so a lone trailing argument is rejected before it
    // is even looked at.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s: missing value after %s\n", argv[0], arg.c_str());
      return 2;
    }
    if (arg == "-c")
      configPath = argv[++i];
    else if (arg.rfind("--", 0) == 0)
      overrides[arg.substr(2)] = argv[++i];
    else {
      std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], arg.c_str());
      return 2;
    }
  }
  std::string config;
  if (!configPath.empty()) {
    std::ifstream in(configPath, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], configPath.c_str());
      return 2;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    config = bytes.str();
    std::istringstream lines(config);
    std::string line;
    while (std::getline(lines, line)) {
      // Dropping a trailing CR makes files with CR LF line ends parse the same as LF ones.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      const size_t equals = line.find('=');
      // Lines without '=' are skipped without an error.
      if (equals != std::string::npos && !ApplySetting(settings, line.substr(0, equals), line.substr(equals + 1))) {
        std::fprintf(stderr, "%s: bad configuration line %s\n", argv[0], line.c_str());
        return 2;
      }
    }
  }
  // Overrides are applied after the file, so they win; std::map applies them in key order.
  for (const auto &[key, value] : overrides) {
    if (!ApplySetting(settings, key, value)) {
      std::fprintf(stderr, "%s: bad option --%s %s\n", argv[0], key.c_str(), value.c_str());
      return 2;
    }
  }

  Log log(settings.log);
  log.Line("pid=" + std::to_string(::getpid()));
  char cwd[4096] = "";
  log.Line(std::string("cwd=") + (::getcwd(cwd, sizeof cwd) ? cwd : "?"));
  for (int i = 0; i < argc; ++i)
    log.Line("argv[" + std::to_string(i) + "]=" + argv[i]);
  log.Line("fds=" + descriptors);
  log.Line("config=" + Escaped(config));

  const auto start = std::chrono::steady_clock::now();
  // Returns -1 when there is no limit. Otherwise it returns the milliseconds left, rounded up and
  // floored at 0: a lifetime of 2 with 1.2345 s gone gives 766. As a poll time-out, -1 waits
  // forever.
  auto timeLeft = [&]() -> int {
    if (settings.lifetime == 0)
      return -1;
    const auto left = std::chrono::seconds(settings.lifetime) - (std::chrono::steady_clock::now() - start);
    return static_cast<int>(std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
  };

  if (settings.mode == "never-listen") {
    log.Line("not listening");
    for (;;) {
      const int left = timeLeft();
      if (left == 0)
        break;
      ::poll(nullptr, 0, left < 0 ? 60000 : left);
    }
    log.Line("lifetime over");
    return 0;
  }

  const int listener = ListenOnControlPort(settings.controlPort);
  if (listener < 0) {
    log.Line(std::string("listen failed: ") + std::strerror(errno));
    return 1;
  }
  log.Line("listening port=" + std::to_string(settings.controlPort));

  struct Connection {
    int fd;
    std::string received;
  };
  std::vector<Connection> connections;
  for (;;) {
    // Index 0 is the listener and connection i sits at waiters[i + 1]; the reading loop below
    // relies on that layout.
    std::vector<pollfd> waiters{{listener, POLLIN, 0}};
    for (const Connection &c : connections)
      waiters.push_back({c.fd, POLLIN, 0});
    const int left = timeLeft();
    if (left == 0) {
      log.Line("lifetime over");
      break;
    }
    // An interrupted poll leaves every revents at 0, so the round does nothing and starts over;
    // any other poll error ends the loop.
    if (::poll(waiters.data(), waiters.size(), left) < 0 && errno != EINTR)
      break;
    // A connection accepted in this round has no waiter entry yet, so only the first polled
    // connections are read.
    const size_t polled = connections.size();
    if (waiters[0].revents & POLLIN) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        log.Line("connection");
        connections.push_back({fd, {}});
      }
    }
    bool stop = false;
    // The walk goes backwards so that erasing connection i does not shift the ones still to be
    // visited.
    for (size_t i = polled; i-- > 0;) {
      if (waiters[i + 1].revents == 0)
        continue;
      Connection &c = connections[i];
      char buffer[256];
      const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
      if (n > 0)
        c.received.append(buffer, static_cast<size_t>(n));
      // A connection is judged once it holds at least 14 bytes or the peer closed or the read
      // failed; each connection carries at most one command.
      const bool complete = c.received.size() >= kShutdownLength;
      if (complete || n <= 0) {
        // The whole received text must equal the 14 command bytes. Extra trailing bytes, or a
        // shorter prefix followed by a close, log as an unknown command.
        if (c.received.compare(0, std::string::npos, kShutdown, kShutdownLength) == 0) {
          if (settings.mode == "ignore-shutdown") {
            log.Line("shutdown ignored");
          } else {
            log.Line("shutdown");
            stop = true;
          }
        } else if (!c.received.empty()) {
          log.Line("unknown command " + Escaped(c.received));
        }
        ::close(c.fd);
        connections.erase(connections.begin() + static_cast<long>(i));
      }
    }
    // The stop flag is checked only after every ready connection has been handled, so their
    // commands are still logged and closed.
    if (stop)
      break;
  }
  for (const Connection &c : connections)
    ::close(c.fd);
  ::close(listener);
  log.Line("exit");
  return 0;
}
