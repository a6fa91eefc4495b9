// Calls whose far end goes away or is busy, forwarded calls, and garbage on the signalling
// port: each call ends with the right reason, once, and the endpoint carries on.
#include "call_support.h"
#include "eventually.h"

#include <gtest/gtest.h>

#include <h323/signalpdu.h>
#include <h323/tpkt.h>
#include <platform/process.h>
#include <ptlib/sockets.h>

#include <sys/socket.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

namespace {

using namespace call_test;
typedef H323Connection C;

// TRUE when the other side closed the connection (within the socket's read timeout); what
// arrives before is read and dropped.
BOOL ClosedByOtherSide(PTCPSocket &socket)
{
  BYTE buffer[1024];
  while (socket.Read(buffer, sizeof(buffer)))
    ;
  return socket.GetLastReadCount() == 0 && socket.GetErrorCode(PChannel::LastReadError) != PChannel::Timeout;
}

// Sends raw bytes to a signalling address.
class RawPeer {
 public:
  explicit RawPeer(const PString &address)
  {
    PIPSocket::Address ip;
    WORD port;
    H323TransportAddress(address).GetIpAndPort(ip, port);
    socket.SetPort(port);
    socket.SetReadTimeout(PTimeInterval(0, 5));
    connected = socket.Connect(ip);
  }
  BOOL Send(const std::vector<BYTE> &bytes) { return socket.Write(bytes.data(), PINDEX(bytes.size())); }
  BOOL SendFrame(const std::vector<BYTE> &payload) { return Send(TPKT_Encode(payload)); }
  // TRUE when the endpoint closed the connection (within the read timeout).
  BOOL WaitClosed() { return ClosedByOtherSide(socket); }
  PTCPSocket socket;
  BOOL connected = FALSE;
};

// A "callee" on 127.0.0.1 that takes the call's connection, reads its SETUP and answers nothing.
class SilentCallee {
 public:
  SilentCallee()
  {
    listening = listener.Listen(PIPSocket::Address("127.0.0.1"), 5, 0);
    listener.SetReadTimeout(PTimeInterval(0, 10));
  }
  PString Address() const { return PString::psprintf("ip$127.0.0.1:%u", listener.GetPort()); }
  // TRUE once the connection is taken and the SETUP read.
  BOOL TakeSetup()
  {
    if (!listening || !accepted.Accept(listener))
      return FALSE;
    accepted.SetReadTimeout(PTimeInterval(0, 5));
    BYTE buffer[2048];
    return accepted.Read(buffer, sizeof(buffer));
  }
  PTCPSocket listener, accepted;
  BOOL listening = FALSE;
};

TEST(FarEnd, ProcessKilledMidCall)
{
  std::string folder = TempFolder();
  std::string addressFile = folder + "/address";
  std::string error;
  auto child = ChildProcess::Start({CALL_PEER_PATH, addressFile}, folder, &error);
  ASSERT_NE(child, nullptr) << error;

  PString address;
  ASSERT_TRUE(test_support::Eventually([&] {
    std::ifstream file(addressFile);
    std::string text;
    if (!std::getline(file, text))
      return false;
    address = PString(text);
    return true;
  }));

  {
    TestEndPoint caller(Named("8001"));
    PString token;
    ASSERT_NE(caller.MakeCall(address, token), nullptr);
    ASSERT_TRUE(caller.WaitEstablished(token));
    ASSERT_TRUE(child->Kill());
    ASSERT_TRUE(caller.WaitCleared(token));
    EXPECT_EQ(caller.GetRecord(token).reason, C::EndedByTransportFail);
    EXPECT_TRUE(caller.AllClearedOnce());
  }
  std::filesystem::remove_all(folder);
}

TEST(FarEnd, SignallingClosedAbruptlyDuringSetup)
{
  // A "callee" that takes the connection, reads the SETUP and hangs up without a word.
  TestEndPoint caller(Named("8001"));
  PString token;
  {
    SilentCallee callee;
    ASSERT_NE(caller.MakeCall(callee.Address(), token), nullptr);
    ASSERT_TRUE(callee.TakeSetup());
  }
  ASSERT_TRUE(caller.WaitCleared(token));
  EXPECT_EQ(caller.GetRecord(token).reason, C::EndedByTransportFail);
  EXPECT_TRUE(caller.AllClearedOnce());
}

// Reads, when a call is reported cleared, what has reached the far end's socket, and notes
// whether that socket has seen the end of the connection by then.
class FarEndWatchingEndPoint : public TestEndPoint {
 public:
  using TestEndPoint::TestEndPoint;
  void Watch(int socket) { watched = socket; }
  void OnConnectionCleared(H323Connection &connection, const PString &token) override
  {
    std::vector<BYTE> bytes;
    bool closed = false;
    for (;;) {
      BYTE buffer[2048];
      const ssize_t n = ::recv(watched, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        continue;
      }
      closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    {
      std::lock_guard<std::mutex> lock(watchMutex);
      arrived = bytes;
      closedAtClear = closed;
    }
    TestEndPoint::OnConnectionCleared(connection, token);
  }

  std::atomic<int> watched{-1};
  std::mutex watchMutex;
  std::vector<BYTE> arrived;
  bool closedAtClear = true;
};

// A far end that keeps the signalling connection after our RELEASE COMPLETE: the call is
// reported cleared while the connection is still open (the far end has read the RELEASE
// COMPLETE by then), and it is closed from here later, once the far end's time is up.
TEST(FarEnd, KeepingTheConnectionAfterOurReleaseCompleteHoldsNoEndUp)
{
  SilentCallee callee;
  FarEndWatchingEndPoint caller(Named("8001"));
  PString token;
  ASSERT_NE(caller.MakeCall(callee.Address(), token), nullptr);
  ASSERT_TRUE(callee.TakeSetup());  // the SETUP, left unanswered
  caller.Watch(callee.accepted.GetHandle());

  ASSERT_TRUE(caller.ClearCall(token));
  ASSERT_TRUE(caller.WaitCleared(token));
  {
    std::lock_guard<std::mutex> lock(caller.watchMutex);
    EXPECT_FALSE(caller.closedAtClear) << "the end was reported only after the connection was closed";
    // TPKT header, protocol discriminator, call reference (length 2), message type.
    ASSERT_GE(caller.arrived.size(), 9u);
    EXPECT_EQ(unsigned(Q931::ReleaseCompleteMsg), unsigned(caller.arrived[8]));
  }
  callee.accepted.SetReadTimeout(PTimeInterval(0, 0, 1));
  EXPECT_TRUE(ClosedByOtherSide(callee.accepted)) << "the connection stayed open";
  EXPECT_TRUE(caller.AllClearedOnce());
}

// As the application does it: a second call while one is current is refused as busy.
class BusyEndPoint : public TestEndPoint {
 public:
  using TestEndPoint::TestEndPoint;
  BOOL OnIncomingCall(H323Connection &connection, const H323SignalPDU &setup, H323SignalPDU &alerting) override
  {
    BOOL accepted = TestEndPoint::OnIncomingCall(connection, setup, alerting);
    return accepted && GetAllConnections().GetSize() <= 1;
  }
};

TEST(FarEnd, CalleeBusy)
{
  TestEndPoint first(Named("8001"));
  TestEndPoint second(Named("8003"));
  BusyEndPoint callee(Named("8002"));
  ASSERT_TRUE(callee.Listen());

  PString firstToken, secondToken;
  ASSERT_NE(first.MakeCall(callee.GetAddress(), firstToken), nullptr);
  PString calleeFirst = callee.WaitIncoming();
  ASSERT_TRUE(first.WaitEstablished(firstToken));

  ASSERT_NE(second.MakeCall(callee.GetAddress(), secondToken), nullptr);
  ASSERT_TRUE(second.WaitCleared(secondToken));
  EXPECT_EQ(second.GetRecord(secondToken).reason, C::EndedByRemoteBusy);

  // The call in progress goes on.
  EXPECT_TRUE(first.HasConnection(firstToken));
  EXPECT_EQ(first.GetRecord(firstToken).cleared, 0u);
  first.ClearCallSynchronous(firstToken);
  ASSERT_TRUE(callee.WaitCleared(calleeFirst));
  callee.ClearAllCalls(C::EndedByLocalUser, TRUE);

  unsigned refused = 0;
  for (const auto &entry : callee.GetRecords())
    if (entry.second.reason == C::EndedByNoAccept)
      ++refused;
  EXPECT_EQ(refused, 1u);
  EXPECT_TRUE(callee.AllClearedOnce());
  EXPECT_TRUE(first.AllClearedOnce());
  EXPECT_TRUE(second.AllClearedOnce());
}

// Forwards every call to another party; follows forwarding of its own calls.
class ForwardingEndPoint : public TestEndPoint {
 public:
  using TestEndPoint::TestEndPoint;
  PString forwardTo;
  PString newToken;

  BOOL OnIncomingCall(H323Connection &connection, const H323SignalPDU &setup, H323SignalPDU &alerting) override
  {
    TestEndPoint::OnIncomingCall(connection, setup, alerting);
    if (forwardTo.IsEmpty())
      return TRUE;
    return !connection.ForwardCall(forwardTo);
  }

  BOOL OnConnectionForwarded(H323Connection &, const PString &party, const H323SignalPDU &) override
  {
    return MakeCall(party, newToken) != nullptr;
  }
};

TEST(FarEnd, ForwardedCallReachesTheNewParty)
{
  ForwardingEndPoint caller(Named("8001"));
  ForwardingEndPoint forwarder(Named("8002"));
  TestEndPoint target(Named("8003"));
  ASSERT_TRUE(forwarder.Listen());
  ASSERT_TRUE(target.Listen());
  forwarder.forwardTo = "8003@" + target.GetAddress();

  PString token;
  ASSERT_NE(caller.MakeCall(forwarder.GetAddress(), token), nullptr);
  ASSERT_TRUE(caller.WaitCleared(token));
  EXPECT_EQ(caller.GetRecord(token).reason, C::EndedByCallForwarded);
  ASSERT_FALSE(caller.newToken.IsEmpty());
  ASSERT_TRUE(caller.WaitEstablished(caller.newToken));
  EXPECT_EQ(caller.GetRecord(caller.newToken).establishedName, "8003 [" + target.GetAddress() + "]");
  caller.ClearCallSynchronous(caller.newToken);

  forwarder.ClearAllCalls(C::EndedByLocalUser, TRUE);
  auto records = forwarder.GetRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.begin()->second.reason, C::EndedByCallForwarded);
}

// A SETUP as the stack sends it: a caller dials a socket that only reads.
std::vector<BYTE> CaptureSetup()
{
  PTCPSocket listener;
  if (!listener.Listen(PIPSocket::Address("127.0.0.1"), 5, 0))
    return {};
  listener.SetReadTimeout(PTimeInterval(0, 10));
  TestEndPoint caller(Named("8001"));
  PString token;
  caller.MakeCall(PString::psprintf("8002@ip$127.0.0.1:%u", listener.GetPort()), token);
  PTCPSocket accepted;
  if (!accepted.Accept(listener))
    return {};
  accepted.SetReadTimeout(PTimeInterval(0, 5));
  TPKT_StreamReader reader;
  std::vector<BYTE> frame;
  BYTE buffer[4096];
  while (reader.Next(frame) != TPKT_StreamReader::Frame) {
    if (!accepted.Read(buffer, sizeof(buffer)))
      return {};
    reader.Feed(buffer, size_t(accepted.GetLastReadCount()));
  }
  return frame;
}

TEST(SignallingPort, NoCallIsMadeOnceTheListenersAreRemoved)
{
  // A connection accepted before the listeners go, whose SETUP comes after: the endpoint
  // (being destroyed, say) must not make a call of it.
  std::vector<BYTE> setup = CaptureSetup();
  ASSERT_GT(setup.size(), 100u);
  TestEndPoint callee(Named("8002"));
  ASSERT_TRUE(callee.Listen());
  RawPeer peer(callee.GetAddress());
  ASSERT_TRUE(peer.connected);
  // Accepted: the thread that waits for its SETUP runs.
  ASSERT_TRUE(test_support::Eventually([] { return ThreadsNamed("H225 Answer") == 1; }));
  // Removing the listeners ends (and joins) the threads that wait for a SETUP.
  ASSERT_TRUE(callee.RemoveListener(nullptr));
  EXPECT_EQ(ThreadsNamed("H225 Answer"), 0);
  peer.SendFrame(setup);
  EXPECT_TRUE(peer.WaitClosed());
  EXPECT_TRUE(callee.GetRecords().empty());
}

TEST(SignallingPort, GarbageChangesNothing)
{
  TestEndPoint callee(Named("8002"));
  ASSERT_TRUE(callee.Listen());

  std::mt19937 random(1234);
  auto noise = [&](size_t n) {
    std::vector<BYTE> bytes(n);
    for (BYTE &b : bytes)
      b = BYTE(random());
    return bytes;
  };

  // Each of these ends its connection without a call; a frame that never completes only
  // when the SETUP is overdue, so that one is left to the test's own close.
  struct Attack {
    std::function<void(RawPeer &)> send;
    BOOL closedByEndpoint;
  };
  std::vector<Attack> attacks = {
      {[&](RawPeer &p) { p.Send(noise(3000)); }, TRUE},  // no framing
      {[&](RawPeer &p) {
         p.Send({3, 0, 0, 2});
       },
       TRUE},  // TPKT shorter than its header
      {[&](RawPeer &p) {
         p.Send({3, 0, 0xff, 0xff});
         p.Send(noise(100));
       },
       FALSE},                                               // incomplete frame
      {[&](RawPeer &p) { p.SendFrame(noise(200)); }, TRUE},  // not Q.931
      {[&](RawPeer &p) {
         p.SendFrame({0x08, 0x02, 0x00, 0x05, 0x05});
       },
       TRUE},             // SETUP without H.225.0
      {[&](RawPeer &p) {  // SETUP with a broken UUIE
         std::vector<BYTE> bad = {0x08, 0x02, 0x00, 0x05, 0x05, 0x7e, 0x00, 0x20, 0x05};
         std::vector<BYTE> tail = noise(0x1f);
         bad.insert(bad.end(), tail.begin(), tail.end());
         p.SendFrame(bad);
       },
       TRUE},
      {[&](RawPeer &p) { p.SendFrame(Q931(Q931::ConnectMsg, 7, true).Encode()); }, TRUE},  // not a SETUP first
  };
  for (size_t i = 0; i < attacks.size(); ++i) {
    SCOPED_TRACE(i);
    RawPeer peer(callee.GetAddress());
    ASSERT_TRUE(peer.connected);
    attacks[i].send(peer);
    if (attacks[i].closedByEndpoint) {
      EXPECT_TRUE(peer.WaitClosed());
    }
  }
  EXPECT_TRUE(callee.GetRecords().empty());

  // Mutated messages: whatever they make of a call, the endpoint survives them. They start
  // from a real SETUP (fast start proposals, TCS and MSD tunnelled in it), sent mutated, or
  // sent as it is and followed by a mutated copy posing as a FACILITY within the call.
  std::vector<BYTE> setup = CaptureSetup();
  ASSERT_GT(setup.size(), 100u);
  auto mutate = [&](std::vector<BYTE> bytes) {
    int flips = 1 + int(random() % 6);
    for (int f = 0; f < flips; ++f)
      bytes[5 + random() % (bytes.size() - 5)] ^= BYTE(1 << (random() % 8));
    return bytes;
  };
  for (int i = 0; i < 200; ++i) {
    RawPeer peer(callee.GetAddress());
    if (i % 2 == 0)
      peer.SendFrame(mutate(setup));
    else {
      std::vector<BYTE> facility = setup;
      facility[4] = Q931::FacilityMsg;  // the message type after a two-octet call reference
      peer.SendFrame(setup);
      peer.SendFrame(mutate(facility));
    }
    peer.socket.Close();
    if (i % 20 == 19)
      test_support::Eventually([&] { return callee.GetAllConnections().GetSize() == 0; });
  }

  // The intact SETUPs (every second one) each made a call, which ended when the peer left.
  EXPECT_GE(callee.GetRecords().size(), 100u);

  // And it still takes calls.
  TestEndPoint caller(Named("8001"));
  PString token;
  ASSERT_NE(caller.MakeCall(callee.GetAddress(), token), nullptr);
  ASSERT_TRUE(caller.WaitEstablished(token));
  caller.ClearCallSynchronous(token);
  callee.ClearAllCalls(C::EndedByLocalUser, TRUE);
  // On a loaded machine a connection made from one of the last SETUPs may join the call list
  // only after ClearAllCalls looked at it; it ends once it reads that its peer has gone.
  EXPECT_TRUE(test_support::Eventually([&] { return bool(callee.AllClearedOnce()); }));
}

}  // namespace
