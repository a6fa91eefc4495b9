// IPv4 sockets: UDP and TCP.
//
// All sockets are close-on-exec and non-blocking underneath; every wait is bounded by the
// channel's timeouts (for TCP the read timeout also bounds Connect and, on the listening socket,
// Accept). Failures are return values with the reason in the channel's error values; no
// exceptions. Addresses are reused only when CanReuseAddress is asked for.
#pragma once

#include <ptlib/channel.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>

class PSocket : public PChannel {
  PCLASSINFO(PSocket, PChannel);

 public:
  enum Reusability { CanReuseAddress, AddressIsExclusive };
  enum ShutdownValue { ShutdownRead, ShutdownWrite, ShutdownReadAndWrite };

  ~PSocket() override;

  // The port: for a listening socket the local port (the bound one after Listen), for a
  // connecting one the remote port that Connect uses.
  void SetPort(WORD port) { port_ = port; }
  WORD GetPort() const { return port_.load(); }

  // Makes this socket the next connection waiting on the listening socket.
  virtual BOOL Accept(PSocket &listener);
  BOOL Shutdown(ShutdownValue how);

  // setsockopt / getsockopt with an int value.
  BOOL SetOption(int option, int value, int level = SOL_SOCKET);
  BOOL GetOption(int option, int &value, int level = SOL_SOCKET);

 protected:
  explicit PSocket(WORD port) : port_(port) {}
  void ShutdownForClose(int fd) override;
  ssize_t OsRead(int fd, void *buf, size_t len) override;
  ssize_t OsWrite(int fd, const void *buf, size_t len) override;
  // Waits (up to the listener's read timeout) for a connection on the listener and returns
  // its new descriptor, or -1 with the error recorded here and on the listener.
  int AcceptFrom(PSocket &listener, sockaddr_in &peer);

  std::atomic<WORD> port_;
};

class PIPSocket : public PSocket {
  PCLASSINFO(PIPSocket, PSocket);

 public:
  // An IPv4 address. The default is 0.0.0.0, "any", which is not a valid host address.
  class Address {
   public:
    Address() = default;
    // Dotted text "a.b.c.d"; anything else gives 0.0.0.0 (FromString tells the difference).
    Address(const PString &dotted);
    Address(const char *dotted);
    Address(BYTE b1, BYTE b2, BYTE b3, BYTE b4);
    Address(PINDEX len, const BYTE *bytes);  // the first 4 bytes, in address order
    Address(const in_addr &addr) : addr_(addr.s_addr) {}

    // Sets the address from dotted text; FALSE (address unchanged) when it is not one.
    BOOL FromString(const PString &dotted);
    PString AsString() const;
    BOOL IsValid() const { return addr_ != 0 && addr_ != 0xffffffffu; }
    BOOL IsAny() const { return addr_ == 0; }
    BOOL IsLoopback() const { return Byte1() == 127; }
    BOOL IsBroadcast() const { return addr_ == 0xffffffffu; }
    // The address as a 32-bit value in network byte order (as in in_addr.s_addr).
    DWORD ToUint32() const { return addr_; }
    operator in_addr() const;
    BYTE Byte1() const { return ByteAt(0); }  // "a" of a.b.c.d
    BYTE Byte2() const { return ByteAt(1); }
    BYTE Byte3() const { return ByteAt(2); }
    BYTE Byte4() const { return ByteAt(3); }
    bool operator==(const Address &other) const { return addr_ == other.addr_; }
    bool operator!=(const Address &other) const { return addr_ != other.addr_; }
    bool operator<(const Address &other) const;

    static Address GetAny() { return Address(); }
    static Address GetLoopback() { return Address(127, 0, 0, 1); }
    static Address GetBroadcast() { return Address(255, 255, 255, 255); }

   private:
    BYTE ByteAt(int i) const { return reinterpret_cast<const BYTE *>(&addr_)[i]; }
    DWORD addr_ = 0;  // network byte order
  };

  // The IPv4 address of a host: dotted text is taken as it is, anything else is looked up.
  static BOOL GetHostAddress(const PString &host, Address &addr);
  static PString GetHostName();

  // The local end of the socket (after Listen, Connect or the first send).
  BOOL GetLocalAddress(Address &addr);
  BOOL GetLocalAddress(Address &addr, WORD &port);
  // The remote end of a connected socket.
  BOOL GetPeerAddress(Address &addr);
  BOOL GetPeerAddress(Address &addr, WORD &port);
  // "a.b.c.d:port" of the peer, or of the local end when not connected; empty when closed.
  PString GetName() const override;

  // Binds to the port (0: the port set on the socket, and when that is 0 too, one the system
  // picks; GetPort() then gives it) on the interface `bind` (any: all) and, for TCP, listens
  // with the queue size (0 takes 5). An open socket is closed and made anew first.
  BOOL Listen(unsigned queueSize = 5, WORD port = 0, Reusability reuse = AddressIsExclusive);
  virtual BOOL Listen(const Address &bind, unsigned queueSize = 5, WORD port = 0,
                      Reusability reuse = AddressIsExclusive);

 protected:
  explicit PIPSocket(WORD port) : PSocket(port) {}
  virtual int SocketType() const = 0;  // SOCK_STREAM or SOCK_DGRAM
  // A new close-on-exec, non-blocking descriptor of the socket's type, or -1 (error recorded).
  int NewSocket();

 private:
  // One end's address through getsockname or getpeername.
  BOOL GetEndAddress(int (*query)(int, sockaddr *, socklen_t *), Address &addr, WORD &port);
};

std::ostream &operator<<(std::ostream &strm, const PIPSocket::Address &addr);

class PUDPSocket : public PIPSocket {
  PCLASSINFO(PUDPSocket, PIPSocket);

 public:
  // An open socket, not bound until Listen or the first send; `port` is the default of Listen.
  explicit PUDPSocket(WORD port = 0);
  ~PUDPSocket() override;

  // Waits up to the read timeout for one datagram; TRUE when one arrived, with the sender's
  // address and port. GetLastReadCount() gives its length (cut to len).
  BOOL ReadFrom(void *buf, PINDEX len, Address &addr, WORD &port);
  // Sends one datagram, waiting up to the write timeout for room.
  BOOL WriteTo(const void *buf, PINDEX len, const Address &addr, WORD port);

  // Where Write sends to.
  void SetSendAddress(const Address &addr, WORD port);
  void GetSendAddress(Address &addr, WORD &port) const;
  // The sender of the last datagram read.
  void GetLastReceiveAddress(Address &addr, WORD &port) const;

  // One datagram from anyone (the sender is kept for GetLastReceiveAddress).
  BOOL Read(void *buf, PINDEX len) override;
  // One datagram to the send address.
  BOOL Write(const void *buf, PINDEX len) override;

 protected:
  int SocketType() const override { return SOCK_DGRAM; }

 private:
  mutable std::mutex addressMutex_;
  Address sendAddress_;
  WORD sendPort_ = 0;
  Address lastReceiveAddress_;
  WORD lastReceivePort_ = 0;
};

class PTCPSocket : public PIPSocket {
  PCLASSINFO(PTCPSocket, PIPSocket);

 public:
  // A closed socket; `port` is the remote port of Connect and the default of Listen.
  explicit PTCPSocket(WORD port = 0);
  // Connects at once to the host and port (IsOpen tells whether that worked).
  PTCPSocket(const PString &host, WORD port);
  ~PTCPSocket() override;

  // Connects to GetPort() on the host, within the read timeout. An open socket is closed first.
  BOOL Connect(const PString &host);
  BOOL Connect(const char *host) { return Connect(PString(host)); }
  BOOL Connect(const Address &addr);
  // The same from a given local interface and port (any and 0: the system's choice).
  BOOL Connect(const Address &iface, const Address &addr);
  BOOL Connect(const Address &iface, WORD localPort, const Address &addr);

  // Makes this socket the next connection on the listening socket, waiting up to the
  // listener's read timeout. An open socket is closed first.
  BOOL Accept(PSocket &listener) override;

 protected:
  int SocketType() const override { return SOCK_STREAM; }
};
