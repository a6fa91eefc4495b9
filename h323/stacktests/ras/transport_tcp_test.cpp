// TPKT over TCP and RAS datagrams: framing of split and coalesced segments, limits, time-outs,
// Close from another thread, concurrent writers, the separate H.245 channel, UDP senders.
#include <gtest/gtest.h>

#include <h323/h323ep.h>
#include <h323/transports.h>

#include "eventually.h"
#include "blocked_thread.h"

#include <atomic>
#include <future>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A connected pair: `transport` (the side under test) and the raw socket of the far end.
class TcpPair : public ::testing::Test {
 protected:
  // Listen on port 0 takes a free ephemeral port with a backlog of 1. Connect runs on another
  // thread because it blocks until far accepts. The 10 s read time-outs keep a broken test from
  // hanging.
  void SetUp() override
  {
    PTCPSocket listener;
    ASSERT_TRUE(listener.Listen(PIPSocket::Address::GetLoopback(), 1, 0));
    listener.SetReadTimeout(PTimeInterval(10000));
    transport = std::make_unique<H323TransportTCP>(endpoint, PIPSocket::Address::GetLoopback());
    ASSERT_TRUE(
        transport->SetRemoteAddress(H323TransportAddress(PIPSocket::Address::GetLoopback(), listener.GetPort())));
    auto connected = std::async(std::launch::async, [&] { return transport->Connect(); });
    ASSERT_TRUE(far.Accept(listener));
    ASSERT_TRUE(connected.get());
    far.SetReadTimeout(PTimeInterval(10000));
  }

  // The ASSERT here only returns from this helper, so a failed write does not stop the calling
  // test by itself.
  void FarWrite(const std::vector<BYTE>& bytes) { ASSERT_TRUE(far.Write(bytes.data(), PINDEX(bytes.size()))); }

  // Frame wraps the payload in a TPKT header: version 3, a zero octet, then the big-endian total
  // length including the 4-octet header.
  static std::vector<BYTE> Frame(const std::vector<BYTE>& payload) { return TPKT_Encode(payload); }

  // endpoint is declared before transport, so transport is destroyed first and never outlives the
  // endpoint it was built with.
  H323EndPoint endpoint;
  std::unique_ptr<H323TransportTCP> transport;
  PTCPSocket far;
};

// The first segment holds two whole frames, where b needs both length octets (3004 in all). The
// third frame then comes one byte every 10 ms, so ReadPDU must split coalesced data and also join
// pieces across many reads.
TEST_F(TcpPair, SplitAndCoalescedSegmentsGiveWholePDUs)
{
  const std::vector<BYTE> a = {1, 2, 3, 4, 5};
  const std::vector<BYTE> b(3000, 0xab);
  const std::vector<BYTE> c = {9};
  // a and b in one segment, then c one byte at a time.
  std::vector<BYTE> both = Frame(a);
  const std::vector<BYTE> fb = Frame(b);
  both.insert(both.end(), fb.begin(), fb.end());
  FarWrite(both);
  const std::vector<BYTE> fc = Frame(c);
  std::thread trickle([&] {
    for (BYTE byte : fc) {
      far.Write(&byte, 1);
      std::this_thread::sleep_for(10ms);
    }
  });
  std::vector<BYTE> pdu;
  ASSERT_TRUE(transport->ReadPDU(pdu));
  EXPECT_EQ(a, pdu);
  ASSERT_TRUE(transport->ReadPDU(pdu));
  EXPECT_EQ(b, pdu);
  ASSERT_TRUE(transport->ReadPDU(pdu));
  EXPECT_EQ(c, pdu);
  trickle.join();
}

TEST_F(TcpPair, WritesFramesTheFarEndCanRead)
{
  const std::vector<BYTE> payload = {0x08, 0x02, 0x00, 0x01};
  ASSERT_TRUE(transport->WritePDU(payload));
  BYTE buffer[8];
  ASSERT_TRUE(far.ReadBlock(buffer, 8));
  // The header for the 4-byte payload is 3, 0, 0, 8: the length 8 counts the 4 header octets too.
  EXPECT_EQ(std::vector<BYTE>({3, 0, 0, 8, 0x08, 0x02, 0x00, 0x01}), std::vector<BYTE>(buffer, buffer + 8));
}

struct BadStream {
  const char* name;
  std::vector<BYTE> bytes;
};

class TcpBadStream : public TcpPair, public ::testing::WithParamInterface<BadStream> {};

// Each stream is refused while being read. GetFramingError then holds a reason, and the transport
// closes, so later reads and writes fail as well.
TEST_P(TcpBadStream, IsRefusedAndClosesTheTransport)
{
  transport->SetMaxPDUSize(100);
  FarWrite(GetParam().bytes);
  std::vector<BYTE> pdu;
  EXPECT_FALSE(transport->ReadPDU(pdu));
  EXPECT_FALSE(transport->GetFramingError().IsEmpty());
  EXPECT_FALSE(transport->IsOpen());
  EXPECT_FALSE(transport->ReadPDU(pdu));
  EXPECT_FALSE(transport->WritePDU({1}));
}

// largest_length announces 65535 octets, far above the limit of 100. not_version_3 begins with
// 0x45 instead of 3. shorter_than_header announces a total of 2, which is less than the header
// itself.
INSTANTIATE_TEST_SUITE_P(Streams, TcpBadStream,
                         ::testing::Values(BadStream{"above_limit", {3, 0, 0x03, 0xe8}},  // announces 996 octets
                                           BadStream{"largest_length", {3, 0, 0xff, 0xff}},
                                           BadStream{"not_version_3", {0x45, 0x00, 0x00, 0x10, 0, 0, 0, 0}},
                                           BadStream{"shorter_than_header", {3, 0, 0, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpPair, LimitAllowsPDUsUpToIt)
{
  transport->SetMaxPDUSize(100);
  // The frame is 104 octets, but it is accepted: the limit applies to the payload, not to the
  // header.
  FarWrite(Frame(std::vector<BYTE>(100, 7)));
  std::vector<BYTE> pdu;
  ASSERT_TRUE(transport->ReadPDU(pdu));
  EXPECT_EQ(100u, pdu.size());
}

TEST_F(TcpPair, ReadTimeoutEndsTheWait)
{
  transport->SetReadTimeout(PTimeInterval(200));
  // Half a frame arrives; the rest never does.
  FarWrite({3, 0, 0, 10, 1});
  const auto start = std::chrono::steady_clock::now();
  std::vector<BYTE> pdu;
  EXPECT_FALSE(transport->ReadPDU(pdu));
  // 150 ms rather than 200 ms leaves room for timer slack while still telling a real wait from an
  // immediate failure.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);  // it waited, and did not fail at once
  EXPECT_TRUE(transport->IsOpen());
  // The stream is still good: the rest of the frame completes it.
  transport->SetReadTimeout(PMaxTimeInterval);
  FarWrite({2, 3, 4, 5, 6, 7});
  ASSERT_TRUE(transport->ReadPDU(pdu));
  // The byte already read before the time-out is kept, so framing resumes where it stopped.
  EXPECT_EQ(std::vector<BYTE>({1, 2, 3, 4, 5, 6}), pdu);
}

TEST_F(TcpPair, CloseFromAnotherThreadWakesTheReader)
{
  std::atomic<pid_t> reader{0};
  auto read = std::async(std::launch::async, [&] {
    // The reader records its thread id so the main thread can see it sleeping in poll before
    // calling Close. Without this check, Close could run before ReadPDU starts, and the test would
    // not show a wake-up.
    reader = test_support::CurrentThreadId();
    std::vector<BYTE> pdu;
    return transport->ReadPDU(pdu);
  });
  EXPECT_TRUE(test_support::Eventually(
      [&] { return test_support::IsBlockedIn(reader, test_support::kPollWait); }));  // really waiting
  transport->Close();
  // The 10 s bound turns a reader that never wakes into a failure instead of a hang.
  ASSERT_EQ(std::future_status::ready, read.wait_for(10s));
  EXPECT_FALSE(read.get());
  EXPECT_FALSE(transport->IsOpen());
  EXPECT_FALSE(transport->Connect());  // stays closed
}

TEST_F(TcpPair, EndOfStreamFailsTheRead)
{
  // Closing the far socket gives the reader an end of stream, which must fail the read instead of
  // blocking.
  far.Close();
  std::vector<BYTE> pdu;
  EXPECT_FALSE(transport->ReadPDU(pdu));
}

// 4 threads write 200 frames each, with lengths 50 + 37t + i % 13 (50 up to 173), filled with the
// thread number. Any interleaving inside a frame shows up as mixed bytes or as broken framing.
TEST_F(TcpPair, ConcurrentWritersNeverInterleave)
{
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        transport->WritePDU(std::vector<BYTE>(50 + 37 * t + i % 13, static_cast<BYTE>(t)));
    });
  TPKT_StreamReader stream;
  int frames = 0;
  BYTE buffer[4096];
  // The loop ends once all 800 frames are counted or a read fails. Each read may end mid-frame, so
  // the bytes go through TPKT_StreamReader, which keeps partial frames between calls.
  while (frames < kThreads * kEach && far.Read(buffer, sizeof buffer)) {
    stream.Feed(buffer, size_t(far.GetLastReadCount()));
    std::vector<BYTE> pdu;
    while (stream.Next(pdu) == TPKT_StreamReader::Frame) {
      ASSERT_FALSE(pdu.empty());
      for (BYTE byte : pdu)
        ASSERT_EQ(pdu[0], byte);
      ++frames;
    }
  }
  for (auto& w : writers)
    w.join();
  EXPECT_EQ(kThreads * kEach, frames);
}

TEST(TransportTcp, ConnectToAClosedPortFails)
{
  H323EndPoint endpoint;
  PTCPSocket probe;
  ASSERT_TRUE(probe.Listen(PIPSocket::Address::GetLoopback(), 1, 0));
  const WORD port = probe.GetPort();
  // Closing the probe leaves the port free with no listener, so Connect is refused.
  probe.Close();
  H323TransportTCP transport(endpoint);
  ASSERT_TRUE(transport.SetRemoteAddress(H323TransportAddress(PIPSocket::Address::GetLoopback(), port)));
  EXPECT_FALSE(transport.Connect());
  EXPECT_FALSE(transport.IsOpen());
}

TEST(TransportTcp, SeparateControlChannel)
{
  H323EndPoint endpoint;
  H323TransportTCP listening(endpoint, PIPSocket::Address::GetLoopback());
  H323TransportAddress address;
  // ListenForControlChannel binds a new listening socket and reports its address, here loopback
  // with a port the system chose.
  ASSERT_TRUE(listening.ListenForControlChannel(address));
  PIPSocket::Address ip;
  WORD port;
  ASSERT_TRUE(address.GetIpAndPort(ip, port));
  EXPECT_EQ(PIPSocket::Address::GetLoopback(), ip);
  EXPECT_NE(0, port);

  // The accept runs on another thread because it blocks until connecting connects, or until 10 s
  // pass.
  auto accepted = std::async(std::launch::async, [&] { return listening.AcceptControlChannel(PTimeInterval(10000)); });
  H323TransportTCP connecting(endpoint, PIPSocket::Address::GetLoopback());
  ASSERT_TRUE(connecting.SetRemoteAddress(address));
  ASSERT_TRUE(connecting.Connect());
  ASSERT_TRUE(accepted.get());

  std::vector<BYTE> pdu;
  ASSERT_TRUE(connecting.WritePDU({0x02, 0x70, 0x01}));
  ASSERT_TRUE(listening.ReadPDU(pdu));
  EXPECT_EQ(std::vector<BYTE>({0x02, 0x70, 0x01}), pdu);
  ASSERT_TRUE(listening.WritePDU({0x22}));
  ASSERT_TRUE(connecting.ReadPDU(pdu));
  EXPECT_EQ(std::vector<BYTE>({0x22}), pdu);
  // The accepted side reports the connector's local address as its remote address.
  EXPECT_EQ(connecting.GetLocalAddress(), listening.GetRemoteAddress());
}

TEST(TransportTcp, ControlChannelTakesOnlyTheCallsPeer)
{
  H323EndPoint endpoint;
  H323TransportTCP listening(endpoint, PIPSocket::Address::GetLoopback());
  H323TransportAddress address;
  ASSERT_TRUE(listening.ListenForControlChannel(address));
  auto accepted = std::async(std::launch::async, [&] {
    // The accept is limited to connections from 127.0.0.1.
    return listening.AcceptControlChannel(PTimeInterval(10000), PIPSocket::Address("127.0.0.1"));
  });

  // Another host (127.0.0.2 on the loopback network) gets its connection closed.
  H323TransportTCP stranger(endpoint, PIPSocket::Address("127.0.0.2"));
  ASSERT_TRUE(stranger.SetRemoteAddress(address));
  // The TCP connection itself still completes. The refusal only shows when the accepted socket is
  // closed, which makes the read below fail within 5 s.
  ASSERT_TRUE(stranger.Connect());
  std::vector<BYTE> pdu;
  stranger.SetReadTimeout(PTimeInterval(5000));
  EXPECT_FALSE(stranger.ReadPDU(pdu));
  // wait_for(0ms) checks without blocking that the accept is still waiting after the stranger was
  // turned away.
  EXPECT_EQ(std::future_status::timeout, accepted.wait_for(0ms));

  // The party of the call is still taken.
  H323TransportTCP peer(endpoint, PIPSocket::Address::GetLoopback());
  ASSERT_TRUE(peer.SetRemoteAddress(address));
  ASSERT_TRUE(peer.Connect());
  ASSERT_TRUE(accepted.get());
  ASSERT_TRUE(peer.WritePDU({0x02, 0x70, 0x01}));
  ASSERT_TRUE(listening.ReadPDU(pdu));
  EXPECT_EQ(peer.GetLocalAddress(), listening.GetRemoteAddress());
}

TEST(TransportTcp, ControlChannelAcceptTimesOutOrIsClosed)
{
  H323EndPoint endpoint;
  H323TransportTCP quiet(endpoint, PIPSocket::Address::GetLoopback());
  H323TransportAddress address;
  ASSERT_TRUE(quiet.ListenForControlChannel(address));
  // No one connects within 200 ms, so the accept returns false.
  EXPECT_FALSE(quiet.AcceptControlChannel(PTimeInterval(200)));

  H323TransportTCP closed(endpoint, PIPSocket::Address::GetLoopback());
  ASSERT_TRUE(closed.ListenForControlChannel(address));
  std::atomic<pid_t> acceptor{0};
  auto accepted = std::async(std::launch::async, [&] {
    acceptor = test_support::CurrentThreadId();
    // This accept has no time-out of its own, so only Close can end it.
    return closed.AcceptControlChannel(PMaxTimeInterval);
  });
  EXPECT_TRUE(test_support::Eventually(
      [&] { return test_support::IsBlockedIn(acceptor, test_support::kPollWait); }));  // really waiting
  closed.Close();
  ASSERT_EQ(std::future_status::ready, accepted.wait_for(10s));
  EXPECT_FALSE(accepted.get());
}

TEST(TransportUdp, DatagramsWithTheirSender)
{
  H323EndPoint endpoint;
  H323TransportUDP a(endpoint, PIPSocket::Address::GetLoopback());
  H323TransportUDP b(endpoint, PIPSocket::Address::GetLoopback());
  ASSERT_TRUE(a.IsOpen());
  ASSERT_TRUE(b.IsOpen());
  ASSERT_TRUE(a.SetRemoteAddress(b.GetLocalAddress()));
  // Setting the remote address is enough for a UDP transport, with no connect step.
  EXPECT_EQ(b.GetLocalAddress(), a.GetRemoteAddress());
  ASSERT_TRUE(a.WritePDU({1, 2, 3}));
  b.SetReadTimeout(PTimeInterval(10000));
  std::vector<BYTE> pdu;
  ASSERT_TRUE(b.ReadPDU(pdu));
  EXPECT_EQ(std::vector<BYTE>({1, 2, 3}), pdu);
  // GetLastReceivedAddress reports the sender of the last datagram read, which WriteTo uses to
  // reply.
  EXPECT_EQ(a.GetLocalAddress(), b.GetLastReceivedAddress());

  ASSERT_TRUE(b.WriteTo({4}, b.GetLastReceivedAddress()));
  a.SetReadTimeout(PTimeInterval(10000));
  ASSERT_TRUE(a.ReadPDU(pdu));
  EXPECT_EQ(std::vector<BYTE>({4}), pdu);

  // The remote port defaults to the RAS port.
  H323TransportUDP c(endpoint, PIPSocket::Address::GetLoopback());
  ASSERT_TRUE(c.SetRemoteAddress(H323TransportAddress("127.0.0.1")));
  EXPECT_EQ(PString("ip$127.0.0.1:1719"), c.GetRemoteAddress());
}

TEST(TransportUdp, TakenPortIsNotOpenAndCloseWakesAReader)
{
  H323EndPoint endpoint;
  H323TransportUDP first(endpoint, PIPSocket::Address::GetLoopback());
  PIPSocket::Address ip;
  WORD port;
  ASSERT_TRUE(first.GetLocalAddress().GetIpAndPort(ip, port));
  // The port is the one first already holds, so this bind fails and second is not open.
  H323TransportUDP second(endpoint, PIPSocket::Address::GetLoopback(), port);
  EXPECT_FALSE(second.IsOpen());

  std::atomic<pid_t> reader{0};
  auto read = std::async(std::launch::async, [&] {
    reader = test_support::CurrentThreadId();
    std::vector<BYTE> pdu;
    return first.ReadPDU(pdu);
  });
  EXPECT_TRUE(test_support::Eventually(
      [&] { return test_support::IsBlockedIn(reader, test_support::kPollWait); }));  // really waiting
  // As with TCP, Close must wake a reader blocked in poll; the id check above makes sure it was
  // really waiting.
  first.Close();
  ASSERT_EQ(std::future_status::ready, read.wait_for(10s));
  EXPECT_FALSE(read.get());
}

}  // namespace
