// The listeners of the network test: each waits, on its own thread, for the test server's
// call-back on one local port, a datagram (UDP) or a connection (TCP).
//
// The socket is bound by Bind() on the calling thread before the stage's probe goes out, so a
// call-back cannot arrive before anyone listens; WaitForCallback() then runs on the listener
// thread.
#pragma once

#include <ptlib/sockets.h>

#include <memory>

namespace kestrova {

// What a listener thread gets: the port to listen on, and where it leaves its result.
struct ListenerSlot {
  int port = 0;
  bool result = false;
};

class UdpCallbackListener {
 public:
  UdpCallbackListener(WORD port, const PTimeInterval &wait);
  virtual ~UdpCallbackListener();
  UdpCallbackListener(const UdpCallbackListener &) = delete;
  UdpCallbackListener &operator=(const UdpCallbackListener &) = delete;

  // Binds the port on all interfaces, for this socket alone (no address reuse).
  BOOL Bind();
  // Waits for one datagram from anyone; false when the port could not be bound or nothing came.
  virtual bool WaitForCallback();
  bool Received() const { return received_; }

 private:
  PIPSocket::Address bindAddress_;  // any
  WORD port_;
  PTimeInterval wait_;
  bool received_ = false;
  std::unique_ptr<PUDPSocket> socket_;
  bool bound_ = false;
};

class TcpCallbackListener {
 public:
  TcpCallbackListener(WORD port, const PTimeInterval &wait);
  virtual ~TcpCallbackListener();
  TcpCallbackListener(const TcpCallbackListener &) = delete;
  TcpCallbackListener &operator=(const TcpCallbackListener &) = delete;

  // Binds the port on all interfaces and listens.
  BOOL Bind();
  // Accepts one connection and closes it; false when not bound or nothing came.
  virtual bool WaitForCallback();
  bool Accepted() const { return accepted_; }

 private:
  static constexpr unsigned kQueueSize = 5;
  PIPSocket::Address bindAddress_;  // any
  WORD port_;
  PTimeInterval wait_;
  bool accepted_ = false;
  std::unique_ptr<PTCPSocket> socket_;
  bool bound_ = false;
};

}  // namespace kestrova
