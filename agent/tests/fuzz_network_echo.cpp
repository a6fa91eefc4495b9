// The network test's readers under libFuzzer: the UDP probe's wait for the server's echo (which
// names this computer's address as the server saw it) and the call-back listeners, fed whatever
// a test server or a stranger sends. Everything runs on loopback: the stand-in server and the
// stranger are sockets of this process on 127.0.0.1, and a destination check refuses (and
// aborts on) anything else before it is sent. Everything runs on the fuzzer's thread too: the
// stand-in server answers the probe from the tester's hook once the probe is out, and the
// call-backs are sent before the listeners wait, so each wait ends as soon as loopback has
// delivered what was sent.
//
// Input: byte 0 picks this computer's addresses (bit i: the i-th of a fixed list), then
// records: kind, length (two octets, big-endian), that many octets. Kind bit 0: the datagram
// comes from the server's port (else from a stranger's); bit 1: it goes to the UDP call-back
// listener instead of the probe; bit 2: it is sent over a connection to the TCP call-back
// listener instead (the first such record; the listener takes one call-back).
#include "callback_listener.h"
#include "free_port.h"
#include "network_tester.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

void Check(bool condition, const char *what = "check")
{
  if (condition)
    return;
  std::fprintf(stderr, "network_echo_fuzzer: %s failed\n", what);
  std::abort();
}

// Waits of the run: far above what loopback needs, far below the fuzzer's hang limit of 10 s.
constexpr auto kWait = 2000ms;

// Past the probe's 4096-byte read, yet small enough that the records of one input never fill a
// socket's receive queue.
constexpr size_t kLongestRecord = 4200;

const char *const kAddresses[] = {"10.1.2.3", "192.168.7.20", "203.0.113.7", "127.0.0.1", "", "172.16.0.9"};

// A UDP socket of this process bound to 127.0.0.1 on a free port.
struct LoopbackUdp {
  int fd = -1;
  uint16_t port = 0;
  LoopbackUdp()
  {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    Check(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 &&
          ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0);
    port = ntohs(local.sin_port);
    int size = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  // Sends to 127.0.0.1:port.
  void SendTo(uint16_t to, const std::vector<uint8_t> &bytes) const
  {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(to);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
  }
  // The next datagram within `wait`, with its sender's port.
  std::optional<std::string> Receive(std::chrono::milliseconds wait, uint16_t &from) const
  {
    // libFuzzer's timer signal interrupts the wait now and then: wait on for the time left.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (ready == 1)
        break;
      if (ready == 0 || errno != EINTR)
        return std::nullopt;
    }
    char buffer[65536];
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&peer), &length);
    if (n < 0)
      return std::nullopt;
    from = ntohs(peer.sin_port);
    return std::string(buffer, static_cast<size_t>(n));
  }
  void Drain() const
  {
    uint16_t from;
    while (Receive(0ms, from)) {
    }
  }
};

struct Record {
  uint8_t kind;
  std::vector<uint8_t> bytes;
};

std::vector<Record> Records(const uint8_t *data, size_t size)
{
  std::vector<Record> records;
  size_t at = 1;
  while (records.size() < 16 && at + 3 <= size) {
    const size_t length = (size_t(data[at + 1]) << 8) | data[at + 2];
    const uint8_t kind = data[at];
    at += 3;
    if (length > size - at)
      break;
    records.push_back({kind, std::vector<uint8_t>(data + at, data + at + std::min(length, kLongestRecord))});
    at += length;
  }
  return records;
}

bool IsLoopback(uint32_t address)
{
  return (ntohl(address) >> 24) == 127;
}

// The probe and its echoes: the first datagram from the server's port decides.
void ProbeUdp(const std::vector<std::string> &local, const std::vector<Record> &records)
{
  static const LoopbackUdp server;
  static const LoopbackUdp stranger;
  server.Drain();

  NetworkTestSettings settings;
  settings.serverAddress = "127.0.0.1";
  settings.udpEchoWait = kWait;
  settings.localAddresses = [local] { return std::optional<std::vector<std::string>>(local); };
  settings.destinationCheck = [](uint32_t address, uint16_t) {
    Check(IsLoopback(address), "a destination on loopback");
    return true;
  };
  // The stand-in server takes the probe and answers with the records, in their order; the
  // first datagram from its port decides.
  std::optional<std::string> decisive;
  bool probed = false;
  settings.udpProbeSent = [&] {
    uint16_t client = 0;
    std::optional<std::string> text = server.Receive(kWait, client);
    Check(text && *text == NETTEST_PROBE_TEXT, "the probe's arrival");
    probed = true;
    for (const Record &record : records) {
      if (record.kind & 6)
        continue;
      const bool fromServer = record.kind & 1;
      (fromServer ? server : stranger).SendTo(client, record.bytes);
      if (fromServer && !decisive)
        decisive = std::string(record.bytes.begin(), record.bytes.end());
    }
    if (!decisive) {
      server.SendTo(client, {});  // the echo that ends the wait
      decisive = std::string();
    }
  };
  NetworkTester tester(settings);
  Check(tester.GetLocalAddresses());
  const bool answered = tester.ProbeUdp(PIPSocket::Address("127.0.0.1"), server.port);
  Check(probed, "the probe's hook");
  const NetworkCounts &counts = tester.Counts();
  Check(answered && counts.udpTried == 1 && counts.udpOk == 1, "the echo's arrival");
  // What the probe made of the echo: this computer's address as the server saw it, up to the
  // first zero byte (and within the 4096 bytes it reads).
  const std::string seen(decisive->data(), ::strnlen(decisive->data(), std::min<size_t>(decisive->size(), 4096)));
  const std::vector<std::string> mine = tester.LocalAddresses();
  const bool isMine = std::find(mine.begin(), mine.end(), seen) != mine.end();
  Check(counts.nat == (isMine ? 0 : 1), "the NAT verdict on the echo");
}

// The call-back listeners, each given what the records send it.
void CallBacks(const std::vector<Record> &records)
{
  // Datagrams for the UDP listener; one connection for the TCP listener, which takes one
  // call-back (more would fill its small accept queue and block their connects).
  std::vector<const Record *> udp;
  const Record *tcp = nullptr;
  for (const Record &record : records) {
    if ((record.kind & 4) && tcp == nullptr)
      tcp = &record;
    else if ((record.kind & 6) == 2)
      udp.push_back(&record);
  }
  if (!udp.empty()) {
    static const LoopbackUdp sender;
    const uint16_t port = testing::FreePort(SOCK_DGRAM);
    UdpCallbackListener listener(port, PTimeInterval(kWait.count()));
    if (port != 0 && listener.Bind()) {
      for (const Record *record : udp)
        sender.SendTo(port, record->bytes);
      listener.WaitForCallback();
      Check(listener.Received(), "the UDP call-back");
    }
  }
  if (tcp != nullptr) {
    const uint16_t port = testing::FreePort(SOCK_STREAM);
    TcpCallbackListener listener(port, PTimeInterval(kWait.count()));
    if (port != 0 && listener.Bind()) {
      // The listen queue completes the connection before the listener accepts it.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in peer{};
      peer.sin_family = AF_INET;
      peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      peer.sin_port = htons(port);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0)
        (void)::send(fd, tcp->bytes.data(), tcp->bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (fd >= 0)
        ::close(fd);
      listener.WaitForCallback();
      Check(listener.Accepted(), "the TCP call-back");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  if (size < 1)
    return 0;
  std::vector<std::string> local;
  for (size_t i = 0; i < std::size(kAddresses); ++i)
    if (data[0] & (1u << i))
      local.push_back(kAddresses[i]);
  const std::vector<Record> records = Records(data, size);
  ProbeUdp(local, records);
  CallBacks(records);
  return 0;
}
