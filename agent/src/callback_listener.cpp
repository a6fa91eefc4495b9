#include "callback_listener.h"

namespace kestrova {

UdpCallbackListener::UdpCallbackListener(WORD port_, const PTimeInterval& wait_) : port(port_), wait(wait_) {}

UdpCallbackListener::~UdpCallbackListener() = default;

BOOL UdpCallbackListener::Bind()
{
  socket = std::make_unique<PUDPSocket>();
  // Queue size 0: a UDP socket has no listen queue. No address reuse, so no other socket can
  // share the port and take the call-back.
  bound = socket->Listen(bindAddress, 0, port, PSocket::AddressIsExclusive);
  return bound;
}

bool UdpCallbackListener::WaitForCallback()
{
  if (!bound)
    return false;
  char buffer[4096];
  PIPSocket::Address sender;
  WORD senderPort = 0;
  socket->SetReadTimeout(wait);
  if (socket->ReadFrom(buffer, sizeof buffer, sender, senderPort))
    received = true;
  return received;
}

TcpCallbackListener::TcpCallbackListener(WORD port_, const PTimeInterval& wait_) : port(port_), wait(wait_) {}

TcpCallbackListener::~TcpCallbackListener() = default;

BOOL TcpCallbackListener::Bind()
{
  socket = std::make_unique<PTCPSocket>(port);
  bound = socket->Listen(bindAddress, kQueueSize, port, PSocket::CanReuseAddress);
  return bound;
}

bool TcpCallbackListener::WaitForCallback()
{
  if (!bound)
    return false;
  socket->SetReadTimeout(wait);
  PTCPSocket connection;
  if (connection.Accept(*socket))
    accepted = true;
  connection.Close();
  return accepted;
}

}  // namespace kestrova
