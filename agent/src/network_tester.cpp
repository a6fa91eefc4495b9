// NetworkTester: the network-environment test's UDP and TCP probes to the test server.
#include "network_tester.h"

#include "callback_listener.h"

#include <ptlib/plog.h>
#include <platform/local_addresses.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace kestrova {

namespace {

// Passes the millisecond count through unchanged, so a 4000 ms setting becomes a 4000 ms interval.
PTimeInterval Interval(std::chrono::milliseconds ms)
{
  return PTimeInterval(ms.count());
}

// The reader used when settings_.localAddresses is left empty.
std::optional<std::vector<std::string>> PlatformLocalAddresses()
{
  return GetLocalIPv4Addresses(false);
}

// One stage's listener with its slot and thread; the slot is read once the thread has ended.
struct RunningListener {
  // Written only by the listener thread and read by Run only after that thread has ended.
  ListenerSlot slot;
  std::unique_ptr<UdpCallbackListener> udp;
  std::unique_ptr<TcpCallbackListener> tcp;
  std::unique_ptr<PThread> thread;
};

// Runs on the listener thread and blocks until a datagram arrives or the listener's wait ends,
// then copies the outcome into the slot.
void UdpListenerThread(ListenerSlot& slot, UdpCallbackListener& listener)
{
  PLog::Write(PLogLevel::Info, "Enter Thead");
  listener.WaitForCallback();
  slot.result = listener.Received();
}

void TcpListenerThread(ListenerSlot& slot, TcpCallbackListener& listener)
{
  listener.WaitForCallback();
  slot.result = listener.Accepted();
}

}  // namespace

std::array<NetworkStage, 6> StandardNetworkStages()
{
  return {{{false, 1719, 1718},
           {false, 20003, 20002},
           {false, 50003, 50002},
           {true, 1722, 1721},
           {true, 20004, 20003},
           {true, 50004, 50003}}};
}

// Either protocol with no successful probe gives -5. With NAT, any failed probe gives -2, and -7
// means only some echoes showed a foreign address. For example, with UDP 3/3, TCP 3/3 and nat 2,
// the result is -7, while nat 3 gives 0. Without NAT, a protocol with no call-back gives -3 and
// any failed probe gives -4.
int NetworkVerdict(const NetworkCounts& c)
{
  if (c.udpOk == 0 || c.tcpOk == 0)
    return -5;
  const bool lossy = c.udpOk < c.udpTried || c.tcpOk < c.tcpTried;
  if (c.nat > 0) {
    if (lossy)
      return -2;
    if (c.nat < c.udpOk)
      return -7;
    return 0;
  }
  if (c.inboundUdp == 0 || c.inboundTcp == 0)
    return -3;
  if (lossy)
    return -4;
  return 1;
}

NetworkTester::NetworkTester(NetworkTestSettings settings) : settings_(std::move(settings)) {}

std::vector<std::string> NetworkTester::LocalAddresses() const
{
  // Copies only the filled entries, not the whole fixed array.
  return std::vector<std::string>(localAddresses_.begin(), localAddresses_.begin() + localCount_);
}

bool NetworkTester::GetLocalAddresses()
{
  const LocalAddressReader& read = settings_.localAddresses ? settings_.localAddresses : PlatformLocalAddresses;
  const std::optional<std::vector<std::string>> list = read();
  if (!list)
    return false;
  for (const std::string& address : *list) {
    // Loopback is skipped so it never counts as local; addresses past the sixth are dropped
    // without error.
    if (address == "127.0.0.1")
      continue;
    if (localCount_ < NETTEST_MAX_LOCAL_ADDRESSES)
      localAddresses_[localCount_++] = address;
  }
  return true;
}

bool NetworkTester::IsLocalAddress(const std::string& text) const
{
  // Does an exact string comparison over the filled entries only.
  for (int i = 0; i < localCount_; ++i)
    if (localAddresses_[i] == text)
      return true;
  return false;
}

int NetworkTester::Run()
{
  // Local addresses must be read first, because IsLocalAddress depends on them. A server that is
  // one of this computer's own addresses gives -6.
  const std::string serverText = settings_.serverAddress;
  if (!GetLocalAddresses())
    return -1;
  if (IsLocalAddress(serverText))
    return -6;
  PIPSocket::Address server;
  if (!server.FromString(serverText.c_str()) || !server.IsValid())
    return -5;  // nothing to probe

  std::array<RunningListener, 6> listeners;
  for (size_t i = 0; i < settings_.stages.size(); ++i) {
    const NetworkStage& stage = settings_.stages[i];
    RunningListener& running = listeners[i];
    running.slot.port = stage.listenPort;
    const PTimeInterval wait = Interval(settings_.callbackWait);
    // The listener is bound here, before the probe goes out; a port that cannot be bound makes
    // it report false at once.
    if (stage.tcp) {
      running.tcp = std::make_unique<TcpCallbackListener>(stage.listenPort, wait);
      running.tcp->Bind();
      // The lambda holds a reference into listeners. This is only valid because Run joins every
      // thread before that array goes out of scope. NoAutoDeleteThread lets the unique_ptr own the
      // thread.
      running.thread.reset(PThread::Create([&running] { TcpListenerThread(running.slot, *running.tcp); }, "TcpListener",
                                           PThread::NoAutoDeleteThread));
      // The probe's bool is ignored here; the probe records its own outcome in counts_.
      ProbeTcp(server, stage.serverPort);
    } else {
      running.udp = std::make_unique<UdpCallbackListener>(stage.listenPort, wait);
      running.udp->Bind();
      running.thread.reset(PThread::Create([&running] { UdpListenerThread(running.slot, *running.udp); }, "UdpListener",
                                           PThread::NoAutoDeleteThread));
      ProbeUdp(server, stage.serverPort);
    }
  }

  // All six threads are joined before any slot is read. Each one can block for up to callbackWait.
  for (RunningListener& running : listeners)
    running.thread->WaitForTermination();
  for (size_t i = 0; i < listeners.size(); ++i) {
    // The stage's tcp flag decides which inbound counter its listener's result is added to.
    int& sum = settings_.stages[i].tcp ? counts_.inboundTcp : counts_.inboundUdp;
    sum += listeners[i].slot.result ? 1 : 0;
  }
  return NetworkVerdict(counts_);
}

bool NetworkTester::ProbeUdp(const PIPSocket::Address& server, WORD port)
{
  // A probe is counted as tried before the destination check, so a refused destination shows up as
  // a failed probe and makes the verdict lossy.
  ++counts_.udpTried;
  PUDPSocket socket(0);
  if (!DestinationAllowed(settings_.destinationCheck, server.ToUint32(), port))
    return false;
  socket.SetWriteTimeout(Interval(settings_.udpSendWait));
  socket.WriteTo(probeText_.data(), static_cast<PINDEX>(probeText_.size()), server, port);
  if (!socket.IsOpen())
    return false;
  if (settings_.udpProbeSent)
    settings_.udpProbeSent();

  // Only the server's own port answers; anything else is dropped and the wait goes on.
  const auto deadline = std::chrono::steady_clock::now() + settings_.udpEchoWait;
  char buffer[4096];
  for (;;) {
    // The remaining time is recomputed on every pass and rounded up, so foreign datagrams never
    // extend the deadline and a sub-millisecond remainder still gets 1 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    socket.SetReadTimeout(Interval(left));
    PIPSocket::Address sender;
    WORD senderPort = 0;
    if (!socket.ReadFrom(buffer, sizeof buffer, sender, senderPort))
      return false;
    if (sender != server || senderPort != port)
      continue;
    const size_t length = static_cast<size_t>(socket.GetLastReadCount());
    // The echo is taken as text up to the first NUL or the read length. A value that is not a
    // local address means the server saw a translated address.
    const std::string seen(buffer, ::strnlen(buffer, length));
    if (!IsLocalAddress(seen))
      ++counts_.nat;
    ++counts_.udpOk;
    return true;
  }
}

bool NetworkTester::ProbeTcp(const PIPSocket::Address& server, WORD port)
{
  ++counts_.tcpTried;
  // As with UDP, the try is counted before the check.
  if (!DestinationAllowed(settings_.destinationCheck, server.ToUint32(), port))
    return false;
  PTCPSocket socket;
  socket.SetPort(port);
  socket.SetReadTimeout(Interval(settings_.tcpConnectWait));
  if (!socket.Connect(PIPSocket::Address(), 0, server))
    return false;
  // Only the connection itself counts; nothing is sent over it.
  ++counts_.tcpOk;
  socket.Close();
  return true;
}

}  // namespace kestrova
