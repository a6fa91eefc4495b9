// RTP over UDP on loopback: two sessions exchange frames; datagrams from a wrong source, and
// malformed ones, are ignored; Close wakes a blocked reader; reports and BYE go to the control
// port; the session manager counts uses.
#include <gtest/gtest.h>

#include <h323/rtp.h>
#include "eventually.h"
#include "media/rtcp.h"

#include "blocked_thread.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
const PIPSocket::Address Loopback(127, 0, 0, 1);

// Two sessions on loopback that know each other's addresses.
struct SessionPair {
  RTP_UDP a{1}, b{1};
  // Port range 0, 0 lets each session pick its own even/odd pair, as the next test checks.
  SessionPair()
  {
    EXPECT_TRUE(a.Open(Loopback, 0, 0));
    EXPECT_TRUE(b.Open(Loopback, 0, 0));
    // TRUE sets the far data port; the control port is set the same way with FALSE, as in the
    // report test.
    a.SetRemoteSocketInfo(Loopback, b.GetLocalDataPort(), TRUE);
    b.SetRemoteSocketInfo(Loopback, a.GetLocalDataPort(), TRUE);
  }
};

// Reads with a deadline on another thread; the session is closed when it runs out, so a
// failing test never hangs.
BOOL ReadWithin(RTP_Session &session, RTP_DataFrame &frame, std::chrono::milliseconds limit = 10s)
{
  // Runs ReadData on its own thread because it blocks until a datagram arrives.
  auto result = std::async(std::launch::async, [&] { return session.ReadData(frame); });
  if (result.wait_for(limit) != std::future_status::ready) {
    // Close(TRUE) wakes the blocked reader, and the wait keeps the task from outliving the session
    // and frame it refers to.
    session.Close(TRUE);
    result.wait();
    return FALSE;
  }
  return result.get();
}

// Only the payload, the type (PCMU) and the timestamp are set here; the sequence number and the
// SSRC are filled in by WriteData, which is why tests read them back from the written frame.
RTP_DataFrame Frame(DWORD timestamp, const char *text)
{
  RTP_DataFrame frame(static_cast<PINDEX>(strlen(text)));
  frame.SetPayloadType(RTP_DataFrame::PCMU);
  frame.SetTimestamp(timestamp);
  std::copy_n(text, strlen(text), frame.GetPayloadPtr());
  return frame;
}

TEST(RtpUdp, OpensAnEvenOddPortPairInTheRange)
{
  RTP_UDP session(1);
  ASSERT_TRUE(session.Open(Loopback, 0, 0));
  // The data port is even and the control port is the next odd one.
  EXPECT_EQ(session.GetLocalDataPort() % 2, 0);
  EXPECT_EQ(session.GetLocalControlPort(), session.GetLocalDataPort() + 1);

  // A range of one pair that is taken cannot be used again.
  RTP_UDP second(1);
  EXPECT_FALSE(second.Open(Loopback, session.GetLocalDataPort(), session.GetLocalControlPort()));
  // A range holding a free pair beside the taken one is.
  RTP_UDP third(1);
  // The range base..base+3 holds the taken pair and one neighbour pair. Near the top of the port
  // space, the base moves down a pair so that base + 3 still fits in a WORD. The neighbour may
  // itself be busy, so the checks run only if Open succeeds.
  WORD base = session.GetLocalDataPort() >= 60000 ? session.GetLocalDataPort() - 2 : session.GetLocalDataPort();
  if (third.Open(Loopback, base, static_cast<WORD>(base + 3))) {
    EXPECT_NE(third.GetLocalDataPort(), session.GetLocalDataPort());
    EXPECT_EQ(third.GetLocalDataPort() % 2, 0);
  }
}

TEST(RtpUdp, FramesTravelBothWays)
{
  SessionPair pair;
  for (int i = 0; i < 5; ++i) {
    RTP_DataFrame out = Frame(1000 + 160 * i, "hello");
    ASSERT_TRUE(pair.a.WriteData(out));
    RTP_DataFrame in;
    ASSERT_TRUE(ReadWithin(pair.b, in));
    EXPECT_EQ(in.GetTimestamp(), 1000u + 160 * i);
    // The SSRC on the received frame is the sending session's own, since Frame never sets one.
    EXPECT_EQ(in.GetSyncSource(), pair.a.GetSyncSourceOut());
    EXPECT_EQ(in.GetSequenceNumber(), out.GetSequenceNumber());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(in.GetPayloadPtr()), in.GetPayloadSize()), "hello");
  }
  RTP_DataFrame back = Frame(7, "back");
  ASSERT_TRUE(pair.b.WriteData(back));
  RTP_DataFrame in;
  ASSERT_TRUE(ReadWithin(pair.a, in));
  EXPECT_EQ(in.GetSyncSource(), pair.b.GetSyncSourceOut());

  RTP_Statistics sent = pair.a.GetStatistics(), received = pair.b.GetStatistics();
  EXPECT_EQ(sent.packetsSent, 5u);
  // Five payloads of "hello" give 25 octets, so the octet count covers payload bytes only, not
  // headers.
  EXPECT_EQ(sent.octetsSent, 25u);
  EXPECT_EQ(received.packetsReceived, 5u);
  EXPECT_EQ(received.packetsLost, 0u);
}

TEST(RtpUdp, SequenceNumbersFollowEachOther)
{
  SessionPair pair;
  RTP_DataFrame first = Frame(0, "x"), second = Frame(160, "y");
  ASSERT_TRUE(pair.a.WriteData(first));
  ASSERT_TRUE(pair.a.WriteData(second));
  EXPECT_EQ(static_cast<WORD>(first.GetSequenceNumber() + 1), second.GetSequenceNumber());
}

TEST(RtpUdp, DataFromAnotherAddressOrMalformedIsIgnored)
{
  SessionPair pair;
  // 127.0.0.2 is loopback too, but not the negotiated far end.
  PUDPSocket stranger;
  if (!stranger.Listen(PIPSocket::Address(127, 0, 0, 2), 0, 0))
    GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  RTP_DataFrame intruder = Frame(5, "evil");
  intruder.SetSyncSource(0x5555);
  ASSERT_TRUE(stranger.WriteTo(intruder.GetPointer(), intruder.GetPacketSize(), Loopback, pair.b.GetLocalDataPort()));

  // From the right address: a malformed datagram (version 1), then a good frame.
  PUDPSocket sameHost;
  ASSERT_TRUE(sameHost.Listen(Loopback, 0, 0));
  // The first byte 0x40 is version 1, so this datagram fails the frame check.
  BYTE bad[] = {0x40, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 9};
  ASSERT_TRUE(sameHost.WriteTo(bad, sizeof bad, Loopback, pair.b.GetLocalDataPort()));
  RTP_DataFrame good = Frame(6, "good");
  ASSERT_TRUE(pair.a.WriteData(good));

  RTP_DataFrame in;
  ASSERT_TRUE(ReadWithin(pair.b, in));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(in.GetPayloadPtr()), in.GetPayloadSize()), "good");
  // A count of 1 shows that neither the intruder nor the malformed datagram was counted as
  // received.
  EXPECT_EQ(pair.b.GetStatistics().packetsReceived, 1u);
}

TEST(RtpUdp, AnySourceIsTakenUntilTheRemoteIsKnown)
{
  // No SetRemoteSocketInfo is called, so a datagram from an arbitrary local socket is accepted;
  // "early" is the 5-byte payload.
  RTP_UDP session(1);
  ASSERT_TRUE(session.Open(Loopback, 0, 0));
  PUDPSocket sender;
  ASSERT_TRUE(sender.Listen(Loopback, 0, 0));
  RTP_DataFrame frame = Frame(1, "early");
  ASSERT_TRUE(sender.WriteTo(frame.GetPointer(), frame.GetPacketSize(), Loopback, session.GetLocalDataPort()));
  RTP_DataFrame in;
  ASSERT_TRUE(ReadWithin(session, in));
  EXPECT_EQ(in.GetPayloadSize(), 5);
}

TEST(RtpUdp, CloseWakesABlockedReader)
{
  SessionPair pair;
  RTP_DataFrame in;
  // Holds the reader's thread id so the test can check that it is really blocked in a poll before
  // closing, instead of racing the start of ReadData.
  std::atomic<pid_t> readerThread{0};
  auto reader = std::async(std::launch::async, [&] {
    readerThread = test_support::CurrentThreadId();
    return pair.b.ReadData(in);
  });
  // Really waiting: the reader sleeps in its poll for a datagram.
  EXPECT_TRUE(
      test_support::Eventually([&] { return test_support::IsBlockedIn(readerThread, test_support::kPollWait); }));
  // TRUE closes only the reading side; the writes below still succeed, and Reopen(TRUE) restores
  // reading.
  pair.b.Close(TRUE);
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  // Reading stays closed, writing still works.
  EXPECT_FALSE(pair.b.ReadData(in));
  RTP_DataFrame out = Frame(1, "still");
  EXPECT_TRUE(pair.b.WriteData(out));
  // And reading can start again.
  pair.b.Reopen(TRUE);
  RTP_DataFrame again = Frame(2, "again");
  ASSERT_TRUE(pair.a.WriteData(again));
  EXPECT_TRUE(ReadWithin(pair.b, in));
}

TEST(RtpUdp, ClosedWritingSideRefusesFrames)
{
  SessionPair pair;
  // FALSE closes the writing side, and Reopen(FALSE) is what lets WriteData succeed again.
  pair.a.Close(FALSE);
  RTP_DataFrame out = Frame(1, "x");
  EXPECT_FALSE(pair.a.WriteData(out));
  pair.a.Reopen(FALSE);
  EXPECT_TRUE(pair.a.WriteData(out));
}

TEST(RtpUdp, JitterBufferedReadsCloseToo)
{
  SessionPair pair;
  // With a jitter buffer, frames still come out in timestamp order (0, 160, 320), and a read on an
  // empty buffer must still return FALSE once the session closes.
  pair.b.SetJitterBufferSize(20 * 8, 60 * 8, 8);
  for (int i = 0; i < 3; ++i) {
    RTP_DataFrame out = Frame(160 * i, "abc");
    ASSERT_TRUE(pair.a.WriteData(out));
  }
  RTP_DataFrame in;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ReadWithin(pair.b, in));
    EXPECT_EQ(in.GetTimestamp(), 160u * i);
  }
  auto reader = std::async(std::launch::async, [&] { return pair.b.ReadData(in); });
  pair.b.Close(TRUE);
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(reader.get());
}

// Receives one RTCP datagram on a plain socket standing in for the far end's control port.
std::vector<BYTE> ReceiveControl(PUDPSocket &socket)
{
  std::vector<BYTE> buffer(2048);
  PIPSocket::Address from;
  WORD port;
  // The timeout is in milliseconds, so a missing datagram yields an empty vector after 10 s
  // instead of hanging.
  socket.SetReadTimeout(10000);
  if (!socket.ReadFrom(buffer.data(), (PINDEX)buffer.size(), from, port))
    return {};
  // Trims the 2048-byte buffer to the datagram actually read.
  buffer.resize(socket.GetLastReadCount());
  return buffer;
}

TEST(RtpUdp, ReportsAndByeReachTheControlPort)
{
  PUDPSocket farControl;
  ASSERT_TRUE(farControl.Listen(Loopback, 0, 0));
  RTP_UDP far(1);
  ASSERT_TRUE(far.Open(Loopback, 0, 0));
  // The SSRC is saved before the session is destroyed at the end of the inner block.
  DWORD ssrc;
  {
    RTP_UDP session(1);
    ASSERT_TRUE(session.Open(Loopback, 0, 0));
    ssrc = session.GetSyncSourceOut();
    session.SetRemoteSocketInfo(Loopback, far.GetLocalDataPort(), TRUE);
    // The report goes to a plain socket rather than to far's control port, so the test can read
    // the raw compound.
    session.SetRemoteSocketInfo(Loopback, farControl.GetPort(), FALSE);
    RTP_DataFrame out = Frame(480, "data");
    ASSERT_TRUE(session.WriteData(out));
    ASSERT_TRUE(session.SendReport());

    std::vector<BYTE> report = ReceiveControl(farControl);
    std::vector<rtcp::Packet> packets;
    ASSERT_TRUE(rtcp::ParseCompound(report.data(), (PINDEX)report.size(), packets));
    // The compound holds a sender report then a source description; the sender info counts the one
    // frame and its 4 payload bytes ("data").
    ASSERT_EQ(packets.size(), 2u);
    DWORD sender;
    rtcp::SenderInfo info;
    ASSERT_TRUE(rtcp::ParseSenderReport(packets[0], sender, info));
    EXPECT_EQ(sender, ssrc);
    EXPECT_EQ(info.packetCount, 1u);
    EXPECT_EQ(info.octetCount, 4u);
    EXPECT_EQ(packets[1].type, rtcp::SourceDescription);
  }
  // The session is gone: its last words are a report and a BYE (a timer report may come
  // before them on a slow machine).
  bool sawBye = false;
  for (int i = 0; i < 5 && !sawBye; ++i) {
    std::vector<BYTE> datagram = ReceiveControl(farControl);
    std::vector<rtcp::Packet> packets;
    // An empty datagram from a timeout fails to parse (the "Empty" case), so the assertion stops
    // the test before back() is called on an empty list.
    ASSERT_TRUE(rtcp::ParseCompound(datagram.data(), (PINDEX)datagram.size(), packets));
    // Destroying the session sends a compound that ends in BYE; a timer report may arrive first,
    // hence up to five reads.
    sawBye = packets.back().type == rtcp::Goodbye;
  }
  EXPECT_TRUE(sawBye);
}

struct CompoundCase {
  const char *name;
  std::vector<BYTE> bytes;
  bool valid;
};

class RtcpCompoundCheck : public testing::TestWithParam<CompoundCase> {};

TEST_P(RtcpCompoundCheck, ValidatesLikeAReceiver)
{
  std::vector<rtcp::Packet> packets;
  // Each case is fed directly to the parser; valid says whether a receiver should accept the
  // bytes.
  EXPECT_EQ(rtcp::ParseCompound(GetParam().bytes.data(), (PINDEX)GetParam().bytes.size(), packets), GetParam().valid);
}

std::vector<BYTE> Built(void (*build)(std::vector<BYTE> &))
{
  std::vector<BYTE> out;
  build(out);
  return out;
}

// Cases: type 201 is a receiver report and 203 a BYE. A length of 5 words claims 24 bytes when
// only 8 are there, and 9 bytes is not a whole number of words. The padding bit (0xa0/0xa1) is
// refused on the first packet of two but accepted on the last, whose final byte 4 is the pad
// count. A compound must open with a report, so SDES first is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, RtcpCompoundCheck,
    testing::Values(
        CompoundCase{"ReceiverReportAndSdes", Built([](std::vector<BYTE> &o) {
                       rtcp::AppendReceiverReport(o, 1, {});
                       rtcp::AppendSourceDescription(o, 1, "a@b");
                     }),
                     true},
        CompoundCase{"SdesFirstIsRefused", Built([](std::vector<BYTE> &o) {
                       rtcp::AppendSourceDescription(o, 1, "a@b");
                       rtcp::AppendReceiverReport(o, 1, {});
                     }),
                     false},
        CompoundCase{"LengthPastEnd", {0x80, 201, 0, 5, 0, 0, 0, 1}, false},
        CompoundCase{"Version1", {0x40, 201, 0, 1, 0, 0, 0, 1}, false},
        CompoundCase{"NotWordAligned", {0x80, 201, 0, 1, 0, 0, 0, 1, 0}, false},
        CompoundCase{"PaddingOnFirstOfTwo", {0xa0, 201, 0, 1, 0, 0, 0, 4, 0x81, 203, 0, 1, 0, 0, 0, 1}, false},
        CompoundCase{"PaddingOnLast", {0x80, 201, 0, 1, 0, 0, 0, 1, 0xa1, 203, 0, 2, 0, 0, 0, 1, 0, 0, 0, 4}, true},
        CompoundCase{"Empty", {}, false}),
    [](const testing::TestParamInfo<CompoundCase> &info) { return info.param.name; });

// A session that only counts how it is closed and deleted.
struct CountingSession : RTP_Session {
  int *deleted;
  int closes = 0;
  CountingSession(unsigned id, int *d) : RTP_Session(id), deleted(d) {}
  ~CountingSession() { ++*deleted; }
  BOOL WriteData(RTP_DataFrame &) override { return TRUE; }
  // ReadDirect always fails, since these sessions are never read from.
  BOOL ReadDirect(RTP_DataFrame &) override { return FALSE; }
  void Close(BOOL) override { ++closes; }
  void Reopen(BOOL) override {}
};

TEST(RtpSessionManager, LastReleaseDeletesTheSession)
{
  RTP_SessionManager manager;
  int deleted = 0;
  // Without a factory, UseSession only finds; it creates nothing.
  EXPECT_EQ(manager.UseSession(1), nullptr);
  RTP_Session *made = manager.UseSession(1, [&] { return new CountingSession(1, &deleted); });
  ASSERT_NE(made, nullptr);
  // A second use shares it; the factory is not asked again.
  EXPECT_EQ(manager.UseSession(1,
                               [&]() -> RTP_Session * {
                                 ADD_FAILURE();
                                 return nullptr;
                               }),
            made);
  EXPECT_EQ(manager.UseSession(1), made);
  EXPECT_EQ(manager.GetSession(1), made);
  EXPECT_EQ(manager.GetSession(2), nullptr);

  // Three uses (the factory one and the two after it) need three releases; GetSession does not add
  // a use, since the third release deletes the session.
  manager.ReleaseSession(1);
  manager.ReleaseSession(1);
  EXPECT_EQ(deleted, 0);
  manager.ReleaseSession(1);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(manager.GetSession(1), nullptr);
  manager.ReleaseSession(1);  // nothing left to release
  EXPECT_EQ(deleted, 1);
}

TEST(RtpSessionManager, FailedFactoryLeavesNothing)
{
  RTP_SessionManager manager;
  // A factory returning nullptr stores nothing, so a later GetSession still finds no session.
  EXPECT_EQ(manager.UseSession(2, [] { return nullptr; }), nullptr);
  EXPECT_EQ(manager.GetSession(2), nullptr);
}

TEST(RtpSessionManager, RemainingSessionsGoWithTheManager)
{
  int deleted = 0;
  {
    RTP_SessionManager manager;
    // Sessions added this way are owned by the manager, which deletes both when it is destroyed.
    manager.AddSession(new CountingSession(1, &deleted));
    manager.AddSession(new CountingSession(2, &deleted));
    manager.CloseAll();
    // A count of 2 shows that CloseAll calls Close twice on the session.
    EXPECT_EQ(static_cast<CountingSession *>(manager.GetSession(1))->closes, 2);
  }
  EXPECT_EQ(deleted, 2);
}

}  // namespace
