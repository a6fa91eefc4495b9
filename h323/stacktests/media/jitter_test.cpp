// The audio jitter buffer's schedule, driven with synthetic arrival and play-out times (ms),
// and the threaded buffer on a loopback session.
#include <gtest/gtest.h>

#include <h323/jitter.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

namespace {

constexpr unsigned Units = 8;  // 8 kHz audio: 8 clock units per millisecond

RTP_DataFrame Frame(DWORD timestamp, DWORD ssrc = 0x1234)
{
  RTP_DataFrame frame(1);
  frame.SetTimestamp(timestamp);
  frame.SetSyncSource(ssrc);
  return frame;
}

// One step of a scenario: a packet arrives, or the consumer asks for the next one.
struct Step {
  enum Kind { Push, Pop } kind;
  PInt64 timeMs;
  DWORD timestamp;                                               // Push: the packet's; Pop: the one expected
  RTP_JitterQueue::PushResult result = RTP_JitterQueue::Queued;  // Push
  bool expectFrame = true;                                       // Pop: whether a frame is due
  PInt64 nextDue = 0;  // Pop without a frame: when the first one is due (-1 empty)
};

Step Arrive(PInt64 at, DWORD ts, RTP_JitterQueue::PushResult r = RTP_JitterQueue::Queued)
{
  return {Step::Push, at, ts, r};
}
Step Play(PInt64 at, DWORD ts)
{
  return {Step::Pop, at, ts, RTP_JitterQueue::Queued, true};
}
Step Wait(PInt64 at, PInt64 due)
{
  return {Step::Pop, at, 0, RTP_JitterQueue::Queued, false, due};
}

struct Scenario {
  const char *name;
  unsigned minMs, maxMs;
  std::vector<Step> steps;
};

class JitterSchedule : public testing::TestWithParam<Scenario> {};

TEST_P(JitterSchedule, PlaysInOrderAtTheRightTime)
{
  const Scenario &s = GetParam();
  RTP_JitterQueue queue(s.minMs * Units, s.maxMs * Units, 100, Units);
  for (size_t i = 0; i < s.steps.size(); ++i) {
    const Step &step = s.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (step.kind == Step::Push) {
      EXPECT_EQ(queue.Push(Frame(step.timestamp), step.timeMs), step.result);
      continue;
    }
    RTP_DataFrame frame;
    PInt64 due = 0;
    BOOL got = queue.Pop(step.timeMs, frame, due);
    ASSERT_EQ(bool(got), step.expectFrame);
    if (got)
      EXPECT_EQ(frame.GetTimestamp(), step.timestamp);
    else
      EXPECT_EQ(due, step.nextDue);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JitterSchedule,
    testing::Values(
        // Steady packets play exactly the minimum delay after they arrived.
        Scenario{"InOrder",
                 20,
                 60,
                 {Arrive(1000, 0), Arrive(1020, 160), Wait(1019, 1020), Play(1020, 0), Wait(1039, 1040),
                  Play(1040, 160), Wait(1041, -1)}},
        // A packet that overtook another waits for it.
        Scenario{"Reordered",
                 40,
                 120,
                 {Arrive(1000, 0), Arrive(1040, 320), Arrive(1041, 160), Play(1040, 0), Play(1060, 160),
                  Wait(1061, 1080), Play(1080, 320)}},
        // Once a later packet has played, an earlier one is of no use.
        Scenario{
            "LateDropped",
            20,
            60,
            {Arrive(1000, 0), Arrive(1020, 160), Play(1020, 0), Play(1040, 160),
             Arrive(1045, 80, RTP_JitterQueue::TooLate), Arrive(1046, 160, RTP_JitterQueue::TooLate), Wait(1050, -1)}},
        Scenario{"Duplicate",
                 20,
                 60,
                 {Arrive(1000, 0), Arrive(1001, 0, RTP_JitterQueue::Duplicate), Play(1020, 0), Wait(1021, -1)}},
        // A consumer that is behind gets what is due at once, in order.
        Scenario{
            "ConsumerBehind",
            20,
            60,
            {Arrive(1000, 0), Arrive(1020, 160), Arrive(1040, 320), Play(1500, 0), Play(1500, 160), Play(1500, 320)}},
        // Timestamps run over 2^32 without losing their order.
        Scenario{"TimestampWrap",
                 20,
                 60,
                 {Arrive(1000, 0xffffff60u), Arrive(1020, 0x00000000u), Arrive(1040, 0x000000a0u),
                  Play(1020, 0xffffff60u), Play(1040, 0x00000000u), Play(1060, 0x000000a0u)}},
        // An early packet (a faster path) moves the schedule earlier.
        Scenario{"EarlyPacketRebases", 20, 60, {Arrive(1000, 0), Arrive(1010, 160), Play(1020, 0), Play(1030, 160)}}),
    [](const testing::TestParamInfo<Scenario> &info) { return info.param.name; });

TEST(JitterQueue, LatePacketsRaiseTheDelayUpToTheMaximum)
{
  RTP_JitterQueue queue(20 * Units, 60 * Units, 100, Units);
  EXPECT_EQ(queue.GetCurrentDelay(), 20 * Units);
  queue.Push(Frame(0), 1000);
  queue.Push(Frame(160), 1050);  // due at 1020 + 20, 10 ms after that
  EXPECT_EQ(queue.GetCurrentDelay(), 30 * Units);
  queue.Push(Frame(320), 1200);  // far too late: the delay stops at the maximum
  EXPECT_EQ(queue.GetCurrentDelay(), 60 * Units);
  // Beyond the maximum the schedule moves instead: everything that arrived is due by now and
  // plays in order, nothing is dropped.
  RTP_DataFrame frame;
  PInt64 due;
  for (DWORD ts : {0u, 160u, 320u}) {
    ASSERT_TRUE(queue.Pop(1200, frame, due));
    EXPECT_EQ(frame.GetTimestamp(), ts);
  }
  EXPECT_FALSE(queue.Pop(1200, frame, due));
  EXPECT_EQ(queue.GetPacketsTooLate(), 0u);
}

TEST(JitterQueue, SteadyNetworkShrinksTheDelayBackToTheMinimum)
{
  RTP_JitterQueue queue(20 * Units, 60 * Units, 100, Units);
  queue.Push(Frame(0), 1000);
  queue.Push(Frame(160), 1080);  // 40 ms after its play-out time: delay 60 ms
  ASSERT_EQ(queue.GetCurrentDelay(), 60 * Units);
  RTP_DataFrame frame;
  PInt64 due;
  unsigned seen = queue.GetCurrentDelay();
  for (DWORD ts = 320; ts <= 320 + 8000 * Units; ts += 160) {
    PInt64 arrival = 1000 + ts / Units;  // exactly on time from now on
    queue.Push(Frame(ts), arrival);
    while (queue.Pop(arrival, frame, due)) {
    }
    EXPECT_LE(queue.GetCurrentDelay(), seen);  // never grows on a steady network
    seen = queue.GetCurrentDelay();
  }
  EXPECT_EQ(queue.GetCurrentDelay(), 20 * Units);
}

TEST(JitterQueue, ConstantJitterSettlesBetweenTheBounds)
{
  // Packets arrive 0..15 ms after their time, in a repeating pattern.
  RTP_JitterQueue queue(10 * Units, 100 * Units, 100, Units);
  RTP_DataFrame frame;
  PInt64 due;
  DWORD ts = 0;
  for (int i = 0; i < 1500; ++i, ts += 160) {
    PInt64 arrival = 1000 + ts / Units + (i % 4) * 5;
    queue.Push(Frame(ts), arrival);
    while (queue.Pop(arrival, frame, due)) {
    }
  }
  EXPECT_GE(queue.GetCurrentDelay(), 15 * Units);
  EXPECT_LE(queue.GetCurrentDelay(), 40 * Units);
  EXPECT_EQ(queue.GetPacketsTooLate(), 0u);
}

TEST(JitterQueue, NoReaderMeansBoundedMemory)
{
  RTP_JitterQueue queue(20 * Units, 60 * Units, 10, Units);
  for (DWORD i = 0; i < 1000; ++i)
    queue.Push(Frame(i * 160), 1000 + i * 20);
  EXPECT_EQ(queue.GetSize(), 10);
  EXPECT_EQ(queue.GetBufferOverruns(), 990u);
  // The oldest went: what is left is the newest ten, in order.
  RTP_DataFrame frame;
  PInt64 due;
  ASSERT_TRUE(queue.Pop(1000000, frame, due));
  EXPECT_EQ(frame.GetTimestamp(), 990u * 160);
  // Anything older than what was dropped is too late (one far older is out of the window).
  EXPECT_EQ(queue.Push(Frame(985 * 160), 20990), RTP_JitterQueue::TooLate);
  EXPECT_EQ(queue.Push(Frame(5 * 160), 1000000), RTP_JitterQueue::OutOfWindow);
}

TEST(JitterQueue, NewSenderStartsAFreshStream)
{
  // The old sender has gone silent: the new one takes over with its first packet.
  RTP_JitterQueue queue(20 * Units, 60 * Units, 100, Units);
  queue.Push(Frame(50000, 1), 1000);
  const PInt64 later = 1000 + RTP_JitterQueue::SourceSilenceMs;
  EXPECT_EQ(queue.Push(Frame(0, 2), later), RTP_JitterQueue::Queued);
  RTP_DataFrame frame;
  PInt64 due;
  ASSERT_FALSE(queue.Pop(later + 19, frame, due));
  EXPECT_EQ(due, later + 20);
  ASSERT_TRUE(queue.Pop(later + 20, frame, due));
  EXPECT_EQ(frame.GetSyncSource(), 2u);
  EXPECT_FALSE(queue.Pop(later + 5000, frame, due));
}

TEST(JitterQueue, NewSenderWhileTheOldIsHeardTakesOverAfterSeveralInARow)
{
  RTP_JitterQueue queue(20 * Units, 60 * Units, 100, Units);
  queue.Push(Frame(50000, 1), 1000);
  for (unsigned i = 0; i + 1 < RTP_JitterQueue::ResyncPackets; ++i)
    EXPECT_EQ(queue.Push(Frame(i * 160, 2), 1001 + i), RTP_JitterQueue::OtherSource) << i;
  EXPECT_EQ(queue.Push(Frame(5000, 2), 1010), RTP_JitterQueue::Queued);
  RTP_DataFrame frame;
  PInt64 due;
  ASSERT_TRUE(queue.Pop(1030, frame, due));
  EXPECT_EQ(frame.GetSyncSource(), 2u);
  EXPECT_EQ(frame.GetTimestamp(), 5000u);
}

TEST(JitterQueue, FullQueueDropsTheFrameFarthestFromThePlayOutPoint)
{
  RTP_JitterQueue queue(20 * Units, 60 * Units, 4, Units);
  for (DWORD i = 0; i < 3; ++i)
    queue.Push(Frame(i * 160), 1000 + i * 20);
  queue.Push(Frame(40 * 160), 1050);  // 800 ms ahead of its neighbours
  EXPECT_EQ(queue.Push(Frame(3 * 160), 1060), RTP_JitterQueue::Overrun);
  RTP_DataFrame frame;
  PInt64 due;
  for (DWORD i = 0; i < 4; ++i) {
    ASSERT_TRUE(queue.Pop(1100, frame, due));
    EXPECT_EQ(frame.GetTimestamp(), i * 160);
  }
  EXPECT_FALSE(queue.Pop(100000, frame, due)) << "the frame far ahead was the one dropped";
}

// --- hostile senders ------------------------------------------------------------------------

// A stream of 400 packets every 20 ms, read by a consumer that takes what is due each
// millisecond, with what the attacker sends at each packet of the stream. The real frames
// played, counted.
int RealFramesPlayed(const std::function<void(RTP_JitterQueue &, int, PInt64)> &attack)
{
  RTP_JitterQueue queue(20 * Units, 60 * Units, 100, Units);
  const DWORD stream = 0x1234;
  int played = 0;
  RTP_DataFrame frame;
  PInt64 due;
  for (int i = 0; i < 400; ++i) {
    const PInt64 arrival = 1000 + i * 20;
    queue.Push(Frame(DWORD(i) * 160, stream), arrival);
    attack(queue, i, arrival);
    for (PInt64 now = arrival; now < arrival + 20; ++now)
      while (queue.Pop(now, frame, due))
        if (frame.GetSyncSource() == stream && frame.GetTimestamp() < 400 * 160)
          ++played;
  }
  for (PInt64 now = 9000; now < 9200; ++now)
    while (queue.Pop(now, frame, due))
      if (frame.GetSyncSource() == stream && frame.GetTimestamp() < 400 * 160)
        ++played;
  return played;
}

TEST(HostileSender, TimestampsFarAheadDoNotMuteTheStream)
{
  // 100 packets with the stream's SSRC and timestamps far ahead, one after each real packet.
  EXPECT_EQ(RealFramesPlayed([](RTP_JitterQueue &q, int i, PInt64 at) {
              if (i >= 50 && i < 150)
                q.Push(Frame(DWORD(i) * 160 + 50000000u), at);
            }),
            400);
  // The same 100 in one burst: they continue each other, so the schedule follows them for a
  // moment, and the real stream takes it back as soon as it has continued for a few packets.
  EXPECT_GE(RealFramesPlayed([](RTP_JitterQueue &q, int i, PInt64 at) {
              if (i == 50)
                for (DWORD k = 0; k < 100; ++k)
                  q.Push(Frame(50000000u + k * 160), at);
            }),
            400 - 2 * int(RTP_JitterQueue::ResyncPackets));
  // And far behind.
  EXPECT_EQ(RealFramesPlayed([](RTP_JitterQueue &q, int i, PInt64 at) {
              if (i >= 50 && i < 150)
                q.Push(Frame(DWORD(i) * 160 - 40000000u), at);
            }),
            400);
}

TEST(HostileSender, SecondSourceInterleavedIsDropped)
{
  EXPECT_EQ(RealFramesPlayed(
                [](RTP_JitterQueue &q, int i, PInt64 at) { q.Push(Frame(DWORD(i) * 160 + 777, 0x9999), at + 10); }),
            400);
}

TEST(JitterQueue, SetDelayKeepsTheCurrentDelayInsideTheNewBounds)
{
  RTP_JitterQueue queue(20 * Units, 60 * Units, 100, Units);
  queue.SetDelay(40 * Units, 30 * Units);  // max below min: max becomes min
  EXPECT_EQ(queue.GetMinDelay(), 40 * Units);
  EXPECT_EQ(queue.GetMaxDelay(), 40 * Units);
  EXPECT_EQ(queue.GetCurrentDelay(), 40 * Units);
}

}  // namespace
