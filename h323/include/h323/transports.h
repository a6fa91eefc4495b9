// Transports: the addresses of H.323 entities in text form, the TCP transport of call
// signalling and H.245 (TPKT framed), the UDP transport of RAS, and the signalling listener.
//
//   H323TransportAddress     "ip$host:port" text, to and from the H.225.0 / H.245 forms
//   H323GetRouteInterface    the local interface address that reaches a remote address
//   H323Transport            a transport that carries whole PDUs
//   H323TransportTCP         TPKT over TCP: call signalling and a separate H.245 channel
//   H323TransportUDP         datagrams: RAS
//   H323Listener(TCP)        accepts call-signalling connections for the endpoint
#pragma once

#include <ptlib.h>
#include <ptlib/sockets.h>
#include <h323/tpkt.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class H323EndPoint;
class H225_TransportAddress;
class H245_TransportAddress;

// "ip$host:port" (also accepted: "host:port", "host", "*:port", "*" for any interface).
// Constructed from text, the address is kept as "ip$host:port", "ip$host" when there is
// neither a port in the text nor a default port, and empty for an empty text.
class H323TransportAddress : public PString {
 public:
  H323TransportAddress() = default;
  H323TransportAddress(const char* address, WORD defaultPort = 0);
  H323TransportAddress(const PString& address, WORD defaultPort = 0);
  H323TransportAddress(const PIPSocket::Address& ip, WORD port);
  explicit H323TransportAddress(const H225_TransportAddress& pdu);
  explicit H323TransportAddress(const H245_TransportAddress& pdu);

  // Host part resolved (IPv4); FALSE when it cannot be. "*" gives 0.0.0.0. The port is
  // defaultPort when the address has none.
  BOOL GetIpAndPort(PIPSocket::Address& ip, WORD& port, WORD defaultPort = 1720) const;
  BOOL IsAny() const;
  // The host text ("*", "127.0.0.1", "gk.example"), without the port.
  PString GetHostName() const;
  // FALSE when the host cannot be resolved (the PDU is then unchanged).
  BOOL SetPDU(H225_TransportAddress& pdu, WORD defaultPort = 1720) const;
  BOOL SetPDU(H245_TransportAddress& pdu, WORD defaultPort = 0) const;
};

// The address of the local interface that packets to `remote` leave from (found with a UDP
// socket that is connected but never sends). Loopback for a loopback remote. For an "any"
// remote, or when there is no route: the first interface that is up and not loopback, else
// 127.0.0.1.
PIPSocket::Address H323GetRouteInterface(const PIPSocket::Address& remote);

// A byte-stream or datagram transport that carries whole PDUs.
class H323Transport : public PObject {
  PCLASSINFO(H323Transport, PObject);

 public:
  explicit H323Transport(H323EndPoint& endpoint);
  ~H323Transport();

  // Next whole PDU (TPKT payload, or one datagram). FALSE on close, error or timeout.
  virtual BOOL ReadPDU(std::vector<BYTE>& pdu) = 0;
  virtual BOOL WritePDU(const std::vector<BYTE>& pdu) = 0;
  virtual BOOL Connect() = 0;  // to the remote address set
  virtual BOOL SetRemoteAddress(const H323TransportAddress& address) = 0;
  virtual H323TransportAddress GetLocalAddress() const = 0;
  virtual H323TransportAddress GetRemoteAddress() const = 0;
  virtual void SetReadTimeout(const PTimeInterval& timeout) = 0;
  virtual BOOL Close() = 0;
  virtual BOOL IsOpen() const = 0;
  H323EndPoint& GetEndPoint() const { return endpoint; }

 protected:
  H323EndPoint& endpoint;
};

// TCP with TPKT framing (RFC 1006), for call signalling and a separate H.245 channel.
// One thread may read while others write (writes are serialised) and any thread may Close,
// which ends a read, connect or accept in progress; after Close the transport stays closed.
class H323TransportTCP : public H323Transport {
  PCLASSINFO(H323TransportTCP, H323Transport);

 public:
  H323TransportTCP(H323EndPoint& endpoint, const PIPSocket::Address& binding = PIPSocket::Address());
  // Takes an accepted socket.
  H323TransportTCP(H323EndPoint& endpoint, std::unique_ptr<PTCPSocket> socket);
  ~H323TransportTCP();

  // A whole PDU; the read timeout bounds the wait for the whole of it (default: no limit).
  // A frame with a bad header or announcing more than the PDU size limit fails the read
  // and closes the transport (a byte stream cannot be resynchronised).
  BOOL ReadPDU(std::vector<BYTE>& pdu) override;
  // Thread-safe; each write is bounded by the endpoint's transport write timeout. A write
  // that fails or times out closes the transport (the far end stopped reading, or left).
  BOOL WritePDU(const std::vector<BYTE>& pdu) override;
  // Connects to the remote address from the binding interface, within the connect timeout.
  BOOL Connect() override;
  BOOL SetRemoteAddress(const H323TransportAddress& address) override;
  H323TransportAddress GetLocalAddress() const override;
  H323TransportAddress GetRemoteAddress() const override;
  void SetReadTimeout(const PTimeInterval& timeout) override;
  BOOL Close() override;
  BOOL IsOpen() const override;

  void SetConnectTimeout(const PTimeInterval& timeout);  // default 10 s
  // Largest PDU accepted from the far end (default and maximum: TPKT_MaxPayload). Set it
  // before the first read: it waits for a read in progress.
  void SetMaxPDUSize(size_t bytes);
  // Why the last ReadPDU failed on the stream's contents (empty when it did not).
  PString GetFramingError() const;

  // For a separate H.245 channel: listens on a free port of the binding address, then
  // AcceptControlChannel waits for the far end; the accepted connection becomes this
  // transport's stream. listenAddress receives the address to advertise ("any" replaced
  // by an interface address). When `peer` is a valid address, only a connection from that
  // host is taken: one from anywhere else is closed and the wait goes on, so nobody but the
  // party of the call can take over its control channel.
  BOOL ListenForControlChannel(H323TransportAddress& listenAddress);
  BOOL AcceptControlChannel(const PTimeInterval& timeout, const PIPSocket::Address& peer = PIPSocket::Address());

 private:
  std::unique_ptr<PTCPSocket> socket;           // never replaced: Close may race with any use
  std::unique_ptr<PTCPSocket> controlListener;  // made before any thread may Close
  PIPSocket::Address binding;
  mutable PMutex addressMutex;  // remoteAddress, framingError
  H323TransportAddress remoteAddress;
  PMutex writeMutex;
  PMutex readMutex;  // one reader at a time (the stream reader)
  TPKT_StreamReader reader;
  PString framingError;
  std::atomic<PInt64> readTimeoutMs{PMaxTimeIntervalMs};
  std::atomic<PInt64> connectTimeoutMs{10000};
  std::atomic<size_t> maxPDUSize{TPKT_MaxPayload};
  std::atomic<bool> closed{false};
};

// UDP for RAS. Replies are matched by the gatekeeper client, which checks the sender.
class H323TransportUDP : public H323Transport {
  PCLASSINFO(H323TransportUDP, H323Transport);

 public:
  // Bound to the interface and local port (0: any free port; the stack's default).
  // IsOpen() is FALSE when the port cannot be had.
  H323TransportUDP(H323EndPoint& endpoint, const PIPSocket::Address& binding = PIPSocket::Address(), WORD localPort = 0,
                   WORD remotePort = 1719);
  ~H323TransportUDP();

  BOOL ReadPDU(std::vector<BYTE>& pdu) override;         // sets GetLastReceivedAddress
  BOOL WritePDU(const std::vector<BYTE>& pdu) override;  // to the remote address
  BOOL Connect() override { return TRUE; }
  // The port defaults to the remote port of the constructor.
  BOOL SetRemoteAddress(const H323TransportAddress& address) override;
  // The bound address; "any" shows as "ip$0.0.0.0:port".
  H323TransportAddress GetLocalAddress() const override;
  H323TransportAddress GetRemoteAddress() const override;
  H323TransportAddress GetLastReceivedAddress() const;
  void SetReadTimeout(const PTimeInterval& timeout) override;  // default: no limit
  BOOL Close() override;
  BOOL IsOpen() const override;
  // Sends one PDU to an address other than the remote one (discovery).
  // The gatekeeper client reads and writes through these two; they are virtual so that a
  // test can stand in for the network and hand it datagrams from any sender.
  virtual BOOL WriteTo(const std::vector<BYTE>& pdu, const H323TransportAddress& address);

  // The same as addresses and ports, for the gatekeeper client.
  virtual BOOL ReadPDU(std::vector<BYTE>& pdu, PIPSocket::Address& fromIp, WORD& fromPort);
  PIPSocket::Address GetBinding() const { return binding; }
  WORD GetLocalPort() const;

 private:
  mutable PUDPSocket socket;
  PIPSocket::Address binding;
  WORD defaultRemotePort;
  mutable PMutex addressMutex;
  PIPSocket::Address remoteIp;
  WORD remotePort = 0;
  PIPSocket::Address lastIp;
  WORD lastPort = 0;
};

// Accepts call-signalling connections and hands each to the endpoint.
class H323Listener : public PObject {
  PCLASSINFO(H323Listener, PObject);

 public:
  explicit H323Listener(H323EndPoint& endpoint) : endpoint(endpoint) {}
  virtual BOOL Open() = 0;   // binds; FALSE when the port is taken
  virtual void Close() = 0;  // stops accepting and joins the thread
  virtual H323TransportAddress GetTransportAddress() const = 0;

 protected:
  H323EndPoint& endpoint;
};

// Listens on a TCP port (0: a free one) and accepts on a thread of its own; every accepted
// connection goes to OnAccepted, which hands it to H323EndPoint::NewIncomingConnection.
class H323ListenerTCP : public H323Listener {
  PCLASSINFO(H323ListenerTCP, H323Listener);

 public:
  H323ListenerTCP(H323EndPoint& endpoint, const PIPSocket::Address& binding, WORD port);
  ~H323ListenerTCP();
  BOOL Open() override;
  void Close() override;
  // "ip$*:port" when bound to every interface, else "ip$a.b.c.d:port" (the bound port).
  H323TransportAddress GetTransportAddress() const override;

 protected:
  // Runs on the accept thread for each accepted connection; the next accept waits for it,
  // so it should hand the transport on and return. It must not delete the listener.
  virtual void OnAccepted(std::unique_ptr<H323Transport> transport);

 private:
  void AcceptLoop();

  PTCPSocket listener;
  PIPSocket::Address binding;
  WORD port;
  std::thread acceptThread;
  std::atomic<bool> running{false};
};
