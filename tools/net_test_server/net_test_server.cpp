// NetTestServer: a scriptable stand-in for the network test server, on loopback only.
#include "net_test_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace standin {

// Each entry keeps the UdpPortScript defaults: the seen address is echoed from the probed port,
// and a call-back goes to the probe port plus one with no delay, so 1718 calls back on 1719.
std::vector<UdpPortScript> StandardUdpPorts()
{
  std::vector<UdpPortScript> ports(3);
  ports[0].port = 1718;
  ports[1].port = 20002;
  ports[2].port = 50002;
  return ports;
}

// Each entry listens and calls back on the probe port plus one, so 1721 calls back on 1722.
std::vector<TcpPortScript> StandardTcpPorts()
{
  std::vector<TcpPortScript> ports(3);
  ports[0].port = 1721;
  ports[1].port = 20003;
  ports[2].port = 50003;
  return ports;
}

namespace {

// Handles the words shared by udp and tcp lines. A bare word with no value, an unknown key or a
// value out of range returns false, and an out-of-range value leaves the script unchanged.
// callback-port=0 is refused, so "probe port plus one" comes only from the default of 0.
template <typename Script>
bool ApplyCommonWord(const ScriptWord &word, Script &script)
{
  if (!word.value)
    return false;
  if (word.key == "callback") {
    const auto flag = ParseNumber(*word.value, 0, 1);
    if (flag)
      script.callback = *flag != 0;
    return flag.has_value();
  }
  if (word.key == "callback-port") {
    const auto port = ParseNumber(*word.value, 1, 65535);
    if (port)
      script.callbackPort = static_cast<uint16_t>(*port);
    return port.has_value();
  }
  if (word.key == "callback-delay") {
    const auto delay = ParseNumber(*word.value, 0, 600000);
    if (delay)
      script.callbackDelayMs = static_cast<int>(*delay);
    return delay.has_value();
  }
  return false;
}

// When a line has both text= and echo=, the later word decides the echo mode. echo=text with no
// text= sends empty datagrams.
bool ApplyUdpWord(const ScriptWord &word, UdpPortScript &script)
{
  if (word.key == "echo" && word.value) {
    const std::string &v = *word.value;
    if (v == "seen")
      script.echo = UdpEcho::SeenAddress;
    else if (v == "text")
      script.echo = UdpEcho::Text;
    else if (v == "silent")
      script.echo = UdpEcho::Silent;
    else if (v == "other-port")
      script.echo = UdpEcho::OtherPort;
    else
      return false;
    return true;
  }
  if (word.key == "text" && word.value) {
    script.echo = UdpEcho::Text;
    script.text = *word.value;
    return true;
  }
  return ApplyCommonWord(word, script);
}

bool ApplyTcpWord(const ScriptWord &word, TcpPortScript &script)
{
  if (word.key == "listen" && word.value) {
    const auto flag = ParseNumber(*word.value, 0, 1);
    if (flag)
      script.listen = *flag != 0;
    return flag.has_value();
  }
  return ApplyCommonWord(word, script);
}

// Skips the -1 placeholders of TCP ports where nothing listens. Clearing the vector keeps a second
// Stop from closing the descriptors again.
void CloseAll(std::vector<int> &fds)
{
  for (int fd : fds)
    if (fd >= 0)
      ::close(fd);
  fds.clear();
}

// Reads back the port the kernel chose when the script asked for port 0.
uint16_t BoundPort(int fd)
{
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
  return ntohs(local.sin_port);
}

}  // namespace

// Appends to udp and tcp without clearing them. It stops at the first bad line, so entries from
// earlier lines stay appended; for example "udp 20002 echo=silent callback=0" adds one silent UDP
// entry.
bool ParseNetTestScript(const std::vector<ScriptLine> &lines, std::vector<UdpPortScript> &udp,
                        std::vector<TcpPortScript> &tcp, std::string *error)
{
  for (const ScriptLine &line : lines) {
    auto fail = [&](const std::string &what) {
      if (error)
        *error = "line " + std::to_string(line.lineNumber) + ": " + what;
      return false;
    };
    if (line.verb != "udp" && line.verb != "tcp")
      return fail("unknown verb " + line.verb);
    // The port must be the first word and must be bare, so "udp port=5" fails here.
    if (line.words.empty() || line.words[0].value)
      return fail("port missing");
    const auto port = ParseNumber(line.words[0].key, 0, 65535);
    if (!port)
      return fail("bad port " + line.words[0].key);
    if (line.verb == "udp") {
      UdpPortScript script;
      script.port = static_cast<uint16_t>(*port);
      for (size_t i = 1; i < line.words.size(); ++i)
        if (!ApplyUdpWord(line.words[i], script))
          return fail("bad word " + line.words[i].key);
      udp.push_back(script);
    } else {
      TcpPortScript script;
      script.port = static_cast<uint16_t>(*port);
      for (size_t i = 1; i < line.words.size(); ++i)
        if (!ApplyTcpWord(line.words[i], script))
          return fail("bad word " + line.words[i].key);
      tcp.push_back(script);
    }
  }
  return true;
}

// The counters are sized to the scripts so that index i of a counter matches index i of its
// script.
NetTestServer::NetTestServer(std::vector<UdpPortScript> udpScripts, std::vector<TcpPortScript> tcpScripts)
    : udp_(std::move(udpScripts)), tcp_(std::move(tcpScripts)), udpProbes_(udp_.size()), tcpProbes_(tcp_.size())
{}

NetTestServer::~NetTestServer()
{
  Stop();
}

// Binds UDP ports, then TCP ports, then the spare UDP socket, and only then starts the loop. On
// any failure, fail() calls Stop to close whatever was already opened.
bool NetTestServer::Start(std::string *error, const std::string &bindText)
{
  const auto address = ParseLoopbackIPv4(bindText);
  if (!address) {
    if (error)
      *error = "the test server binds loopback addresses only";
    return false;
  }
  bindAddress_ = *address;
  auto fail = [&](const std::string &what) {
    if (error)
      *error = what + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  // Returns -1 with errno left by the failing call, which fail() reports. Only TCP sockets ask for
  // SO_REUSEADDR.
  auto bound = [&](int type, uint16_t port, bool reuse) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return -1;
    const int on = 1;
    if (reuse)
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = bindAddress_;
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  };

  for (UdpPortScript &script : udp_) {
    const int fd = bound(SOCK_DGRAM, script.port, false);
    if (fd < 0)
      return fail("udp port " + std::to_string(script.port));
    udpSockets_.push_back(fd);
    // Writes the real port back so UdpPort(i) reports it even when the script asked for 0.
    script.port = BoundPort(fd);
  }
  for (TcpPortScript &script : tcp_) {
    const int fd = bound(SOCK_STREAM, script.port, true);
    if (fd < 0)
      return fail("tcp port " + std::to_string(script.port));
    // With listen=0 and port 0, this records a free port before closing it, so probes to that port
    // are refused. The -1 placeholder keeps tcpSockets_ aligned with tcp_.
    script.port = BoundPort(fd);
    if (!script.listen) {
      // Keep the port number, give the port up: connections to it are refused.
      ::close(fd);
      tcpSockets_.push_back(-1);
      continue;
    }
    if (::listen(fd, 16) != 0) {
      ::close(fd);
      return fail("listen");
    }
    tcpSockets_.push_back(fd);
  }
  // The spare socket is bound to a free port on the same address. OtherPort echoes and UDP
  // call-backs are sent from it, so they come from a port other than the one probed.
  otherSock_ = bound(SOCK_DGRAM, 0, false);
  if (otherSock_ < 0 || !loop_.Open())
    return fail("socket");
  loop_.Start([this] { Run(); });
  return true;
}

// Stops the loop before closing sockets so Run is no longer polling them; the destructor and
// Start's failures both come here.
void NetTestServer::Stop()
{
  loop_.Stop();
  CloseAll(udpSockets_);
  CloseAll(tcpSockets_);
  if (otherSock_ >= 0)
    ::close(otherSock_);
  otherSock_ = -1;
}

// Run increments the counters on the loop thread, so readers take the mutex.
int NetTestServer::UdpProbes(size_t index) const
{
  std::lock_guard lock(mutex_);
  return udpProbes_[index];
}

int NetTestServer::TcpProbes(size_t index) const
{
  std::lock_guard lock(mutex_);
  return tcpProbes_[index];
}

int NetTestServer::CallbacksMade() const
{
  std::lock_guard lock(mutex_);
  return callbacksMade_;
}

// Rebuilds the poll set each pass as UDP sockets, then TCP sockets, then the stop descriptor. The
// indexes below depend on that order. The timeout comes from the due queue so that a pending
// call-back wakes the loop, and EINTR just starts another pass.
void NetTestServer::Run()
{
  for (;;) {
    std::vector<pollfd> waiters;
    for (int fd : udpSockets_)
      waiters.push_back({fd, POLLIN, 0});
    for (int fd : tcpSockets_)
      waiters.push_back({fd, POLLIN, 0});  // -1 entries are skipped by poll
    waiters.push_back({loop_.StopFd(), POLLIN, 0});
    if (::poll(waiters.data(), waiters.size(), callbacks_.PollTimeout()) < 0 && errno != EINTR)
      return;
    // A stop request wins over any probes that arrived in the same pass.
    if (waiters.back().revents != 0)
      return;
    for (size_t i = 0; i < udpSockets_.size(); ++i)
      if (waiters[i].revents & POLLIN)
        OnUdp(i);
    for (size_t i = 0; i < tcpSockets_.size(); ++i)
      if (waiters[udpSockets_.size() + i].revents & POLLIN)
        OnTcp(i);
    // Call-backs that have come due are made after this pass's probes are handled.
    for (const Callback &callback : callbacks_.TakeDue())
      MakeCallback(callback);
  }
}

// The non-blocking receive cuts datagrams longer than 4096 bytes. Senders outside loopback get no
// echo and are not counted.
void NetTestServer::OnUdp(size_t index)
{
  char probe[4096];
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const ssize_t n =
      ::recvfrom(udpSockets_[index], probe, sizeof probe, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &length);
  if (n < 0 || !IsLoopbackIPv4(from.sin_addr.s_addr))
    return;
  const UdpPortScript &script = udp_[index];
  char seen[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &from.sin_addr, seen, sizeof seen);
  const std::string echo = script.echo == UdpEcho::Text ? script.text : std::string(seen);
  if (script.echo != UdpEcho::Silent) {
    const int sender = script.echo == UdpEcho::OtherPort ? otherSock_ : udpSockets_[index];
    ::sendto(sender, echo.data(), echo.size(), 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
  }
  // Counted once its echo is out: a prober that sees the count finds the echo waiting.
  {
    std::lock_guard lock(mutex_);
    ++udpProbes_[index];
  }
  // A probe on 20002 is called back on 20003. On 65535 the sum converts to port 0, which Schedule
  // drops.
  if (script.callback)
    Schedule(false, from.sin_addr.s_addr, script.callbackPort ? script.callbackPort : script.port + 1,
             script.callbackDelayMs);
}

// The accepted connection itself is the probe, so it is closed at once. Peers outside loopback are
// closed but not counted.
void NetTestServer::OnTcp(size_t index)
{
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const int fd =
      ::accept4(tcpSockets_[index], reinterpret_cast<sockaddr *>(&from), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0)
    return;
  ::close(fd);
  if (!IsLoopbackIPv4(from.sin_addr.s_addr))
    return;
  const TcpPortScript &script = tcp_[index];
  {
    std::lock_guard lock(mutex_);
    ++tcpProbes_[index];
  }
  if (script.callback)
    Schedule(true, from.sin_addr.s_addr, script.callbackPort ? script.callbackPort : script.port + 1,
             script.callbackDelayMs);
}

// The address is in network order. Port 0 or a non-loopback address schedules nothing.
void NetTestServer::Schedule(bool isTcp, uint32_t address, uint16_t port, int delayMs)
{
  if (port == 0 || !IsLoopbackIPv4(address))
    return;
  callbacks_.Push(std::chrono::milliseconds(delayMs), {isTcp, address, port});
}

// UDP call-backs send the 8 bytes of "callback" without its terminating NUL from the spare socket.
// TCP call-backs make one blocking connect whose result is ignored, and the 2-second send timeout
// limits how long it can hold the loop thread.
void NetTestServer::MakeCallback(const Callback &c)
{
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = c.address;
  to.sin_port = htons(c.port);
  if (!c.tcp) {
    static const char text[] = "callback";
    ::sendto(otherSock_, text, sizeof text - 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
  } else {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return;
    const timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
  }
  // Counted whether or not the datagram or connection reached the prober.
  std::lock_guard lock(mutex_);
  ++callbacksMade_;
}

}  // namespace standin
