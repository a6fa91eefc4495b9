// The network test's UDP and TCP listeners, each waiting for the test server's call back.
#include "callback_listener.h"

namespace kestrova {

UdpCallbackListener::UdpCallbackListener(WORD port, const PTimeInterval& wait) : port_(port), wait_(wait) {}

UdpCallbackListener::~UdpCallbackListener() = default;

BOOL UdpCallbackListener::Bind()
{
  socket_ = std::make_unique<PUDPSocket>();
  // Queue size 0: a UDP socket has no listen queue. No address reuse, so no other socket can
  // share the port and take the call-back.
  bound_ = socket_->Listen(bindAddress_, 0, port_, PSocket::AddressIsExclusive);
  return bound_;
}

bool UdpCallbackListener::WaitForCallback()
{
  if (!bound_)
    return false;
  char buffer[4096];
  PIPSocket::Address sender;
  WORD senderPort = 0;
  socket_->SetReadTimeout(wait_);
  if (socket_->ReadFrom(buffer, sizeof buffer, sender, senderPort))
    received_ = true;
  return received_;
}

TcpCallbackListener::TcpCallbackListener(WORD port, const PTimeInterval& wait) : port_(port), wait_(wait) {}

TcpCallbackListener::~TcpCallbackListener() = default;

BOOL TcpCallbackListener::Bind()
{
  socket_ = std::make_unique<PTCPSocket>(port_);
  bound_ = socket_->Listen(bindAddress_, kQueueSize, port_, PSocket::CanReuseAddress);
  return bound_;
}

bool TcpCallbackListener::WaitForCallback()
{
  if (!bound_)
    return false;
  socket_->SetReadTimeout(wait_);
  PTCPSocket connection;
  if (connection.Accept(*socket_))
    accepted_ = true;
  connection.Close();
  return accepted_;
}

}  // namespace kestrova
