// Loss repair of the video codecs: the reorder window, the receiver's requests and the sender's
// intra pictures on their own, then a sending and a receiving codec linked on a clock the test
// drives through a shim that loses, swaps or blacks out packets, with every received picture scored against the
// numbered test picture that was sent.
#include <engine/h261codec.h>
#include <engine/h263codec.h>
#include <engine/video_repair.h>

#include <h323/h245.h>
#include <h323/rtp.h>
#include <ptlib/video.h>
#include <videokit/video_codec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>

#include "test_video.h"

namespace {

using namespace std::chrono_literals;
using Clock = VideoRepairClock;
using Command = H245_MiscellaneousCommand_type;

// --- the reorder window ------------------------------------------------------------------------

struct ReorderCase {
  const char *name;
  std::vector<int> arrivals;   // sequence numbers in arrival order (1 ms apart)
  std::vector<int> delivered;  // in delivery order
  unsigned late;               // dropped as late or repeated
};

void PrintTo(const ReorderCase &c, std::ostream *out)
{
  *out << c.name;
}

class ReorderWindowTest : public testing::TestWithParam<ReorderCase> {};

TEST_P(ReorderWindowTest, PassesPacketsOnInOrder)
{
  const ReorderCase &c = GetParam();
  VideoReorderWindow window;
  std::vector<int> delivered;
  const auto deliver = [&](const uint8_t *payload, size_t size, bool, uint16_t sequence) {
    ASSERT_EQ(size, 1u);
    EXPECT_EQ(payload[0], static_cast<uint8_t>(sequence));
    delivered.push_back(sequence);
  };
  Clock::time_point now{};
  for (int sequence : c.arrivals) {
    const uint8_t byte = static_cast<uint8_t>(sequence);
    window.Push(&byte, 1, false, static_cast<uint16_t>(sequence), now, deliver);
    now += 1ms;
  }
  EXPECT_EQ(delivered, c.delivered);
  EXPECT_EQ(window.LateDropped(), c.late);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReorderWindowTest,
    testing::Values(ReorderCase{"in_order", {10, 11, 12}, {10, 11, 12}, 0},
                    ReorderCase{"neighbours_swapped", {10, 12, 11, 13}, {10, 11, 12, 13}, 0},
                    ReorderCase{"three_behind", {10, 12, 13, 14, 11, 15}, {10, 11, 12, 13, 14, 15}, 0},
                    // Five waiting: the missing one is given up, and comes too late.
                    ReorderCase{"lost", {10, 12, 13, 14, 15, 16, 11, 17}, {10, 12, 13, 14, 15, 16, 17}, 1},
                    ReorderCase{"duplicate", {10, 11, 11, 12}, {10, 11, 12}, 1},
                    ReorderCase{"duplicate_waiting", {10, 12, 12, 11}, {10, 11, 12}, 1},
                    ReorderCase{"wraps", {65534, 0, 65535, 1}, {65534, 65535, 0, 1}, 0},
                    // Far behind: the sender numbers afresh.
                    ReorderCase{"restart", {5000, 5001, 7, 8}, {5000, 5001, 7, 8}, 0}),
    [](const testing::TestParamInfo<ReorderCase> &info) { return std::string(info.param.name); });

TEST(ReorderWindow, AWaitingPacketGoesOnAfter30ms)
{
  VideoReorderWindow window;
  std::vector<int> delivered;
  const auto deliver = [&](const uint8_t *, size_t, bool, uint16_t sequence) { delivered.push_back(sequence); };
  const uint8_t byte = 0;
  const Clock::time_point start{};
  window.Push(&byte, 1, false, 1, start, deliver);
  window.Push(&byte, 1, true, 3, start + 1ms, deliver);
  window.Expire(start + 30ms, deliver);
  EXPECT_EQ(delivered, (std::vector<int>{1}));
  window.Expire(start + 31ms, deliver);
  EXPECT_EQ(delivered, (std::vector<int>{1, 3}));
  EXPECT_EQ(window.HeldCount(), 0u);
}

// --- requests and intra pictures ---------------------------------------------------------------

TEST(PictureRepairRequests, OneRequestPerIntervalWhileRepairIsNeeded)
{
  PictureRepairRequests requests;
  const Clock::time_point start{};
  requests.StreamStarted(start);
  // The first picture is on its way: no request in the first 300 ms.
  EXPECT_FALSE(requests.Due(start + 299ms));
  ASSERT_TRUE(requests.Due(start + 300ms));
  EXPECT_EQ(*requests.Due(start + 300ms), PictureRepairRequests::FastUpdate);
  requests.Sent(start + 300ms);
  EXPECT_FALSE(requests.Due(start + 549ms));
  EXPECT_TRUE(requests.Due(start + 550ms));
  requests.Repaired();
  EXPECT_FALSE(requests.Due(start + 2s));

  // A loss later on is asked about at once, a partly decoded picture as a partial loss.
  requests.Damaged(true, start + 3s);
  ASSERT_TRUE(requests.Due(start + 3s));
  EXPECT_EQ(*requests.Due(start + 3s), PictureRepairRequests::LostPartial);
  EXPECT_EQ(requests.DamagedSince(), start + 3s);
  requests.Sent(start + 3s);
  requests.Damaged(false, start + 3100ms);
  EXPECT_EQ(requests.DamagedSince(), start + 3s) << "still the same damage";
  EXPECT_FALSE(requests.Due(start + 3200ms));
  EXPECT_EQ(*requests.Due(start + 3250ms), PictureRepairRequests::FastUpdate);
}

TEST(IntraRefresh, RequestsAreAnsweredAtMostEvery200msAndNoneIsLost)
{
  IntraRefresh refresh(3s);
  const Clock::time_point start{};
  refresh.PictureSent(true, start);  // the first picture
  refresh.Requested();
  EXPECT_FALSE(refresh.IntraDue(start + 100ms)) << "too soon after the last intra picture";
  refresh.PictureSent(false, start + 100ms);
  EXPECT_TRUE(refresh.Pending());
  EXPECT_TRUE(refresh.IntraDue(start + 200ms));
  refresh.PictureSent(true, start + 200ms);
  EXPECT_FALSE(refresh.Pending());
  EXPECT_FALSE(refresh.IntraDue(start + 3199ms));
  EXPECT_TRUE(refresh.IntraDue(start + 3200ms)) << "the refresh period";
}

// --- two codecs linked through a shim ----------------------------------------------------------

// A clock the test moves by hand, for the codecs and the outputs: what happens at a time then
// never depends on how fast the machine runs.
struct DrivenClock {
  Clock::time_point now = Clock::now();
  std::function<Clock::time_point()> Reading()
  {
    return [this] { return now; };
  }
};

// Keeps every picture written to it, as YUV420P, with the time it came (on `clock`).
class TimedOutput : public PVideoOutputDevice {
 public:
  TimedOutput() { colourFormat = "YUV420P"; }
  BOOL Open(const PString &, BOOL) override { return TRUE; }
  BOOL IsOpen() override { return TRUE; }
  BOOL Close() override { return TRUE; }
  PINDEX GetMaxFrameBytes() override { return 0; }
  BOOL SetFrameData(unsigned, unsigned, unsigned w, unsigned h, const BYTE *data, BOOL) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    pictures.push_back({clock(), w, h, std::vector<BYTE>(data, data + w * h * 3 / 2)});
    return TRUE;
  }
  struct Picture {
    Clock::time_point time;
    unsigned width, height;
    std::vector<BYTE> yuv;
  };
  std::mutex mutex;
  std::vector<Picture> pictures;
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };
};

// A request the receiving codec sent, and when.
struct SentRequest {
  Clock::time_point time;
  unsigned command;
};

// The receiving codec with its requests seen by the test (and handed to `onRequest`), at the
// codec's clock.
template <class Codec>
class ListeningCodec : public Codec {
 public:
  using Codec::Codec;
  std::function<void(unsigned)> onRequest;
  std::vector<SentRequest> requests;

 protected:
  void SendRefreshCommand(unsigned command) override
  {
    requests.push_back({this->Now(), command});
    if (onRequest)
      onRequest(command);
  }
};

// The test picture as a camera on the driven clock: the wait for a picture's time passes at
// once, moving the clock to it, so the pictures come 40 ms apart on that clock.
class DrivenTestPicture : public PFakeVideoInputDevice {
 public:
  explicit DrivenTestPicture(DrivenClock &drivenClock) : clock(drivenClock) {}

 protected:
  Clock::time_point Now() const override { return clock.now; }
  bool WaitUntil(std::unique_lock<std::mutex> &, Clock::time_point until) override
  {
    clock.now = std::max(clock.now, until);
    return true;
  }

 private:
  DrivenClock &clock;
};

// A sending codec of the test picture at 25 pictures a second, on the driven clock. It paces
// its packets, at a limit that makes no packet wait.
std::unique_ptr<H323_VideoKitCodec> MakeSender(bool h263, unsigned width, DrivenClock &clock)
{
  std::unique_ptr<H323_VideoKitCodec> codec;
  if (h263)
    codec = std::make_unique<H323_H263Codec>(H323Codec::Encoder, 0, 1, width == 352 ? 1 : 0, 0, 0, 7040, 25);
  else
    codec = std::make_unique<H323_H261Codec>(H323Codec::Encoder, width != 352, 25);
  codec->SetClock(clock.Reading());
  codec->SetTxQualityLevel(6);
  codec->SetMaxBitRate(100000000);
  codec->SetVideoMode(H323VideoCodec::AdaptivePacketDelay);
  auto *device = new DrivenTestPicture(clock);
  device->Open(PFakeVideoInputDevice::DeviceName, TRUE);
  device->SetFrameSize(width, width * 9 / 11);
  device->SetFrameRate(25);
  auto *channel = new PVideoChannel;
  channel->AttachVideoReader(device);
  codec->AttachChannel(channel);
  return codec;
}

template <class Codec>
std::unique_ptr<ListeningCodec<Codec>> MakeReceiver(TimedOutput *&output, unsigned width);
template <>
std::unique_ptr<ListeningCodec<H323_H261Codec>> MakeReceiver(TimedOutput *&output, unsigned width)
{
  auto codec = std::make_unique<ListeningCodec<H323_H261Codec>>(H323Codec::Decoder, width != 352, 25);
  output = new TimedOutput;
  auto *channel = new PVideoChannel;
  channel->AttachVideoPlayer(output);
  codec->AttachChannel(channel);
  return codec;
}
template <>
std::unique_ptr<ListeningCodec<H323_H263Codec>> MakeReceiver(TimedOutput *&output, unsigned width)
{
  auto codec =
      std::make_unique<ListeningCodec<H323_H263Codec>>(H323Codec::Decoder, 0, 1, width == 352 ? 1 : 0, 0, 0, 7040, 25);
  output = new TimedOutput;
  auto *channel = new PVideoChannel;
  channel->AttachVideoPlayer(output);
  codec->AttachChannel(channel);
  return codec;
}

// What the shim does to the packets on their way.
struct Impairment {
  double loss = 0;                                   // share of packets lost
  double swap = 0;                                   // share of packets that change place with the next
  std::vector<std::pair<double, double>> blackouts;  // seconds from the start: all lost
  std::vector<double> singleLosses;                  // seconds: the first packet after each is lost
};

// A received picture, scored.
struct Scored {
  double seconds;  // since the start
  int number;      // -1: unreadable
  double psnr;
  bool whole;
};

// A picture counts as whole when its number reads and it is close to the regenerated original.
constexpr double kWholePsnr = 28.0;

std::vector<Scored> Score(TimedOutput &output, Clock::time_point start)
{
  std::vector<Scored> scored;
  std::lock_guard<std::mutex> lock(output.mutex);
  std::vector<uint8_t> original;
  for (const auto &p : output.pictures) {
    Scored s{std::chrono::duration<double>(p.time - start).count(), -1, 0, false};
    s.number = PTestPicture::ReadFrameNumber(p.yuv.data(), p.width, p.height);
    if (s.number >= 0) {
      original.resize(p.yuv.size());
      PTestPicture::Draw(original.data(), p.width, p.height, static_cast<unsigned>(s.number));
      s.psnr = test_video::PsnrY(p.yuv.data(), original.data(), p.width, p.height);
      s.whole = s.psnr >= kWholePsnr;
    }
    scored.push_back(s);
  }
  return scored;
}

// The longest time without a whole picture between `from` and `end` seconds.
double LongestWithoutWhole(const std::vector<Scored> &pictures, double from, double end)
{
  double last = from, longest = 0;
  for (const Scored &s : pictures) {
    if (s.seconds < from || s.seconds > end || !s.whole)
      continue;
    longest = std::max(longest, s.seconds - last);
    last = s.seconds;
  }
  return std::max(longest, end - last);
}

// The requests in the busiest second from `from` seconds on.
unsigned BusiestSecond(const std::vector<SentRequest> &requests, Clock::time_point start, double from)
{
  unsigned busiest = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].time - start < std::chrono::duration<double>(from))
      continue;
    unsigned n = 0;
    for (size_t j = i; j < requests.size() && requests[j].time - requests[i].time < 1s; ++j)
      ++n;
    busiest = std::max(busiest, n);
  }
  return busiest;
}

size_t WholeCount(const std::vector<Scored> &pictures)
{
  return static_cast<size_t>(std::count_if(pictures.begin(), pictures.end(), [](const Scored &s) { return s.whole; }));
}

struct LinkResult {
  std::vector<Scored> pictures;
  std::vector<SentRequest> requests;
  unsigned sentPictures = 0, lostPackets = 0, swappedPackets = 0;
  double seconds = 0;
  Clock::time_point start;
};

void PrintSummary(const char *name, const LinkResult &r)
{
  const size_t whole = WholeCount(r.pictures);
  std::cout << name << ": " << r.sentPictures << " pictures sent, " << r.lostPackets << " packets lost, "
            << r.swappedPackets << " swapped, " << r.pictures.size() << " received, " << whole << " whole, "
            << r.requests.size() << " requests, longest " << LongestWithoutWhole(r.pictures, 1.0, r.seconds)
            << " s without a whole picture" << std::endl;
}

// Runs a sending codec into a receiving one for `seconds` on the driven clock (the pictures
// 40 ms apart), the receiver's requests going straight back to the sender.
template <class Codec>
LinkResult RunLink(unsigned width, double seconds, const Impairment &impairment, unsigned seed)
{
  constexpr bool h263 = std::is_same_v<Codec, H323_H263Codec>;
  DrivenClock clock;
  auto sender = MakeSender(h263, width, clock);
  TimedOutput *output = nullptr;
  auto receiver = MakeReceiver<Codec>(output, width);
  receiver->SetClock(clock.Reading());
  output->clock = clock.Reading();
  receiver->onRequest = [&sender](unsigned command) {
    H245_MiscellaneousCommand_type type;
    type.SetTag(command);
    sender->OnMiscellaneousCommand(type);
  };

  LinkResult result;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> chance(0, 1);
  std::optional<RTP_DataFrame> swapped;
  std::vector<double> singles = impairment.singleLosses;
  WORD sequence = 1000;
  RTP_DataFrame frame;
  result.start = clock.now;
  const auto deliver = [&](const RTP_DataFrame &packet) {
    unsigned written = 0;
    EXPECT_TRUE(
        receiver->Write(packet.GetPayloadPtr(), static_cast<unsigned>(packet.GetPayloadSize()), packet, written));
  };
  for (;;) {
    const double now = std::chrono::duration<double>(clock.now - result.start).count();
    if (now >= seconds)
      break;
    frame.SetMarker(FALSE);
    frame.SetPayloadSize(RTP_DataFrame::MaxPayloadSize);
    unsigned length = RTP_DataFrame::MaxPayloadSize;
    if (!sender->Read(frame.GetPayloadPtr(), length, frame)) {
      ADD_FAILURE() << "the sender stopped";
      break;
    }
    if (length == 0)
      continue;
    frame.SetPayloadSize(static_cast<PINDEX>(length));
    frame.SetSequenceNumber(sequence++);
    result.sentPictures += frame.GetMarker() ? 1 : 0;

    bool lose = chance(random) < impairment.loss;
    for (const auto &[from, to] : impairment.blackouts)
      lose = lose || (now >= from && now < to);
    if (!singles.empty() && now >= singles.front()) {
      singles.erase(singles.begin());
      lose = true;
    }
    if (lose) {
      ++result.lostPackets;
      continue;
    }
    if (swapped) {
      deliver(frame);
      deliver(*swapped);
      swapped.reset();
    } else if (chance(random) < impairment.swap) {
      swapped = frame;
      ++result.swappedPackets;
    } else
      deliver(frame);
  }
  sender->Close();
  result.seconds = seconds;
  result.requests = receiver->requests;
  result.pictures = Score(*output, result.start);
  return result;
}

struct LinkCase {
  const char *name;
  bool h263;
  unsigned width;
};

void PrintTo(const LinkCase &c, std::ostream *out)
{
  *out << c.name;
}

class VideoLink : public testing::TestWithParam<LinkCase> {
 protected:
  LinkResult Run(double seconds, const Impairment &impairment, unsigned seed = 1)
  {
    const LinkCase &c = GetParam();
    return c.h263 ? RunLink<H323_H263Codec>(c.width, seconds, impairment, seed)
                  : RunLink<H323_H261Codec>(c.width, seconds, impairment, seed);
  }
};

TEST_P(VideoLink, At2PercentLossAtLeast95PercentOfThePicturesAreWhole)
{
  Impairment loss;
  loss.loss = 0.02;
  const LinkResult r = Run(10, loss);
  PrintSummary(GetParam().name, r);
  ASSERT_GT(r.lostPackets, 5u);
  EXPECT_GE(static_cast<double>(WholeCount(r.pictures)), 0.95 * static_cast<double>(r.pictures.size()));
  EXPECT_GE(r.pictures.size(), r.sentPictures / 2) << "the picture keeps moving";
  EXPECT_LE(LongestWithoutWhole(r.pictures, 1.0, r.seconds), 1.0);
  // One request at a time, at most four a second after the start's scheduled ones.
  EXPECT_LE(BusiestSecond(r.requests, r.start, 1.0), 4u);
  EXPECT_LE(BusiestSecond(r.requests, r.start, 0.0), 7u);
}

TEST_P(VideoLink, NeighboursSwappedLoseNoPicture)
{
  Impairment swaps;
  swaps.swap = 0.05;
  const LinkResult r = Run(6, swaps);
  PrintSummary(GetParam().name, r);
  ASSERT_GT(r.swappedPackets, 5u);
  EXPECT_EQ(r.lostPackets, 0u);
  EXPECT_EQ(WholeCount(r.pictures), r.pictures.size());
  // H.263 holds back its first 17; the last picture may still be on its way.
  const unsigned hidden = GetParam().h263 ? H323_H263Codec::HiddenPictures : 0;
  EXPECT_GE(r.pictures.size() + hidden + 1, r.sentPictures);
  // No request beyond the start's scheduled ones.
  for (const SentRequest &request : r.requests)
    EXPECT_EQ(request.command, static_cast<unsigned>(Command::e_videoFastUpdatePicture));
  EXPECT_LE(r.requests.size(), 5u);
}

TEST_P(VideoLink, AfterALossOrABlackoutThePictureIsWholeWithinHalfASecond)
{
  Impairment events;
  events.singleLosses = {2.0, 3.5};
  events.blackouts = {{5.0, 7.0}};
  const LinkResult r = Run(9, events);
  PrintSummary(GetParam().name, r);
  std::cout << "  longest without a whole picture around the single losses "
            << LongestWithoutWhole(r.pictures, 1.0, 5.0) << " s, after the blackout "
            << LongestWithoutWhole(r.pictures, 7.0, r.seconds) << " s" << std::endl;
  EXPECT_LE(LongestWithoutWhole(r.pictures, 1.0, 5.0), 0.5) << "after the single losses";
  EXPECT_LE(LongestWithoutWhole(r.pictures, 7.0, r.seconds), 0.5) << "after the blackout";
  for (const Scored &s : r.pictures)
    EXPECT_TRUE(s.whole) << "at " << s.seconds << " s: number " << s.number << ", " << s.psnr << " dB";
}

TEST_P(VideoLink, ABlackoutOfTheFirstTwoSecondsEndsWithinHalfASecond)
{
  Impairment start;
  start.blackouts = {{0.0, 2.0}};
  const LinkResult r = Run(4, start);
  PrintSummary(GetParam().name, r);
  ASSERT_FALSE(r.pictures.empty());
  std::cout << "  the first picture at " << r.pictures.front().seconds << " s" << std::endl;
  EXPECT_LE(r.pictures.front().seconds, 2.5);
  EXPECT_LE(LongestWithoutWhole(r.pictures, 2.0, r.seconds), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoLink,
                         testing::Values(LinkCase{"h261_cif", false, 352}, LinkCase{"h263_qcif", true, 176},
                                         LinkCase{"h263_cif", true, 352}),
                         [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

// --- the sending codec on its own --------------------------------------------------------------

// Reads `duration` of packets (on the driven clock) from a sending codec, calling `beforeRead`
// before each Read, and tells which of the pictures were intra (decoded by the kit).
template <class BeforeRead>
std::vector<bool> IntraPictures(H323VideoCodec &sender, const DrivenClock &clock, videokit::VideoCodecType type,
                                std::chrono::milliseconds duration, BeforeRead beforeRead)
{
  auto decoder = videokit::VideoDecoder::Create(type);
  std::vector<bool> intra;
  RTP_DataFrame frame;
  uint16_t sequence = 0;
  const auto until = clock.now + duration;
  while (clock.now < until) {
    beforeRead();
    frame.SetMarker(FALSE);
    unsigned length = RTP_DataFrame::MaxPayloadSize;
    if (!sender.Read(frame.GetPayloadPtr(), length, frame)) {
      ADD_FAILURE() << "the sender stopped";
      break;
    }
    if (length > 0 && decoder->Decode(frame.GetPayloadPtr(), length, frame.GetMarker() != 0, sequence++) ==
                          videokit::DecodeResult::Picture)
      intra.push_back(decoder->LastPictureIntra());
  }
  return intra;
}

class SendingCodec : public testing::TestWithParam<LinkCase> {};

TEST_P(SendingCodec, AFloodOfRequestsGivesAtMostFiveIntraPicturesASecond)
{
  DrivenClock clock;
  auto sender = MakeSender(GetParam().h263, GetParam().width, clock);
  const auto intra =
      IntraPictures(*sender, clock, GetParam().h263 ? videokit::VideoCodecType::H263 : videokit::VideoCodecType::H261,
                    2s, [&] { sender->OnFastUpdatePicture(); });
  const auto count = std::count(intra.begin(), intra.end(), true);
  std::cout << intra.size() << " pictures in 2 s, " << count << " intra" << std::endl;
  EXPECT_GE(intra.size(), 40u) << "the pictures keep coming";
  EXPECT_GE(count, 6);
  // H.263 also keeps its every fifth picture intra.
  EXPECT_LE(count, GetParam().h263 ? static_cast<long>(intra.size() / 5 + 11) : 11L);
}

TEST(H261Sender, IsRefreshedEveryThreeSecondsAndRequestsAreAnswered)
{
  DrivenClock clock;
  auto sender = MakeSender(false, 352, clock);
  int reads = 0;
  const auto intra = IntraPictures(*sender, clock, videokit::VideoCodecType::H261, 4s, [&] {
    if (++reads == 20)
      sender->OnLostPartialPicture();
  });
  ASSERT_GE(intra.size(), 70u);
  std::vector<size_t> at;
  for (size_t i = 0; i < intra.size(); ++i)
    if (intra[i])
      at.push_back(i);
  // The first picture, the answer to the request, and one 3 s later.
  ASSERT_EQ(at.size(), 3u) << testing::PrintToString(at);
  EXPECT_EQ(at[0], 0u);
  EXPECT_LT(at[1], 20u);
  EXPECT_NEAR(static_cast<double>(at[2] - at[1]), 75.0, 3.0);
}

// A sending codec whose encoder fails on one picture.
class FailingOnce : public H323_H261Codec {
 public:
  FailingOnce() : H323_H261Codec(Encoder, TRUE, 25) {}
  unsigned failures = 0;

 protected:
  BOOL EncodeCapturedPicture() override
  {
    if (++pictures == 3) {
      ++failures;
      return FALSE;
    }
    return H323_H261Codec::EncodeCapturedPicture();
  }
  unsigned pictures = 0;
};

TEST(SendingCodecFailure, AFailedEncodeSkipsThePictureAndTheChannelGoesOn)
{
  FailingOnce sender;
  auto *device = new PFakeVideoInputDevice;
  device->Open(PFakeVideoInputDevice::DeviceName, TRUE);
  device->SetFrameSize(176, 144);
  device->SetFrameRate(100);
  auto *channel = new PVideoChannel;
  channel->AttachVideoReader(device);
  ASSERT_TRUE(sender.AttachChannel(channel));
  unsigned pictures = 0;
  RTP_DataFrame frame;
  for (int i = 0; i < 200 && pictures < 6; ++i) {
    frame.SetMarker(FALSE);
    unsigned length = RTP_DataFrame::MaxPayloadSize;
    ASSERT_TRUE(sender.Read(frame.GetPayloadPtr(), length, frame)) << "read " << i;
    pictures += length > 0 && frame.GetMarker() ? 1 : 0;
  }
  EXPECT_EQ(sender.failures, 1u);
  EXPECT_EQ(pictures, 6u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SendingCodec,
                         testing::Values(LinkCase{"h261_cif", false, 352}, LinkCase{"h263_qcif", true, 176}),
                         [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

// --- the first pictures at a picture a second ---------------------------------------------------

// Pictures at a picture every half second (the clock driven by the test): those of the first
// two seconds are hidden, 1.9 s included; those well after, from 2.1 s on, are shown.
TEST(H263Receiver, HidesItsFirstPicturesForTwoSecondsAtMost)
{
  auto encoder = videokit::VideoEncoder::Create(videokit::VideoCodecType::H263);
  encoder->SetSize(176, 144);
  TimedOutput *output = nullptr;
  DrivenClock clock;
  const auto start = clock.now;
  auto receiver = MakeReceiver<H323_H263Codec>(output, 176);
  receiver->SetClock(clock.Reading());
  output->clock = clock.Reading();
  RTP_DataFrame frame;
  WORD sequence = 1;
  const std::chrono::milliseconds at[] = {0ms, 500ms, 1000ms, 1500ms, 1900ms, 2100ms, 2600ms};
  for (unsigned n = 0; n < std::size(at); ++n) {
    clock.now = start + at[n];
    PTestPicture::Draw(encoder->GetInputFrame(), 176, 144, n);
    ASSERT_TRUE(encoder->EncodeFrame(false));
    for (videokit::VideoPacket packet; encoder->GetNextPacket(packet);) {
      frame.SetMarker(packet.marker);
      frame.SetSequenceNumber(sequence++);
      unsigned written = 0;
      receiver->Write(packet.payload.data(), static_cast<unsigned>(packet.payload.size()), frame, written);
    }
  }
  const std::vector<Scored> pictures = Score(*output, start);
  ASSERT_EQ(pictures.size(), 2u) << "the pictures of 2.1 s and 2.6 s";
  EXPECT_EQ(pictures[0].number, 5);
  EXPECT_EQ(pictures[1].number, 6);
  EXPECT_TRUE(pictures[0].whole);
  EXPECT_TRUE(pictures[1].whole);
  EXPECT_DOUBLE_EQ(pictures[0].seconds, 2.1);
}

// --- a far end that sends intra pictures only when asked ----------------------------------------

struct OnRequestCase {
  const char *name;
  videokit::VideoCodecType type;
};

void PrintTo(const OnRequestCase &c, std::ostream *out)
{
  *out << c.name;
}

class IntraOnRequest : public testing::TestWithParam<OnRequestCase> {};

// The far end: the kit's encoder with no intra schedule, an intra picture only for a request.
TEST_P(IntraOnRequest, PictureAppearsWithin1sAndAgainWithinHalfASecondAfterALostIntraPicture)
{
  const bool h263 = GetParam().type == videokit::VideoCodecType::H263;
  auto encoder = videokit::VideoEncoder::Create(GetParam().type);
  ASSERT_TRUE(encoder);
  encoder->SetSize(176, 144);
  encoder->SetQuality(6);
  encoder->SetIntraPeriod(0);

  TimedOutput *output = nullptr;
  std::unique_ptr<H323_VideoKitCodec> receiver;
  std::vector<SentRequest> *requests = nullptr;
  bool requested = false;
  std::mutex requestMutex;
  auto onRequest = [&](unsigned) {
    std::lock_guard<std::mutex> lock(requestMutex);
    requested = true;
  };
  if (h263) {
    auto codec = MakeReceiver<H323_H263Codec>(output, 176);
    codec->onRequest = onRequest;
    requests = &codec->requests;
    receiver = std::move(codec);
  } else {
    auto codec = MakeReceiver<H323_H261Codec>(output, 176);
    codec->onRequest = onRequest;
    requests = &codec->requests;
    receiver = std::move(codec);
  }

  // The pictures come every 40 ms on a clock the test drives.
  DrivenClock clock;
  receiver->SetClock(clock.Reading());
  output->clock = clock.Reading();
  const auto start = clock.now;
  WORD sequence = 7;
  RTP_DataFrame frame;
  std::vector<double> lostIntraAt;
  bool loseNextIntra = true;            // the first picture is lost
  for (unsigned n = 0; n < 125; ++n) {  // 5 s at 25 pictures a second
    clock.now = start + n * 40ms;
    PTestPicture::Draw(encoder->GetInputFrame(), 176, 144, n);
    bool intra;
    {
      std::lock_guard<std::mutex> lock(requestMutex);
      intra = requested;
      requested = false;
    }
    ASSERT_TRUE(encoder->EncodeFrame(intra));
    const bool isIntra = encoder->LastFrameWasIntra();
    const double now = std::chrono::duration<double>(clock.now - start).count();
    // At 3 s the first packet of a picture is lost, and the intra picture that answers the
    // receiver's request is lost as well.
    const bool loseFirstPacket = n == 75;
    if (loseFirstPacket)
      loseNextIntra = true;
    const bool lose = isIntra && loseNextIntra;
    if (lose) {
      loseNextIntra = false;
      lostIntraAt.push_back(now);
    }
    videokit::VideoPacket packet;
    for (bool first = true; encoder->GetNextPacket(packet); first = false) {
      frame.SetPayloadSize(static_cast<PINDEX>(packet.payload.size()));
      std::copy(packet.payload.begin(), packet.payload.end(), frame.GetPayloadPtr());
      frame.SetMarker(packet.marker);
      frame.SetSequenceNumber(sequence++);
      if (lose || (first && loseFirstPacket))
        continue;
      unsigned written = 0;
      EXPECT_TRUE(receiver->Write(frame.GetPayloadPtr(), static_cast<unsigned>(packet.payload.size()), frame, written));
    }
  }
  ASSERT_EQ(lostIntraAt.size(), 2u) << "the first picture and a later answer were lost";
  const std::vector<Scored> pictures = Score(*output, start);
  ASSERT_FALSE(pictures.empty());
  std::cout << GetParam().name << ": " << pictures.size() << " pictures, the first at " << pictures.front().seconds
            << " s, " << requests->size() << " requests" << std::endl;
  for (const Scored &s : pictures)
    EXPECT_TRUE(s.whole) << "at " << s.seconds << " s: number " << s.number;
  EXPECT_LE(pictures.front().seconds, 1.0);
  EXPECT_LE(LongestWithoutWhole(pictures, lostIntraAt[1], 5.0), 0.5);
  EXPECT_LE(BusiestSecond(*requests, start, 1.0), 4u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, IntraOnRequest,
                         testing::Values(OnRequestCase{"h261", videokit::VideoCodecType::H261},
                                         OnRequestCase{"h263", videokit::VideoCodecType::H263}),
                         [](const testing::TestParamInfo<OnRequestCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
