// IPv4 sockets: UDP and TCP.
#include <ptlib/sockets.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ostream>

#include "wait_util.h"

namespace {

// The port is converted to network order, and the address goes in through its in_addr conversion.
sockaddr_in MakeSockAddr(const PIPSocket::Address &addr, WORD port)
{
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(port);
  return sa;
}

}  // namespace

// --- PSocket -------------------------------------------------------------------------------

PSocket::~PSocket()
{
  // Close here, while ShutdownForClose is still this class's, to wake any waiting call.
  CloseHandle();
}

void PSocket::ShutdownForClose(int fd)
{
  // Wakes poll, recv and accept in other threads (for unconnected UDP too, though it then
  // reports ENOTCONN).
  ::shutdown(fd, SHUT_RDWR);
}

// Plain recv with no flags; used as the channel's read primitive.
ssize_t PSocket::OsRead(int fd, void *buf, size_t len)
{
  return ::recv(fd, buf, len, 0);
}

ssize_t PSocket::OsWrite(int fd, const void *buf, size_t len)
{
  // No SIGPIPE when the peer has gone: the write fails with EPIPE instead.
  return ::send(fd, buf, len, MSG_NOSIGNAL);
}

BOOL PSocket::Accept(PSocket &)
{
  // The base socket cannot accept; it reports BadParameter with EOPNOTSUPP.
  return SetErrorValues(BadParameter, EOPNOTSUPP, LastGeneralError);
}

int PSocket::AcceptFrom(PSocket &listener, sockaddr_in &peer)
{
  // Waits for the listener to become readable, up to its read timeout, and retries through
  // AcquireAndRetry; the new descriptor is non-blocking and close-on-exec, like those from
  // NewSocket.
  ssize_t fd = listener.AcquireAndRetry(LastReadError, POLLIN, listener.ReadTimeoutMs(), [&](int listenFd) {
    socklen_t len = sizeof(peer);
    int r = ::accept4(listenFd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (r < 0 && errno == ECONNABORTED)
      errno = EAGAIN;  // that connection is gone already; wait for the next
    return r;
  });
  if (fd < 0)
    SetErrorValues(listener.GetErrorCode(LastReadError), listener.GetErrorNumber(LastReadError), LastGeneralError);
  return static_cast<int>(fd);
}

BOOL PSocket::Shutdown(ShutdownValue how)
{
  // If AcquireHandle gives a negative value, the call ends with FALSE before any system call;
  // otherwise the handle is released after use.
  int fd = AcquireHandle(LastGeneralError);
  if (fd < 0)
    return FALSE;
  int sysHow = how == ShutdownRead ? SHUT_RD : (how == ShutdownWrite ? SHUT_WR : SHUT_RDWR);
  // ConvertOSError gets 0 on success and errno on failure, and its result is returned.
  BOOL ok = ConvertOSError(::shutdown(fd, sysHow) == 0 ? 0 : errno, LastGeneralError);
  ReleaseHandle();
  return ok;
}

BOOL PSocket::SetOption(int option, int value, int level)
{
  int fd = AcquireHandle(LastGeneralError);
  if (fd < 0)
    return FALSE;
  // Only int-valued options can be set this way.
  BOOL ok = ConvertOSError(::setsockopt(fd, level, option, &value, sizeof(value)) == 0 ? 0 : errno, LastGeneralError);
  ReleaseHandle();
  return ok;
}

BOOL PSocket::GetOption(int option, int &value, int level)
{
  int fd = AcquireHandle(LastGeneralError);
  if (fd < 0)
    return FALSE;
  socklen_t len = sizeof(value);
  BOOL ok = ConvertOSError(::getsockopt(fd, level, option, &value, &len) == 0 ? 0 : errno, LastGeneralError);
  ReleaseHandle();
  return ok;
}

// --- PIPSocket::Address --------------------------------------------------------------------

PIPSocket::Address::Address(const PString &dotted)
{
  // The parse result is dropped, so text that is not a dotted quad leaves the address as
  // default-initialised.
  FromString(dotted);
}

PIPSocket::Address::Address(const char *dotted)
{
  FromString(PString(dotted));
}

PIPSocket::Address::Address(BYTE b1, BYTE b2, BYTE b3, BYTE b4)
{
  // Bytes go in memory order, which is network order, so Address(127, 0, 0, 1) is the loopback
  // address.
  BYTE *p = reinterpret_cast<BYTE *>(&addr_);
  p[0] = b1;
  p[1] = b2;
  p[2] = b3;
  p[3] = b4;
}

PIPSocket::Address::Address(PINDEX len, const BYTE *bytes)
{
  // Only the first four bytes are used; a shorter or null buffer fails the assertion and leaves
  // the address untouched.
  if (PAssert(len >= 4 && bytes != nullptr, PInvalidParameter))
    std::memcpy(&addr_, bytes, 4);
}

BOOL PIPSocket::Address::FromString(const PString &dotted)
{
  in_addr a{};
  // inet_pton accepts exactly four decimal parts, so no lookup and no old-style forms.
  if (dotted.IsEmpty() || inet_pton(AF_INET, dotted.Trim().c_str(), &a) != 1)
    return FALSE;
  addr_ = a.s_addr;
  return TRUE;
}

PString PIPSocket::Address::AsString() const
{
  return PString::psprintf("%u.%u.%u.%u", Byte1(), Byte2(), Byte3(), Byte4());
}

PIPSocket::Address::operator in_addr() const
{
  in_addr a{};
  a.s_addr = addr_;
  return a;
}

bool PIPSocket::Address::operator<(const Address &other) const
{
  return ntohl(addr_) < ntohl(other.addr_);
}

std::ostream &operator<<(std::ostream &strm, const PIPSocket::Address &addr)
{
  return strm << addr.AsString();
}

// --- PIPSocket -----------------------------------------------------------------------------

BOOL PIPSocket::GetHostAddress(const PString &host, Address &addr)
{
  // Numeric text is tried first; only other names go to the resolver.
  if (addr.FromString(host))
    return TRUE;
  PString name = host.Trim();
  if (name.IsEmpty())
    return FALSE;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // The socket type hint keeps the resolver from listing each address once per type; only the
  // first IPv4 result is used.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *result = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr)
    return FALSE;
  // The address is copied out before the result list is freed.
  addr = Address(reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr);
  freeaddrinfo(result);
  return TRUE;
}

PString PIPSocket::GetHostName()
{
  char name[HOST_NAME_MAX + 1] = {};
  // One byte is held back from gethostname, so the zero-filled buffer stays terminated even if the
  // name is truncated.
  if (gethostname(name, sizeof(name) - 1) != 0)
    return PString();
  return PString(name);
}

BOOL PIPSocket::GetLocalAddress(Address &addr)
{
  WORD port;
  // The port is fetched and discarded.
  return GetLocalAddress(addr, port);
}

BOOL PIPSocket::GetLocalAddress(Address &addr, WORD &port)
{
  return GetEndAddress(&::getsockname, addr, port);
}

BOOL PIPSocket::GetPeerAddress(Address &addr)
{
  WORD port;
  return GetPeerAddress(addr, port);
}

BOOL PIPSocket::GetPeerAddress(Address &addr, WORD &port)
{
  return GetEndAddress(&::getpeername, addr, port);
}

// Shared by the local and peer queries; addr and port are left unchanged on failure.
BOOL PIPSocket::GetEndAddress(int (*query)(int, sockaddr *, socklen_t *), Address &addr, WORD &port)
{
  int fd = AcquireHandle(LastGeneralError);
  if (fd < 0)
    return FALSE;
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  BOOL ok = ConvertOSError(query(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0 ? 0 : errno, LastGeneralError);
  ReleaseHandle();
  if (ok) {
    addr = Address(sa.sin_addr);
    port = ntohs(sa.sin_port);
  }
  return ok;
}

PString PIPSocket::GetName() const
{
  // Reads the handle without acquiring it and records no error; any failure gives an empty string.
  int fd = GetHandle();
  if (fd < 0)
    return PString();
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  if (::getpeername(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
    // The length is in/out, so it is reset before the second query.
    len = sizeof(sa);
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
      return PString();
  }
  // Uses the peer if connected, else the local end, formatted as "a.b.c.d:port".
  return Address(sa.sin_addr).AsString() + PString::psprintf(":%u", ntohs(sa.sin_port));
}

int PIPSocket::NewSocket()
{
  // The type comes from the subclass; the socket is non-blocking, so every wait goes through poll
  // with the socket's timeouts.
  int fd = ::socket(AF_INET, SocketType() | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    ConvertOSError(errno, LastGeneralError);
  return fd;
}

BOOL PIPSocket::Listen(unsigned queueSize, WORD port, Reusability reuse)
{
  return Listen(Address(), queueSize, port, reuse);
}

BOOL PIPSocket::Listen(const Address &bind, unsigned queueSize, WORD port, Reusability reuse)
{
  // Any open handle is closed before a new socket is made.
  CloseHandle();
  // A port of 0 means the socket's own port; if that is 0 too, the kernel picks one.
  if (port == 0)
    port = GetPort();
  int fd = NewSocket();
  if (fd < 0)
    return FALSE;
  int on = 1;
  // SO_REUSEADDR has to be set before bind to have any effect.
  if (reuse == CanReuseAddress && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    ConvertOSError(errno, LastGeneralError);
    ::close(fd);
    return FALSE;
  }
  sockaddr_in sa = MakeSockAddr(bind, port);
  // Only stream sockets listen; a queue size of 0, or one too big for an int, becomes 5.
  if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 ||
      (SocketType() == SOCK_STREAM &&
       ::listen(fd, static_cast<int>(queueSize > 0 && queueSize < INT_MAX ? queueSize : 5)) != 0)) {
    ConvertOSError(errno, LastGeneralError);
    ::close(fd);
    return FALSE;
  }
  socklen_t len = sizeof(sa);
  // Reads back the bound port, so a kernel-chosen port is what SetPort stores; if the query fails,
  // the requested port is kept.
  if (::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  SetPort(port);
  SetHandle(fd);
  return SetErrorValues(NoError, 0, LastGeneralError);
}

// --- PUDPSocket ----------------------------------------------------------------------------

PUDPSocket::PUDPSocket(WORD port) : PIPSocket(port)
{
  // The socket is made at construction; on failure there is no handle, and NewSocket has recorded
  // the error.
  int fd = NewSocket();
  if (fd >= 0)
    SetHandle(fd);
}

PUDPSocket::~PUDPSocket()
{
  CloseHandle();
}

BOOL PUDPSocket::ReadFrom(void *buf, PINDEX len, Address &addr, WORD &port)
{
  // The count is cleared first, so a failed read reports 0 bytes.
  SetLastReadCount(0);
  // A null buffer is accepted only with a length of 0.
  if (len < 0 || (buf == nullptr && len > 0))
    return SetErrorValues(BadParameter, EINVAL, LastReadError);
  sockaddr_in sa{};
  ssize_t n = AcquireAndRetry(LastReadError, POLLIN, ReadTimeoutMs(), [&](int fd) {
    socklen_t salen = sizeof(sa);
    ssize_t r = ::recvfrom(fd, buf, static_cast<size_t>(len), 0, reinterpret_cast<sockaddr *>(&sa), &salen);
    if (r < 0 && errno == ECONNREFUSED)
      errno = EAGAIN;  // an ICMP report about an earlier send of ours, not a datagram
    return r;
  });
  if (n < 0)
    return FALSE;
  // The sender goes both to the out parameters and to the last-receive fields, under
  // addressMutex_, for GetLastReceiveAddress.
  addr = Address(sa.sin_addr);
  port = ntohs(sa.sin_port);
  {
    std::lock_guard<std::mutex> lock(addressMutex_);
    lastReceiveAddress_ = addr;
    lastReceivePort_ = port;
  }
  SetLastReadCount(static_cast<PINDEX>(n));
  return TRUE;
}

BOOL PUDPSocket::WriteTo(const void *buf, PINDEX len, const Address &addr, WORD port)
{
  SetLastWriteCount(0);
  if (len < 0 || (buf == nullptr && len > 0))
    return SetErrorValues(BadParameter, EINVAL, LastWriteError);
  sockaddr_in sa = MakeSockAddr(addr, port);
  // Waits for the socket to be writable, up to the write timeout, and retries through
  // AcquireAndRetry.
  ssize_t n = AcquireAndRetry(LastWriteError, POLLOUT, WriteTimeoutMs(), [&](int fd) {
    return ::sendto(fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
  });
  if (n < 0)
    return FALSE;
  SetLastWriteCount(static_cast<PINDEX>(n));
  return TRUE;
}

void PUDPSocket::SetSendAddress(const Address &addr, WORD port)
{
  std::lock_guard<std::mutex> lock(addressMutex_);
  sendAddress_ = addr;
  sendPort_ = port;
}

void PUDPSocket::GetSendAddress(Address &addr, WORD &port) const
{
  std::lock_guard<std::mutex> lock(addressMutex_);
  addr = sendAddress_;
  port = sendPort_;
}

void PUDPSocket::GetLastReceiveAddress(Address &addr, WORD &port) const
{
  std::lock_guard<std::mutex> lock(addressMutex_);
  addr = lastReceiveAddress_;
  port = lastReceivePort_;
}

BOOL PUDPSocket::Read(void *buf, PINDEX len)
{
  // The sender is discarded here, though ReadFrom still records it as the last receive address.
  Address addr;
  WORD port;
  return ReadFrom(buf, len, addr, port);
}

BOOL PUDPSocket::Write(const void *buf, PINDEX len)
{
  Address addr;
  WORD port;
  // Sends to the address last given to SetSendAddress, copied under its lock.
  GetSendAddress(addr, port);
  return WriteTo(buf, len, addr, port);
}

// --- PTCPSocket ----------------------------------------------------------------------------

PTCPSocket::PTCPSocket(WORD port) : PIPSocket(port) {}

PTCPSocket::PTCPSocket(const PString &host, WORD port) : PIPSocket(port)
{
  // A failed connect leaves only the error values set; the constructor itself cannot report it.
  Connect(host);
}

PTCPSocket::~PTCPSocket()
{
  CloseHandle();
}

BOOL PTCPSocket::Connect(const PString &host)
{
  Address addr;
  // A name that cannot be resolved is reported as NotFound with EHOSTUNREACH.
  if (!GetHostAddress(host, addr))
    return SetErrorValues(NotFound, EHOSTUNREACH, LastGeneralError);
  return Connect(addr);
}

BOOL PTCPSocket::Connect(const Address &addr)
{
  return Connect(Address(), 0, addr);
}

BOOL PTCPSocket::Connect(const Address &iface, const Address &addr)
{
  return Connect(iface, 0, addr);
}

BOOL PTCPSocket::Connect(const Address &iface, WORD localPort, const Address &addr)
{
  CloseHandle();
  // The remote port is the socket's own port, so it must be set, and the remote address must not
  // be the any address.
  if (GetPort() == 0 || addr.IsAny())
    return SetErrorValues(BadParameter, EINVAL, LastGeneralError);
  int newFd = NewSocket();
  if (newFd < 0)
    return FALSE;
  // Binds locally only when an interface or local port is given; otherwise the kernel chooses
  // both.
  if (!iface.IsAny() || localPort != 0) {
    sockaddr_in local = MakeSockAddr(iface, localPort);
    if (::bind(newFd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
      ConvertOSError(errno, LastGeneralError);
      ::close(newFd);
      return FALSE;
    }
  }
  // The descriptor belongs to the channel during the wait, so that Close can end it.
  SetHandle(newFd);
  int fd = AcquireHandle(LastGeneralError);
  if (fd < 0)
    return FALSE;
  sockaddr_in remote = MakeSockAddr(addr, GetPort());
  BOOL ok = FALSE;
  // On a non-blocking socket, connect usually returns EINPROGRESS; the outcome is then read from
  // SO_ERROR once poll reports the socket writable, within the read timeout.
  int r = ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof(remote));
  if (r == 0)
    ok = TRUE;
  else if (errno != EINPROGRESS && errno != EINTR)
    ConvertOSError(errno, LastGeneralError);
  else if (PollHandle(fd, POLLOUT, ReadTimeoutMs(), LastGeneralError)) {
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
      err = errno;
    ok = ConvertOSError(err, LastGeneralError);
  }
  ReleaseHandle();
  if (!ok) {
    // The failure is saved and set again after CloseHandle, so the caller sees the connect error
    // rather than anything closing records.
    Errors code = GetErrorCode();
    int number = GetErrorNumber();
    CloseHandle();
    SetErrorValues(code, number, LastGeneralError);
    return FALSE;
  }
  return SetErrorValues(NoError, 0, LastGeneralError);
}

BOOL PTCPSocket::Accept(PSocket &listener)
{
  // Any current connection is closed before the wait for a new one.
  CloseHandle();
  sockaddr_in peer{};
  int fd = AcceptFrom(listener, peer);
  if (fd < 0)
    return FALSE;
  // The accepted socket takes the listener's port as its own.
  SetPort(listener.GetPort());
  SetHandle(fd);
  return SetErrorValues(NoError, 0, LastGeneralError);
}
