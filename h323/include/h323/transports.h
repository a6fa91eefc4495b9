// Transports: the addresses of H.323 entities in text form, the TCP transport of call
// signalling and H.245 (TPKT framed), the UDP transport of RAS, and the signalling listener.
#pragma once

#include <ptlib.h>
#include <ptlib/sockets.h>
#include <memory>

class H323EndPoint;
class H225_TransportAddress;
class H245_TransportAddress;

// "ip$host:port" (also accepted: "host:port", "host", "*:port", "*" for any interface).
class H323TransportAddress : public PString
{
  public:
    H323TransportAddress() = default;
    H323TransportAddress(const char * address, WORD defaultPort = 0);
    H323TransportAddress(const PString & address, WORD defaultPort = 0);
    H323TransportAddress(const PIPSocket::Address & ip, WORD port);
    explicit H323TransportAddress(const H225_TransportAddress & pdu);
    explicit H323TransportAddress(const H245_TransportAddress & pdu);

    // Host part resolved (IPv4); FALSE when it cannot be. "*" gives 0.0.0.0.
    BOOL GetIpAndPort(PIPSocket::Address & ip, WORD & port, WORD defaultPort = 1720) const;
    BOOL IsAny() const;
    BOOL SetPDU(H225_TransportAddress & pdu, WORD defaultPort = 1720) const;
    BOOL SetPDU(H245_TransportAddress & pdu, WORD defaultPort = 0) const;
};

// A byte-stream or datagram transport that carries whole PDUs.
class H323Transport : public PObject
{
    PCLASSINFO(H323Transport, PObject);
  public:
    explicit H323Transport(H323EndPoint & endpoint);
    ~H323Transport();

    // Next whole PDU (TPKT payload, or one datagram). FALSE on close, error or timeout.
    virtual BOOL ReadPDU(std::vector<BYTE> & pdu) = 0;
    virtual BOOL WritePDU(const std::vector<BYTE> & pdu) = 0;
    virtual BOOL Connect() = 0;                   // to the remote address set
    virtual BOOL SetRemoteAddress(const H323TransportAddress & address) = 0;
    virtual H323TransportAddress GetLocalAddress() const = 0;
    virtual H323TransportAddress GetRemoteAddress() const = 0;
    virtual void SetReadTimeout(const PTimeInterval & timeout) = 0;
    virtual BOOL Close() = 0;
    virtual BOOL IsOpen() const = 0;
    H323EndPoint & GetEndPoint() const { return endpoint; }

  protected:
    H323EndPoint & endpoint;
};

// TCP with TPKT framing (RFC 1006), for call signalling and a separate H.245 channel.
class H323TransportTCP : public H323Transport
{
    PCLASSINFO(H323TransportTCP, H323Transport);
  public:
    H323TransportTCP(H323EndPoint & endpoint, const PIPSocket::Address & binding = PIPSocket::Address());
    // Takes an accepted socket.
    H323TransportTCP(H323EndPoint & endpoint, std::unique_ptr<PTCPSocket> socket);

    BOOL ReadPDU(std::vector<BYTE> & pdu) override;
    BOOL WritePDU(const std::vector<BYTE> & pdu) override;   // thread-safe
    BOOL Connect() override;
    BOOL SetRemoteAddress(const H323TransportAddress & address) override;
    H323TransportAddress GetLocalAddress() const override;
    H323TransportAddress GetRemoteAddress() const override;
    void SetReadTimeout(const PTimeInterval & timeout) override;
    BOOL Close() override;
    BOOL IsOpen() const override;

    // For a separate H.245 channel: listens on a free port of the binding address, then
    // AcceptControlChannel waits for the far end.
    BOOL ListenForControlChannel(H323TransportAddress & listenAddress);
    BOOL AcceptControlChannel(const PTimeInterval & timeout);
};

// UDP for RAS. Replies are matched by the gatekeeper client, which checks the sender.
class H323TransportUDP : public H323Transport
{
    PCLASSINFO(H323TransportUDP, H323Transport);
  public:
    // Bound to the interface and local port (0: any free port; the stack's default).
    H323TransportUDP(H323EndPoint & endpoint,
                     const PIPSocket::Address & binding = PIPSocket::Address(),
                     WORD localPort = 0, WORD remotePort = 1719);

    BOOL ReadPDU(std::vector<BYTE> & pdu) override;          // sets GetLastReceivedAddress
    BOOL WritePDU(const std::vector<BYTE> & pdu) override;   // to the remote address
    BOOL Connect() override { return TRUE; }
    BOOL SetRemoteAddress(const H323TransportAddress & address) override;
    H323TransportAddress GetLocalAddress() const override;
    H323TransportAddress GetRemoteAddress() const override;
    H323TransportAddress GetLastReceivedAddress() const;
    void SetReadTimeout(const PTimeInterval & timeout) override;
    BOOL Close() override;
    BOOL IsOpen() const override;
    // Sends one PDU to an address other than the remote one (discovery).
    BOOL WriteTo(const std::vector<BYTE> & pdu, const H323TransportAddress & address);
};

// Accepts call-signalling connections and hands each to the endpoint.
class H323Listener : public PObject
{
    PCLASSINFO(H323Listener, PObject);
  public:
    explicit H323Listener(H323EndPoint & endpoint) : endpoint(endpoint) {}
    virtual BOOL Open() = 0;       // binds; FALSE when the port is taken
    virtual void Close() = 0;      // stops accepting and joins the thread
    virtual H323TransportAddress GetTransportAddress() const = 0;
  protected:
    H323EndPoint & endpoint;
};

class H323ListenerTCP : public H323Listener
{
    PCLASSINFO(H323ListenerTCP, H323Listener);
  public:
    H323ListenerTCP(H323EndPoint & endpoint, const PIPSocket::Address & binding, WORD port);
    ~H323ListenerTCP();
    BOOL Open() override;
    void Close() override;
    H323TransportAddress GetTransportAddress() const override;
};
