// The video timings a user sees, on the real clock: how long an H.263 receiver hides its first
// pictures, how soon a lost intra picture is made good, how soon the test picture stands in for
// a silent camera and the camera's pictures come back after it, and how long Close waits for a
// camera that never answers. Each is printed as the benchmark's time, beside the bound it is
// meant to keep ("bound_ms").
#include <engine/h261codec.h>
#include <engine/h263codec.h>
#include <engine/myvideoinput.h>
#include <engine/video_window.h>

#include <h323/rtp.h>
#include <ptlib/video.h>
#include <videokit/video_codec.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "played_cameras.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Keeps when each picture was shown.
class ShowTimes : public PVideoOutputDevice {
 public:
  ShowTimes() { colourFormat = "YUV420P"; }
  BOOL Open(const PString &, BOOL) override { return TRUE; }
  BOOL IsOpen() override { return TRUE; }
  BOOL Close() override { return TRUE; }
  PINDEX GetMaxFrameBytes() override { return 0; }
  BOOL SetFrameData(unsigned, unsigned, unsigned, unsigned, const BYTE *, BOOL) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(Clock::now());
    return TRUE;
  }
  // The first picture shown after `after`, if any.
  std::optional<Clock::time_point> FirstAfter(Clock::time_point after)
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Clock::time_point time : times)
      if (time > after)
        return time;
    return std::nullopt;
  }
  std::mutex mutex;
  std::vector<Clock::time_point> times;
};

// A receiving codec whose requests for a whole picture reach the far end's encoder.
template <class Codec>
class AskingReceiver : public Codec {
 public:
  using Codec::Codec;
  std::atomic<bool> asked{false};

 protected:
  void SendRefreshCommand(unsigned) override { asked = true; }
};

template <class Codec>
std::unique_ptr<AskingReceiver<Codec>> MakeReceiver(ShowTimes *&output)
{
  std::unique_ptr<AskingReceiver<Codec>> codec;
  if constexpr (std::is_same_v<Codec, H323_H263Codec>)
    codec = std::make_unique<AskingReceiver<Codec>>(H323Codec::Decoder, 0, 1, 0, 0, 0, 7040, 25);
  else
    codec = std::make_unique<AskingReceiver<Codec>>(H323Codec::Decoder, TRUE, 25);
  output = new ShowTimes;
  auto *channel = new PVideoChannel;
  channel->AttachVideoPlayer(output);
  codec->AttachChannel(channel);
  return codec;
}

// Encodes picture n (intra when asked) and writes its packets to the receiver, the first
// packet or all of them lost when told so.
void SendPicture(videokit::VideoEncoder &encoder, H323Codec &receiver, unsigned n, bool intra, bool loseFirst,
                 bool loseAll, WORD &sequence)
{
  PTestPicture::Draw(encoder.GetInputFrame(), 176, 144, n);
  encoder.EncodeFrame(intra);
  RTP_DataFrame frame;
  videokit::VideoPacket packet;
  for (bool first = true; encoder.GetNextPacket(packet); first = false) {
    frame.SetPayloadSize(static_cast<PINDEX>(packet.payload.size()));
    std::copy(packet.payload.begin(), packet.payload.end(), frame.GetPayloadPtr());
    frame.SetMarker(packet.marker);
    frame.SetSequenceNumber(sequence++);
    if (loseAll || (first && loseFirst))
      continue;
    unsigned written = 0;
    receiver.Write(frame.GetPayloadPtr(), static_cast<unsigned>(packet.payload.size()), frame, written);
  }
}

void SetSeconds(benchmark::State &state, Clock::duration took, std::chrono::milliseconds bound)
{
  state.SetIterationTime(std::chrono::duration<double>(took).count());
  state.counters["bound_ms"] = static_cast<double>(bound.count());
}

// From the H.263 receiver's making to its first picture shown, the far end sending
// state.range(0) pictures a second.
void BM_H263FirstPicturesHidden(benchmark::State &state)
{
  const auto period = std::chrono::microseconds(1000000 / state.range(0));
  for (auto _ : state) {
    auto encoder = videokit::VideoEncoder::Create(videokit::VideoCodecType::H263);
    encoder->SetSize(176, 144);
    ShowTimes *output = nullptr;
    const auto start = Clock::now();
    auto receiver = MakeReceiver<H323_H263Codec>(output);
    WORD sequence = 1;
    std::optional<Clock::time_point> shown;
    for (unsigned n = 0; !shown && n < 200; ++n) {
      std::this_thread::sleep_until(start + n * period);
      SendPicture(*encoder, *receiver, n, false, false, false, sequence);
      shown = output->FirstAfter(start);
    }
    SetSeconds(state, shown.value_or(Clock::now()) - start, H323_H263Codec::HIDDEN_AT_MOST);
  }
}
BENCHMARK(BM_H263FirstPicturesHidden)->Arg(2)->Arg(25)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A far end at 25 pictures a second that sends intra pictures only when asked: a packet is
// lost, and the intra picture that answers the request is lost too; the time from that lost
// intra picture to the next picture shown. state.range(0): 1 H.263, 0 H.261.
template <class Codec>
void LostIntraRecovered(benchmark::State &state, videokit::VideoCodecType type)
{
  for (auto _ : state) {
    auto encoder = videokit::VideoEncoder::Create(type);
    encoder->SetSize(176, 144);
    encoder->SetQuality(6);
    encoder->SetIntraPeriod(0);
    ShowTimes *output = nullptr;
    auto receiver = MakeReceiver<Codec>(output);
    WORD sequence = 1;
    const auto start = Clock::now();
    std::optional<Clock::time_point> lostAt, shown;
    bool loseNextIntra = false;
    for (unsigned n = 0; !shown && n < 500; ++n) {
      std::this_thread::sleep_until(start + n * 40ms);
      const bool intra = receiver->asked.exchange(false) || n == 0;
      const bool loseFirst = n == 75;  // 3 s in, past the first pictures
      loseNextIntra = loseNextIntra || loseFirst;
      const bool loseAll = intra && loseNextIntra && !loseFirst;
      if (loseAll) {
        loseNextIntra = false;
        lostAt = Clock::now();
      }
      SendPicture(*encoder, *receiver, n, intra, loseFirst, loseAll, sequence);
      if (lostAt)
        shown = output->FirstAfter(*lostAt);
    }
    SetSeconds(state, shown && lostAt ? *shown - *lostAt : Clock::now() - start, 500ms);
  }
}
void BM_LostIntraRecoveredH261(benchmark::State &state)
{
  LostIntraRecovered<H323_H261Codec>(state, videokit::VideoCodecType::H261);
}
void BM_LostIntraRecoveredH263(benchmark::State &state)
{
  LostIntraRecovered<H323_H263Codec>(state, videokit::VideoCodecType::H263);
}
BENCHMARK(BM_LostIntraRecoveredH261)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LostIntraRecoveredH263)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The local window's pictures: when the camera's last came before its pause, when the test
// picture's first came, and when the camera's first came after it.
class SourceTimes : public VideoSink {
 public:
  void Show() override {}
  void SetSize(const VideoSize &) override {}
  void Hide() override {}
  void Picture(VideoPicture picture) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (picture.source == VIDEO_TEST_PICTURE_SOURCE) {
      if (!standIn)
        standIn = Clock::now();
    } else if (!standIn)
      lastCamera = Clock::now();
    else if (!cameraAgain)
      cameraAgain = Clock::now();
  }
  std::mutex mutex;
  Clock::time_point lastCamera{};
  std::optional<Clock::time_point> standIn, cameraAgain;
};

// A 30-pictures-a-second camera read at 25 that pauses, and is resumed once the test picture
// stands in. `back`: the time from the camera's resuming to its first picture shown again
// (against the half second a user waits at most); otherwise the time from its last picture to
// the test picture's first.
void SilentCamera(benchmark::State &state, bool back)
{
  for (auto _ : state) {
    video_test::PlayedCamera play;
    play.path = "/dev/video7";
    play.framesPerSecond = 30;
    play.pauseAfter = 10;
    auto camera = std::make_shared<video_test::PlayedCameras>(std::vector<video_test::PlayedCamera>{play});
    SourceTimes preview;
    MyVideoInputDevice device(camera);
    device.SetPreviewSink(std::shared_ptr<VideoSink>(&preview, [](VideoSink *) {}));
    device.SetFrameRate(25);
    device.SetFrameSize(176, 144);
    if (!device.Open("/dev/video7", TRUE)) {
      state.SkipWithError("the played camera did not open");
      return;
    }
    std::vector<BYTE> picture(176 * 144 * 3 / 2);
    const auto deadline = Clock::now() + 60s;
    std::optional<Clock::time_point> resumed;
    for (;;) {
      device.GetFrameData(picture.data(), static_cast<PINDEX>(picture.size()));
      std::lock_guard<std::mutex> lock(preview.mutex);
      if (Clock::now() > deadline || (back ? preview.cameraAgain.has_value() : preview.standIn.has_value()))
        break;
      if (back && preview.standIn && !resumed) {
        camera->Resume(0);
        resumed = Clock::now();
      }
    }
    if (!resumed)
      camera->Resume(0);
    device.Close();
    device.SetPreviewSink(nullptr);
    std::lock_guard<std::mutex> lock(preview.mutex);
    if (back)
      SetSeconds(state, preview.cameraAgain.value_or(deadline) - resumed.value_or(deadline), 500ms);
    else
      SetSeconds(state, preview.standIn.value_or(deadline) - preview.lastCamera, MyVideoInputDevice::CameraSilence);
  }
}
void BM_StandInForASilentCamera(benchmark::State &state)
{
  SilentCamera(state, false);
}
void BM_CameraBackAfterItsPause(benchmark::State &state)
{
  SilentCamera(state, true);
}
BENCHMARK(BM_StandInForASilentCamera)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraBackAfterItsPause)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Close against a camera whose driver never answers (until after Close): how long Close waits
// before it lets the capture thread go.
void BM_CloseWithAHungCamera(benchmark::State &state)
{
  for (auto _ : state) {
    video_test::PlayedCamera play;
    play.path = "/dev/video7";
    play.hangs = true;
    auto camera = std::make_shared<video_test::PlayedCameras>(std::vector<video_test::PlayedCamera>{play});
    Clock::duration took{};
    {
      MyVideoInputDevice device(camera);
      if (!device.Open("/dev/video7", TRUE)) {
        state.SkipWithError("the played camera did not open");
        return;
      }
      while (!camera->Hanging(0))
        std::this_thread::sleep_for(1ms);
      const auto start = Clock::now();
      device.Close();
      took = Clock::now() - start;
    }
    camera->EndHang(0);
    while (camera->AnyOpen())
      std::this_thread::sleep_for(1ms);
    SetSeconds(state, took, MyVideoInputDevice::CloseTimeout);
  }
}
BENCHMARK(BM_CloseWithAHungCamera)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
