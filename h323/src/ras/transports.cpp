// Transport addresses, TCP (TPKT) and UDP transports, the signalling listener.
// PLACEHOLDER BODIES: the RAS area replaces every body below.
#include <h323/transports.h>
#include <h323/h323ep.h>
#include <h323/h225.h>
#include <h323/h245.h>

H323TransportAddress::H323TransportAddress(const char * address, WORD) : PString(address) {}
H323TransportAddress::H323TransportAddress(const PString & address, WORD) : PString(address) {}
H323TransportAddress::H323TransportAddress(const PIPSocket::Address & ip, WORD port)
  : PString("ip$" + ip.AsString() + ":" + PString(PString::psprintf("%u", port))) {}
H323TransportAddress::H323TransportAddress(const H225_TransportAddress &) {}
H323TransportAddress::H323TransportAddress(const H245_TransportAddress &) {}
BOOL H323TransportAddress::GetIpAndPort(PIPSocket::Address &, WORD &, WORD) const { return FALSE; }
BOOL H323TransportAddress::IsAny() const { return FALSE; }
BOOL H323TransportAddress::SetPDU(H225_TransportAddress &, WORD) const { return FALSE; }
BOOL H323TransportAddress::SetPDU(H245_TransportAddress &, WORD) const { return FALSE; }

H323Transport::H323Transport(H323EndPoint & ep) : endpoint(ep) {}
H323Transport::~H323Transport() {}

H323TransportTCP::H323TransportTCP(H323EndPoint & ep, const PIPSocket::Address &) : H323Transport(ep) {}
H323TransportTCP::H323TransportTCP(H323EndPoint & ep, std::unique_ptr<PTCPSocket>) : H323Transport(ep) {}
BOOL H323TransportTCP::ReadPDU(std::vector<BYTE> &) { return FALSE; }
BOOL H323TransportTCP::WritePDU(const std::vector<BYTE> &) { return FALSE; }
BOOL H323TransportTCP::Connect() { return FALSE; }
BOOL H323TransportTCP::SetRemoteAddress(const H323TransportAddress &) { return FALSE; }
H323TransportAddress H323TransportTCP::GetLocalAddress() const { return H323TransportAddress(); }
H323TransportAddress H323TransportTCP::GetRemoteAddress() const { return H323TransportAddress(); }
void H323TransportTCP::SetReadTimeout(const PTimeInterval &) {}
BOOL H323TransportTCP::Close() { return TRUE; }
BOOL H323TransportTCP::IsOpen() const { return FALSE; }
BOOL H323TransportTCP::ListenForControlChannel(H323TransportAddress &) { return FALSE; }
BOOL H323TransportTCP::AcceptControlChannel(const PTimeInterval &) { return FALSE; }

H323TransportUDP::H323TransportUDP(H323EndPoint & ep, const PIPSocket::Address &, WORD, WORD) : H323Transport(ep) {}
BOOL H323TransportUDP::ReadPDU(std::vector<BYTE> &) { return FALSE; }
BOOL H323TransportUDP::WritePDU(const std::vector<BYTE> &) { return FALSE; }
BOOL H323TransportUDP::SetRemoteAddress(const H323TransportAddress &) { return FALSE; }
H323TransportAddress H323TransportUDP::GetLocalAddress() const { return H323TransportAddress(); }
H323TransportAddress H323TransportUDP::GetRemoteAddress() const { return H323TransportAddress(); }
H323TransportAddress H323TransportUDP::GetLastReceivedAddress() const { return H323TransportAddress(); }
void H323TransportUDP::SetReadTimeout(const PTimeInterval &) {}
BOOL H323TransportUDP::Close() { return TRUE; }
BOOL H323TransportUDP::IsOpen() const { return FALSE; }
BOOL H323TransportUDP::WriteTo(const std::vector<BYTE> &, const H323TransportAddress &) { return FALSE; }

H323ListenerTCP::H323ListenerTCP(H323EndPoint & ep, const PIPSocket::Address &, WORD) : H323Listener(ep) {}
H323ListenerTCP::~H323ListenerTCP() {}
BOOL H323ListenerTCP::Open() { return FALSE; }
void H323ListenerTCP::Close() {}
H323TransportAddress H323ListenerTCP::GetTransportAddress() const { return H323TransportAddress(); }
