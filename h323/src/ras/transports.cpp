// Transport addresses, TCP (TPKT) and UDP transports, the signalling listener.
#include <h323/transports.h>
#include <h323/h323ep.h>
#include <h323/h225.h>
#include <h323/h245.h>
#include <h323/h323pdu.h>
#include <platform/local_addresses.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr char AddressPrefix[] = "ip$";

// Splits "host:port" (after the prefix); port 0 and hasPort FALSE when there is none.
// FALSE when a port is there but is not a number from 0 to 65535.
BOOL SplitHostPort(const PString &text, PString &host, WORD &port, BOOL &hasPort)
{
  PString rest = text;
  if (rest.Left(3) == AddressPrefix)
    rest = rest.Mid(3);
  PINDEX colon = rest.FindLast(':');
  hasPort = FALSE;
  port = 0;
  if (colon == P_MAX_INDEX) {
    host = rest;
    return !host.IsEmpty();
  }
  host = rest.Left(colon);
  PString digits = rest.Mid(colon + 1);
  // The five-digit cap keeps AsUnsigned from overflowing, so "99999" reaches the range test below
  // and is refused there, as is any sign or space.
  if (host.IsEmpty() || digits.IsEmpty() || digits.GetLength() > 5 ||
      std::any_of(digits.begin(), digits.end(), [](char c) { return c < '0' || c > '9'; }))
    return FALSE;
  unsigned long value = digits.AsUnsigned();
  if (value > 65535)
    return FALSE;
  port = static_cast<WORD>(value);
  hasPort = TRUE;
  return TRUE;
}

PString MakeAddressText(const PString &host, WORD port, BOOL withPort)
{
  PString text = PString(AddressPrefix) + host;
  if (withPort)
    text += PString::psprintf(":%u", port);
  return text;
}

PString NormaliseAddress(const PString &text, WORD defaultPort)
{
  if (text.IsEmpty())
    return PString();
  PString host;
  WORD port;
  BOOL hasPort;
  if (!SplitHostPort(text, host, port, hasPort))  // kept as given; it will not resolve
    return text.Left(3) == AddressPrefix ? text : PString(AddressPrefix) + text;
  if (!hasPort && defaultPort != 0)
    return MakeAddressText(host, defaultPort, TRUE);
  return MakeAddressText(host, port, hasPort);
}

// The PDU helpers carry IPv4 as a host-order integer, while in_addr needs network order;
// ToHostOrder below is the reverse step.
PIPSocket::Address FromHostOrder(uint32_t ipv4)
{
  in_addr a;
  a.s_addr = htonl(ipv4);
  return PIPSocket::Address(a);
}

uint32_t ToHostOrder(const PIPSocket::Address &ip)
{
  return ntohl(ip.ToUint32());
}

// The text of an H.225.0 or H.245 transport address (empty for forms other than IPv4).
template <class PDU>
PString AddressFromPDU(const PDU &pdu)
{
  uint32_t ip;
  uint16_t port;
  if (!H323GetTransportAddress(pdu, ip, port))
    return PString();
  return MakeAddressText(FromHostOrder(ip).AsString(), port, TRUE);
}

template <class PDU>
BOOL AddressToPDU(const H323TransportAddress &address, PDU &pdu, WORD defaultPort)
{
  PIPSocket::Address ip;
  WORD port;
  if (!address.GetIpAndPort(ip, port, defaultPort))
    return FALSE;
  H323SetTransportAddress(pdu, ToHostOrder(ip), port);
  return TRUE;
}

// Falls back to loopback when no non-loopback IPv4 interface address parses, so callers always get
// some address to advertise.
PIPSocket::Address FirstInterfaceAddress()
{
  for (const std::string &text : GetLocalIPv4Addresses(false)) {
    PIPSocket::Address ip;
    if (ip.FromString(PString(text)) && ip.IsValid() && !ip.IsLoopback())
      return ip;
  }
  return PIPSocket::Address::GetLoopback();
}

}  // namespace

// --- H323TransportAddress ------------------------------------------------------------------

H323TransportAddress::H323TransportAddress(const char *address, WORD defaultPort)
    : PString(NormaliseAddress(PString(address), defaultPort))
{}

H323TransportAddress::H323TransportAddress(const PString &address, WORD defaultPort)
    : PString(NormaliseAddress(address, defaultPort))
{}

// A wildcard address is written as "*", which GetIpAndPort maps back to the any-address, so the
// round trip keeps its meaning.
H323TransportAddress::H323TransportAddress(const PIPSocket::Address &ip, WORD port)
    : PString(MakeAddressText(ip.IsAny() ? PString("*") : ip.AsString(), port, TRUE))
{}

H323TransportAddress::H323TransportAddress(const H225_TransportAddress &pdu) : PString(AddressFromPDU(pdu)) {}

H323TransportAddress::H323TransportAddress(const H245_TransportAddress &pdu) : PString(AddressFromPDU(pdu)) {}

PString H323TransportAddress::GetHostName() const
{
  PString host;
  WORD port;
  BOOL hasPort;
  return SplitHostPort(*this, host, port, hasPort) ? host : PString();
}

// A literal address is tried first and name lookup only after it, so a lookup can block here. A
// port written in the text wins over defaultPort.
BOOL H323TransportAddress::GetIpAndPort(PIPSocket::Address &ip, WORD &port, WORD defaultPort) const
{
  PString host;
  WORD parsedPort;
  BOOL hasPort;
  if (!SplitHostPort(*this, host, parsedPort, hasPort))
    return FALSE;
  PIPSocket::Address resolved;
  if (host == "*")
    resolved = PIPSocket::Address::GetAny();
  else if (!resolved.FromString(host) && !PIPSocket::GetHostAddress(host, resolved))
    return FALSE;
  ip = resolved;
  port = hasPort ? parsedPort : defaultPort;
  return TRUE;
}

// Both spellings of the wildcard count, because the address may have come from the "*" form or
// from a numeric PDU.
BOOL H323TransportAddress::IsAny() const
{
  PString host = GetHostName();
  return host == "*" || host == "0.0.0.0";
}

BOOL H323TransportAddress::SetPDU(H225_TransportAddress &pdu, WORD defaultPort) const
{
  return AddressToPDU(*this, pdu, defaultPort);
}

BOOL H323TransportAddress::SetPDU(H245_TransportAddress &pdu, WORD defaultPort) const
{
  return AddressToPDU(*this, pdu, defaultPort);
}

// Finds the local address that the route to remote leaves from, to advertise to that peer; an
// invalid remote, or any failure below, gives the first interface address instead.
PIPSocket::Address H323GetRouteInterface(const PIPSocket::Address &remote)
{
  if (remote.IsLoopback())
    return remote.IsValid() ? PIPSocket::Address::GetLoopback() : FirstInterfaceAddress();
  if (!remote.IsValid())
    return FirstInterfaceAddress();
  // A connected UDP socket has the route's source address; connecting sends nothing.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return FirstInterfaceAddress();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = remote;
  // The port only completes the destination; connecting a datagram socket selects a route and
  // source address without sending a packet.
  sa.sin_port = htons(1719);
  PIPSocket::Address local;
  socklen_t len = sizeof(sa);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
    local = PIPSocket::Address(sa.sin_addr);
  ::close(fd);
  // local stays default-constructed when connect or getsockname fails, which sends this case to
  // the fallback as well.
  return local.IsValid() ? local : FirstInterfaceAddress();
}

// --- H323Transport -------------------------------------------------------------------------

H323Transport::H323Transport(H323EndPoint &ep) : endpoint(ep) {}
H323Transport::~H323Transport() {}

// --- H323TransportTCP ----------------------------------------------------------------------

H323TransportTCP::H323TransportTCP(H323EndPoint &ep, const PIPSocket::Address &bind)
    : H323Transport(ep),
      socket(std::make_unique<PTCPSocket>()),
      controlListener(std::make_unique<PTCPSocket>()),
      binding(bind)
{
  socket->SetWriteTimeout(ep.GetTransportWriteTimeout());
}

// A null socket is replaced by a fresh one so socket is never null. The peer and local addresses
// are read once here, so remoteAddress and binding describe the accepted connection.
H323TransportTCP::H323TransportTCP(H323EndPoint &ep, std::unique_ptr<PTCPSocket> accepted)
    : H323Transport(ep),
      socket(accepted ? std::move(accepted) : std::make_unique<PTCPSocket>()),
      controlListener(std::make_unique<PTCPSocket>())
{
  socket->SetWriteTimeout(ep.GetTransportWriteTimeout());
  PIPSocket::Address ip;
  WORD port;
  if (socket->GetPeerAddress(ip, port))
    remoteAddress = H323TransportAddress(ip, port);
  if (socket->GetLocalAddress(ip))
    binding = ip;
}

H323TransportTCP::~H323TransportTCP()
{
  Close();
}

BOOL H323TransportTCP::ReadPDU(std::vector<BYTE> &pdu)
{
  // readMutex lets one reader at a time use the shared reader buffer and socket read timeout.
  PWaitAndSignal lock(readMutex);
  const PInt64 timeout = readTimeoutMs.load();
  // The deadline is fixed once, so partial reads do not extend it: with 1000 ms and 400 ms spent
  // on half a frame, the next Read waits at most 600 ms.
  const PTimeInterval deadline = PTimer::Tick() + PTimeInterval(timeout);
  BYTE buffer[4096];
  for (;;) {
    if (closed)
      return FALSE;
    // A frame already buffered from an earlier Feed is returned before the socket is touched
    // again, so one Read that brought two frames serves two calls.
    switch (reader.Next(pdu)) {
      case TPKT_StreamReader::Frame:
        return TRUE;
      case TPKT_StreamReader::Failed: {
        // framingError is read by GetFramingError under addressMutex, so it is written under the
        // same lock; the inner scope releases it before Close.
        PWaitAndSignal errorLock(addressMutex);
        framingError = reader.GetError();
      }
        Close();
        return FALSE;
      case TPKT_StreamReader::NeedMore:
        break;
    }
    PInt64 wait = PMaxTimeIntervalMs;
    // PMaxTimeIntervalMs means no deadline; otherwise a spent deadline ends the call with FALSE
    // even though the stream is still intact.
    if (timeout < PMaxTimeIntervalMs) {
      wait = (deadline - PTimer::Tick()).GetMilliSeconds();
      if (wait <= 0)
        return FALSE;
    }
    socket->SetReadTimeout(PTimeInterval(wait));
    if (!socket->Read(buffer, sizeof(buffer)))
      return FALSE;  // closed, error, end of stream or time out
    // A read of zero bytes is still fed and simply adds nothing.
    reader.Feed(buffer, static_cast<size_t>(socket->GetLastReadCount()));
  }
}

BOOL H323TransportTCP::WritePDU(const std::vector<BYTE> &pdu)
{
  // Encoding happens before the lock, so an oversized payload fails at once and other writers are
  // not held up.
  std::vector<BYTE> frame;
  if (!TPKT_Encode(pdu.data(), pdu.size(), frame))
    return FALSE;
  // writeMutex keeps whole frames from concurrent writers from interleaving on the stream.
  PWaitAndSignal lock(writeMutex);
  if (closed)
    return FALSE;
  if (socket->Write(frame.data(), static_cast<PINDEX>(frame.size())))
    return TRUE;
  // Failed or timed out, maybe after part of the frame: the stream is lost either way, and
  // closing it ends the reader, which ends the call.
  Close();
  return FALSE;
}

BOOL H323TransportTCP::Connect()
{
  PIPSocket::Address ip;
  WORD port;
  // A remote address without a port gets 1720, and a port written as 0 is refused.
  if (!GetRemoteAddress().GetIpAndPort(ip, port, 1720) || !ip.IsValid() || port == 0)
    return FALSE;
  if (closed)
    return FALSE;
  socket->SetPort(port);
  // The read timeout is set just before Connect, so it also limits how long the connect waits.
  socket->SetReadTimeout(PTimeInterval(connectTimeoutMs.load()));
  if (!socket->Connect(binding, ip))
    return FALSE;
  if (closed) {  // Close came while connecting: keep the promise that it stays closed
    socket->Close();
    return FALSE;
  }
  return TRUE;
}

// The address is resolved here and stored in numeric form, so later GetRemoteAddress and Connect
// calls do no name lookup.
BOOL H323TransportTCP::SetRemoteAddress(const H323TransportAddress &address)
{
  PIPSocket::Address ip;
  WORD port;
  if (!address.GetIpAndPort(ip, port, 1720))
    return FALSE;
  PWaitAndSignal lock(addressMutex);
  remoteAddress = H323TransportAddress(ip, port);
  return TRUE;
}

H323TransportAddress H323TransportTCP::GetLocalAddress() const
{
  PIPSocket::Address ip;
  WORD port;
  if (socket->GetLocalAddress(ip, port))
    return H323TransportAddress(ip, port);
  // Before the socket has a local address this reports the bind address with port 0.
  return H323TransportAddress(binding, 0);
}

H323TransportAddress H323TransportTCP::GetRemoteAddress() const
{
  PWaitAndSignal lock(addressMutex);
  return remoteAddress;
}

void H323TransportTCP::SetReadTimeout(const PTimeInterval &timeout)
{
  // Clamped to the range ReadPDU handles: negative gives 0, which returns FALSE at once unless a
  // whole frame is already buffered, and anything at or above the maximum means wait forever.
  readTimeoutMs = std::min<PInt64>(std::max<PInt64>(timeout.GetMilliSeconds(), 0), PMaxTimeIntervalMs);
}

void H323TransportTCP::SetConnectTimeout(const PTimeInterval &timeout)
{
  // At least 1 ms, so a zero or negative value never reaches the socket as the connect timeout.
  connectTimeoutMs = std::max<PInt64>(timeout.GetMilliSeconds(), 1);
}

void H323TransportTCP::SetMaxPDUSize(size_t bytes)
{
  PWaitAndSignal lock(readMutex);
  maxPDUSize = std::min(bytes, TPKT_MaxPayload);
  // Keeps what was already received: a limit set before the first read is the usual case.
  TPKT_StreamReader fresh(maxPDUSize);
  if (reader.Buffered() == 0)
    reader = fresh;
}

PString H323TransportTCP::GetFramingError() const
{
  PWaitAndSignal lock(addressMutex);
  return framingError;
}

BOOL H323TransportTCP::Close()
{
  // closed is set before the sockets close, so a thread woken from a blocking Read, Connect,
  // Listen or Accept by the close sees it and gives up.
  closed = true;
  controlListener->Close();
  socket->Close();
  return TRUE;
}

BOOL H323TransportTCP::IsOpen() const
{
  return !closed && socket->IsOpen();
}

BOOL H323TransportTCP::ListenForControlChannel(H323TransportAddress &listenAddress)
{
  if (closed)
    return FALSE;
  PIPSocket::Address bind = binding;
  // Port 0 and a backlog of 1 take one system-chosen port for the single control connection; the
  // chosen port is read back below.
  if (!controlListener->Listen(bind, 1, 0, PSocket::AddressIsExclusive))
    return FALSE;
  if (closed) {
    controlListener->Close();
    return FALSE;
  }
  // A wildcard bind cannot be sent to the peer, so the interface that routes toward the remote
  // side is advertised instead.
  PIPSocket::Address advertised = bind;
  if (advertised.IsAny()) {
    PIPSocket::Address remoteIp;
    WORD remotePort;
    advertised = GetRemoteAddress().GetIpAndPort(remoteIp, remotePort) ? H323GetRouteInterface(remoteIp)
                                                                       : H323GetRouteInterface(PIPSocket::Address());
  }
  listenAddress = H323TransportAddress(advertised, controlListener->GetPort());
  return TRUE;
}

BOOL H323TransportTCP::AcceptControlChannel(const PTimeInterval &timeout, const PIPSocket::Address &peer)
{
  if (closed || !controlListener->IsOpen())
    return FALSE;
  // The deadline is computed once, so connections from strangers that are dropped below use up the
  // same time rather than restarting it.
  const BOOL forever = timeout >= PMaxTimeInterval;
  const PTime deadline = PTime() + timeout;
  for (;;) {
    const PTimeInterval left = forever ? PMaxTimeInterval : deadline - PTime();
    BOOL ok = left > PTimeInterval(0);
    if (ok) {
      controlListener->SetReadTimeout(left);
      // The accepted connection takes over this transport's own socket, so from here on reads and
      // writes use the control channel.
      ok = socket->Accept(*controlListener);
    }
    // A timeout, failure or Close ends both sockets, so a failed accept leaves the transport
    // closed.
    if (!ok || closed) {
      controlListener->Close();
      socket->Close();
      return FALSE;
    }
    PIPSocket::Address ip;
    WORD port;
    if (!socket->GetPeerAddress(ip, port))
      continue;
    // An invalid peer accepts any caller; otherwise only a connection from that IP, on any port,
    // is kept.
    if (peer.IsValid() && !(ip == peer))
      continue;  // a stranger: the next Accept closes its connection
    // Only one control channel is taken, so the listener is closed as soon as it is found.
    controlListener->Close();
    PWaitAndSignal lock(addressMutex);
    remoteAddress = H323TransportAddress(ip, port);
    return TRUE;
  }
}

// --- H323TransportUDP ----------------------------------------------------------------------

H323TransportUDP::H323TransportUDP(H323EndPoint &ep, const PIPSocket::Address &bind, WORD localPort, WORD remote)
    : H323Transport(ep), binding(bind), defaultRemotePort(remote)
{
  // A localPort of 0 leaves the choice to the system; GetLocalPort reports what was taken.
  socket.Listen(binding, 0, localPort, PSocket::AddressIsExclusive);
}

H323TransportUDP::~H323TransportUDP()
{
  socket.Close();
}

BOOL H323TransportUDP::ReadPDU(std::vector<BYTE> &pdu)
{
  PIPSocket::Address ip;
  WORD port;
  return ReadPDU(pdu, ip, port);
}

BOOL H323TransportUDP::ReadPDU(std::vector<BYTE> &pdu, PIPSocket::Address &fromIp, WORD &fromPort)
{
  // 65536 bytes is larger than any UDP datagram, so no datagram is cut short; the vector is then
  // shrunk to the bytes read.
  pdu.resize(65536);
  if (!socket.ReadFrom(pdu.data(), static_cast<PINDEX>(pdu.size()), fromIp, fromPort)) {
    pdu.clear();
    return FALSE;
  }
  pdu.resize(static_cast<size_t>(socket.GetLastReadCount()));
  PWaitAndSignal lock(addressMutex);
  // The last sender is kept for GetLastReceivedAddress, so a reply can go to whoever spoke last
  // without changing the stored remote.
  lastIp = fromIp;
  lastPort = fromPort;
  return TRUE;
}

BOOL H323TransportUDP::WritePDU(const std::vector<BYTE> &pdu)
{
  PIPSocket::Address ip;
  WORD port;
  {
    // The address is copied under the lock and sent outside it, so a slow send never blocks
    // SetRemoteAddress; until that has succeeded, port is 0 and writes fail.
    PWaitAndSignal lock(addressMutex);
    ip = remoteIp;
    port = remotePort;
  }
  if (!ip.IsValid() || port == 0)
    return FALSE;
  return socket.WriteTo(pdu.data(), static_cast<PINDEX>(pdu.size()), ip, port);
}

// Sends to one address without touching the stored remote, using defaultRemotePort when the
// address names none.
BOOL H323TransportUDP::WriteTo(const std::vector<BYTE> &pdu, const H323TransportAddress &address)
{
  PIPSocket::Address ip;
  WORD port;
  if (!address.GetIpAndPort(ip, port, defaultRemotePort) || !ip.IsValid() || port == 0)
    return FALSE;
  return socket.WriteTo(pdu.data(), static_cast<PINDEX>(pdu.size()), ip, port);
}

BOOL H323TransportUDP::SetRemoteAddress(const H323TransportAddress &address)
{
  PIPSocket::Address ip;
  WORD port;
  if (!address.GetIpAndPort(ip, port, defaultRemotePort) || !ip.IsValid() || port == 0)
    return FALSE;
  PWaitAndSignal lock(addressMutex);
  remoteIp = ip;
  remotePort = port;
  return TRUE;
}

H323TransportAddress H323TransportUDP::GetLocalAddress() const
{
  PIPSocket::Address ip;
  WORD port;
  if (!socket.GetLocalAddress(ip, port))
    return H323TransportAddress();
  // Built from the numeric text, so a wildcard bind shows as its numeric form rather than the "*"
  // that the address constructor would give.
  return H323TransportAddress(PString(MakeAddressText(ip.AsString(), port, TRUE)));
}

WORD H323TransportUDP::GetLocalPort() const
{
  PIPSocket::Address ip;
  WORD port;
  return socket.GetLocalAddress(ip, port) ? port : 0;
}

H323TransportAddress H323TransportUDP::GetRemoteAddress() const
{
  PWaitAndSignal lock(addressMutex);
  // A remote port of 0 means no remote has been set, and gives an empty address.
  if (remotePort == 0)
    return H323TransportAddress();
  return H323TransportAddress(remoteIp, remotePort);
}

H323TransportAddress H323TransportUDP::GetLastReceivedAddress() const
{
  PWaitAndSignal lock(addressMutex);
  if (lastPort == 0)
    return H323TransportAddress();
  return H323TransportAddress(lastIp, lastPort);
}

void H323TransportUDP::SetReadTimeout(const PTimeInterval &timeout)
{
  socket.SetReadTimeout(timeout);
}

BOOL H323TransportUDP::Close()
{
  return socket.Close();
}

BOOL H323TransportUDP::IsOpen() const
{
  return socket.IsOpen();
}

// --- H323ListenerTCP -----------------------------------------------------------------------

H323ListenerTCP::H323ListenerTCP(H323EndPoint &ep, const PIPSocket::Address &bind, WORD listenPort)
    : H323Listener(ep), binding(bind), port(listenPort)
{}

H323ListenerTCP::~H323ListenerTCP()
{
  Close();
}

BOOL H323ListenerTCP::Open()
{
  // Open is idempotent: a running listener reports success without binding again.
  if (running)
    return TRUE;
  // Address reuse lets a restarted program take its port while old connections linger in
  // TIME_WAIT; a port that another socket listens on is still refused.
  if (!listener.Listen(binding, 64, port, PSocket::CanReuseAddress))
    return FALSE;
  // A listen port of 0 is replaced by the port the system chose, so GetTransportAddress reports
  // the real port.
  port = listener.GetPort();
  // An unlimited read timeout makes Accept block until Close closes the listener.
  listener.SetReadTimeout(PMaxTimeInterval);
  // running is set before the thread starts, so the loop does not see false and exit at once.
  running = true;
  acceptThread = std::thread([this] { AcceptLoop(); });
  return TRUE;
}

void H323ListenerTCP::Close()
{
  // running is cleared before the listener closes, so the Accept woken by the close sees it and
  // leaves the loop instead of sleeping and retrying.
  running = false;
  listener.Close();
  if (!acceptThread.joinable())
    return;
  // Closed from OnAccepted itself: the thread ends once that returns (the listener must
  // outlive it, so OnAccepted may close the listener but never delete it).
  if (acceptThread.get_id() == std::this_thread::get_id())
    acceptThread.detach();
  else
    acceptThread.join();
}

H323TransportAddress H323ListenerTCP::GetTransportAddress() const
{
  return H323TransportAddress(binding, port);
}

void H323ListenerTCP::OnAccepted(std::unique_ptr<H323Transport> transport)
{
  endpoint.NewIncomingConnection(std::move(transport));
}

void H323ListenerTCP::AcceptLoop()
{
  while (running) {
    auto socket = std::make_unique<PTCPSocket>();
    if (socket->Accept(listener)) {
      // Each connection becomes a TCP transport whose ownership passes to the endpoint through
      // OnAccepted.
      OnAccepted(std::make_unique<H323TransportTCP>(endpoint, std::move(socket)));
      continue;
    }
    if (!running || !listener.IsOpen())
      break;
    // Out of descriptors or a similar passing fault: do not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
