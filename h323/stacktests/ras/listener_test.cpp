// The signalling listener and the endpoint's listener methods: taken ports, addresses already
// listened on, hand-over of accepted connections, the advertised signalling address.
#include <gtest/gtest.h>

#include "ras_test_util.h"

#include <condition_variable>
#include <thread>

namespace {

using namespace rastest;

// GetIpAndPort's result is ignored, so an address it cannot read gives port 0.
WORD PortOf(const H323TransportAddress& address)
{
  PIPSocket::Address ip;
  WORD port = 0;
  address.GetIpAndPort(ip, port);
  return port;
}

// Keeps what the accept thread hands over.
class CapturingListener : public H323ListenerTCP {
 public:
  // Port 0 on loopback lets the system choose a free port, which GetTransportAddress then reports.
  CapturingListener(H323EndPoint& ep) : H323ListenerTCP(ep, PIPSocket::Address::GetLoopback(), 0) {}
  // Close runs while the mutex, condition variable and vector that OnAccepted uses still exist.
  ~CapturingListener() { Close(); }

  // Take hands back connections oldest first. It waits up to timeoutMs for one to arrive and
  // returns nullptr if none does.
  std::unique_ptr<H323Transport> Take(int timeoutMs = 10000)
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !accepted.empty(); }))
      return nullptr;
    auto transport = std::move(accepted.front());
    accepted.erase(accepted.begin());
    return transport;
  }

 protected:
  // This runs on the accept thread. It appends under the lock that Take waits on, then wakes Take.
  void OnAccepted(std::unique_ptr<H323Transport> transport) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    accepted.push_back(std::move(transport));
    arrived.notify_all();
  }

 private:
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::unique_ptr<H323Transport>> accepted;
};

// Another socket holds the port, so StartListener must fail for that address and for the wildcard
// on the same port, and no listener address may be recorded.
TEST(Listener, TakenPortFails)
{
  PTCPSocket other;
  ASSERT_TRUE(other.Listen(PIPSocket::Address::GetLoopback(), 1, 0));
  TestEndPoint endpoint;
  EXPECT_FALSE(endpoint.StartListener(H323TransportAddress(PIPSocket::Address::GetLoopback(), other.GetPort())));
  EXPECT_TRUE(endpoint.GetListenerAddresses().empty());
  // The same port on every interface is taken too.
  EXPECT_FALSE(endpoint.StartListener(H323TransportAddress(PString::psprintf("*:%u", other.GetPort()))));
}

TEST(Listener, AnAddressAlreadyListenedOnCountsAsSuccess)
{
  TestEndPoint endpoint;
  ASSERT_TRUE(endpoint.StartListener(H323TransportAddress("*:0")));
  const WORD port = PortOf(endpoint.GetListenerAddresses().front());
  ASSERT_NE(0, port);
  // A wildcard listener is listed as "ip$*:port", with the port the system chose.
  EXPECT_EQ(PString::psprintf("ip$*:%u", port), endpoint.GetListenerAddresses().front());

  // The same text again (a second Initialise), and one interface of the same port.
  EXPECT_TRUE(endpoint.StartListener(H323TransportAddress(PString::psprintf("*:%u", port))));
  // A single interface on a port the wildcard listener already covers counts as success and adds
  // nothing, so one listener remains.
  EXPECT_TRUE(endpoint.StartListener(H323TransportAddress(PString::psprintf("127.0.0.1:%u", port))));
  EXPECT_EQ(1u, endpoint.GetListenerAddresses().size());

  // Port 0 always means a new listener on a free port.
  EXPECT_TRUE(endpoint.StartListener(H323TransportAddress("ip$127.0.0.1:0")));
  EXPECT_EQ(2u, endpoint.GetListenerAddresses().size());
}

TEST(Listener, RemovedListenerStopsAccepting)
{
  TestEndPoint endpoint;
  const WORD port = endpoint.ListenOnLoopback();
  ASSERT_NE(0, port);
  PTCPSocket client(port);
  client.SetReadTimeout(PTimeInterval(10000));
  EXPECT_TRUE(client.Connect(PIPSocket::Address::GetLoopback()));
  client.Close();
  // RemoveListener(nullptr) removes every listener, as the empty list afterwards shows. A listener
  // the endpoint never started cannot be removed and gives false.
  ASSERT_TRUE(endpoint.RemoveListener(nullptr));
  EXPECT_TRUE(endpoint.GetListenerAddresses().empty());
  EXPECT_FALSE(client.Connect(PIPSocket::Address::GetLoopback()));
  CapturingListener stranger(endpoint);
  EXPECT_FALSE(endpoint.RemoveListener(&stranger));
}

TEST(Listener, AcceptHandsEachConnectionOver)
{
  TestEndPoint endpoint;
  auto* listener = new CapturingListener(endpoint);
  ASSERT_TRUE(endpoint.StartListener(listener));
  const WORD port = PortOf(listener->GetTransportAddress());
  ASSERT_NE(0, port);

  // Each of the three rounds opens a new TCP connection, and the listener must hand over exactly
  // that connection, whose remote address is the client's local address.
  for (int i = 0; i < 3; ++i) {
    H323TransportTCP client(endpoint);
    ASSERT_TRUE(client.SetRemoteAddress(H323TransportAddress(PIPSocket::Address::GetLoopback(), port)));
    ASSERT_TRUE(client.Connect());
    auto accepted = listener->Take();
    ASSERT_NE(nullptr, accepted);
    EXPECT_EQ(client.GetLocalAddress(), accepted->GetRemoteAddress());
    // What is handed over is a working TPKT transport.
    ASSERT_TRUE(client.WritePDU({0x08, 0x02, 0x00, static_cast<BYTE>(i)}));
    std::vector<BYTE> pdu;
    accepted->SetReadTimeout(PTimeInterval(10000));
    ASSERT_TRUE(accepted->ReadPDU(pdu));
    // The payload arrives unchanged. Its last byte is the round number, so a PDU left over from an
    // earlier round would not match.
    EXPECT_EQ(std::vector<BYTE>({0x08, 0x02, 0x00, static_cast<BYTE>(i)}), pdu);
  }
}

TEST(Listener, ConnectionsGoToTheEndpoint)
{
  // Whatever the endpoint makes of them, connections to a listener started by address are
  // accepted and the listener keeps accepting.
  TestEndPoint endpoint;
  const WORD port = endpoint.ListenOnLoopback();
  ASSERT_NE(0, port);
  // Five connections in a row must all succeed, which shows the listener keeps accepting after the
  // endpoint has dealt with earlier ones.
  for (int i = 0; i < 5; ++i) {
    PTCPSocket client(port);
    client.SetReadTimeout(PTimeInterval(10000));
    ASSERT_TRUE(client.Connect(PIPSocket::Address::GetLoopback()));
  }
}

// With no listener the signal address is empty, and with a loopback listener it is that listener's
// address. With a wildcard listener it must be a concrete valid IP, not "any", on the listener's
// port.
TEST(Listener, SignalAddressNamesAUsableInterface)
{
  TestEndPoint endpoint;
  EXPECT_TRUE(endpoint.GetSignalAddress().IsEmpty());
  const WORD port = endpoint.ListenOnLoopback();
  EXPECT_EQ(PString::psprintf("ip$127.0.0.1:%u", port), endpoint.GetSignalAddress());

  TestEndPoint everywhere;
  ASSERT_TRUE(everywhere.StartListener(H323TransportAddress("*:0")));
  const H323TransportAddress signal = everywhere.GetSignalAddress();
  EXPECT_FALSE(signal.IsAny()) << signal;
  PIPSocket::Address ip;
  WORD signalPort;
  ASSERT_TRUE(signal.GetIpAndPort(ip, signalPort));
  EXPECT_TRUE(ip.IsValid());
  EXPECT_EQ(PortOf(everywhere.GetListenerAddresses().front()), signalPort);
}

TEST(Listener, SignalAddressFollowsAGatekeeperOnLoopback)
{
  RunningGatekeeper gk;
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint;
  ASSERT_TRUE(endpoint.StartListener(H323TransportAddress("*:0")));
  ASSERT_TRUE(endpoint.SetGatekeeper(gk.Address()));
  const WORD port = PortOf(endpoint.GetListenerAddresses().front());
  EXPECT_EQ(PString::psprintf("ip$127.0.0.1:%u", port), endpoint.GetSignalAddress());
  // ... and the gatekeeper was told the same.
  auto registrations = gk->Registrations();
  ASSERT_EQ(1u, registrations.size());
  // The stored signal address is compared as plain "ip:port", without the "ip$" prefix.
  EXPECT_EQ(PString::psprintf("127.0.0.1:%u", port), PString(registrations[0].signalAddress));
}

}  // namespace
