// The video devices of a call: played cameras through the capture device, the fall-back to the
// test picture, Close during a stalled camera, the posting video window, and the codecs' packets,
// pacing and robustness.
#include <engine/h261codec.h>
#include <engine/h263codec.h>
#include <engine/myvideoinput.h>
#include <engine/video_window.h>

#include <h323/rtp.h>
#include <videokit/video_codec.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "eventually.h"
#include "played_cameras.h"
#include "recording_phone_events.h"
#include "recording_video_sink.h"
#include "test_video.h"

#include <linux/videodev2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using video_test::PlayedCamera;
using video_test::PlayedCameras;
using Clock = std::chrono::steady_clock;
using test_support::Eventually;
using test_support::kPatience;

// Whether the thread `tid` of this process is asleep in a futex wait on a word inside `object`
// (bytes long): a condition variable or mutex that is a member of it. Read from the kernel's
// view of the thread (/proc), so it holds only once the thread really blocks there.
bool BlockedIn(pid_t tid, const void *object, size_t bytes)
{
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream statFile(task + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const size_t name = stat.rfind(')');
  if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] != 'S')
    return false;
  std::ifstream syscallFile(task + "/syscall");
  long number = -1;
  std::string word;
  if (!(syscallFile >> number >> word) || number != SYS_futex)
    return false;
  const auto address = static_cast<uintptr_t>(std::stoull(word, nullptr, 16));
  const auto first = reinterpret_cast<uintptr_t>(object);
  return address >= first && address < first + bytes;
}
// --- played cameras ---------------------------------------------------------------------------

// The one camera "/dev/video7", 30 pictures a second: the formats offered and a fixed size.
PlayedCamera CameraPlay(bool yuyv = true, bool mjpg = false, unsigned fixedWidth = 0, unsigned fixedHeight = 0)
{
  PlayedCamera play;
  play.path = "/dev/video7";
  play.framesPerSecond = 30;
  play.yuyv = yuyv;
  play.mjpg = mjpg;
  play.fixedWidth = fixedWidth;
  play.fixedHeight = fixedHeight;
  return play;
}

std::shared_ptr<PlayedCameras> Camera(const PlayedCamera &play)
{
  return std::make_shared<PlayedCameras>(std::vector<PlayedCamera>{play});
}

struct CameraCase {
  const char *name;
  PlayedCamera play;
  const char *source;  // what the device reports it captures
  double minPsnr;      // of each picture against the test picture of its number
  bool colour = true;  // false: the chroma is flat (a grey camera), only luminance compared
};

void PrintTo(const CameraCase &c, std::ostream *out)
{
  *out << c.name;
}

// A camera that offers only this format, at a fixed size when given.
PlayedCamera FormatPlay(uint32_t fourcc, unsigned fixedWidth = 0, unsigned fixedHeight = 0)
{
  PlayedCamera play = CameraPlay(false, false, fixedWidth, fixedHeight);
  play.formats = {fourcc};
  return play;
}

// The capture device with its waits as long as it takes, so a slow machine only makes a test
// longer: Open waits for the camera to open and Close for the capture thread to end, at most a
// generous while; a reader's wait for a picture lasts until a picture comes or Close ends it (an
// hour otherwise). The test knows when a reader has begun a wait (FrameWait is asked with the
// frame store locked, right before the wait, so a Close that follows comes while the reader
// waits).
class PatientDevice : public MyVideoInputDevice {
 public:
  explicit PatientDevice(std::shared_ptr<videocapture::V4l2Io> io) : MyVideoInputDevice(std::move(io))
  {
    SetOpenTimeout(kPatience);
    SetCloseTimeout(kPatience);
  }
  std::chrono::milliseconds FrameWait() const override
  {
    ++waits;
    return std::chrono::hours(1);
  }
  mutable std::atomic<unsigned> waits{0};
};

class PlayedCameraTest : public testing::TestWithParam<CameraCase> {};

TEST_P(PlayedCameraTest, DeliversCifYuv420pWithThePictureNumbered)
{
  auto camera = Camera(GetParam().play);
  PatientDevice device(camera);
  EXPECT_EQ(device.GetDeviceNames().GetSize(), 1);
  ASSERT_TRUE(device.SetFrameRate(25));
  ASSERT_TRUE(device.Open("/dev/video7", FALSE));
  ASSERT_TRUE(device.SetColourFormatConverter("YUV420P"));
  ASSERT_TRUE(device.SetFrameSize(352, 288));
  ASSERT_TRUE(device.Start());
  EXPECT_EQ(device.GetSourceDescription(), GetParam().source);

  std::vector<BYTE> picture(352 * 288 * 3 / 2), original(picture.size());
  int numbered = 0;
  for (int i = 0; i < 5; ++i) {
    PINDEX bytes = 0;
    ASSERT_TRUE(device.GetFrameData(picture.data(), static_cast<PINDEX>(picture.size()), &bytes));
    EXPECT_EQ(bytes, static_cast<PINDEX>(picture.size()));
    const int number = PTestPicture::ReadFrameNumber(picture.data(), 352, 288);
    if (number < 0)
      continue;
    ++numbered;
    // The whole picture, colours included, is the camera's test picture of that number.
    PTestPicture::Draw(original.data(), 352, 288, static_cast<unsigned>(number));
    const unsigned rows = GetParam().colour ? 288 * 3 / 2 : 288;
    EXPECT_GE(test_video::PsnrY(picture.data(), original.data(), 352, rows), GetParam().minPsnr)
        << "picture " << number;
  }
  EXPECT_EQ(numbered, 5) << "the camera's picture, scaled to CIF, keeps its number";
  // A buffer of the wrong size gets nothing.
  EXPECT_FALSE(device.GetFrameData(picture.data(), static_cast<PINDEX>(picture.size()) - 1));
  EXPECT_TRUE(device.Close());
  EXPECT_FALSE(camera->IsOpen(0)) << "the camera is released by Close";
  EXPECT_FALSE(device.Close());
}

// The same camera in a QCIF call: its pictures scaled to 176 x 144, numbered.
TEST_P(PlayedCameraTest, DeliversQcifYuv420pWithThePictureNumbered)
{
  auto camera = Camera(GetParam().play);
  PatientDevice device(camera);
  ASSERT_TRUE(device.SetFrameRate(25));
  ASSERT_TRUE(device.Open("/dev/video7", FALSE));
  ASSERT_TRUE(device.SetColourFormatConverter("YUV420P"));
  ASSERT_TRUE(device.SetFrameSize(176, 144));
  ASSERT_TRUE(device.Start());
  std::vector<BYTE> picture(176 * 144 * 3 / 2);
  int numbered = 0;
  for (int i = 0; i < 3; ++i) {
    PINDEX bytes = 0;
    ASSERT_TRUE(device.GetFrameData(picture.data(), static_cast<PINDEX>(picture.size()), &bytes));
    EXPECT_EQ(bytes, static_cast<PINDEX>(picture.size()));
    numbered += PTestPicture::ReadFrameNumber(picture.data(), 176, 144) >= 0 ? 1 : 0;
  }
  EXPECT_EQ(numbered, 3);
  EXPECT_TRUE(device.Close());
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, PlayedCameraTest,
    testing::Values(CameraCase{"yuyv_only", CameraPlay(true, false), "YUYV 352x288", 30},
                    CameraCase{"mjpg_only", CameraPlay(false, true), "MJPG 352x288", 25},
                    CameraCase{"vga_only", CameraPlay(true, false, 640, 480), "YUYV 640x480", 20},
                    CameraCase{"vga_mjpg", CameraPlay(false, true, 640, 480), "MJPG 640x480", 20},
                    CameraCase{"yu12", FormatPlay(V4L2_PIX_FMT_YUV420), "YU12 352x288", 30},
                    CameraCase{"nv12", FormatPlay(V4L2_PIX_FMT_NV12), "NV12 352x288", 30},
                    CameraCase{"uyvy", FormatPlay(V4L2_PIX_FMT_UYVY), "UYVY 352x288", 30},
                    CameraCase{"rgb24", FormatPlay(V4L2_PIX_FMT_RGB24), "RGB3 352x288", 30},
                    CameraCase{"bgr24", FormatPlay(V4L2_PIX_FMT_BGR24), "BGR3 352x288", 30},
                    CameraCase{"grey", FormatPlay(V4L2_PIX_FMT_GREY), "GREY 352x288", 30, false},
                    CameraCase{"nv12_720p", FormatPlay(V4L2_PIX_FMT_NV12, 1280, 720), "NV12 1280x720", 15},
                    CameraCase{"rgb24_odd", FormatPlay(V4L2_PIX_FMT_RGB24, 351, 287), "RGB3 351x287", 20},
                    CameraCase{"grey_odd", FormatPlay(V4L2_PIX_FMT_GREY, 175, 143), "GREY 175x143", 15, false}),
    [](const testing::TestParamInfo<CameraCase> &info) { return std::string(info.param.name); });

// The test picture stands in for a busy camera, and the local window shows what is sent, named
// as the test picture.
TEST(PlayedCamera, BusyCameraFallsBackToTheTestPicture)
{
  PlayedCamera play = CameraPlay();
  play.busy = true;
  RecordingVideoSink local;
  std::unique_ptr<PVideoInputDevice> device(
      OpenVideoInputDevice("", 176, 144, 25, Unowned(local), Camera(play), kPatience));
  ASSERT_NE(device, nullptr);
  EXPECT_NE(dynamic_cast<PFakeVideoInputDevice *>(device.get()), nullptr);
  EXPECT_EQ(device->GetFrameWidth(), 176u);
  device->Start();
  std::vector<BYTE> picture(176 * 144 * 3 / 2);
  ASSERT_TRUE(device->GetFrameData(picture.data(), static_cast<PINDEX>(picture.size())));
  EXPECT_EQ(PTestPicture::ReadFrameNumber(picture.data(), 176, 144), 0);
  const std::vector<VideoPicture> shown = local.Pictures();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].source, VIDEO_TEST_PICTURE_SOURCE);
  EXPECT_EQ(shown[0].yuv, picture) << "the window shows the picture sent";
}

TEST(PlayedCamera, AWorkingCameraIsTakenFirst)
{
  std::unique_ptr<PVideoInputDevice> device(
      OpenVideoInputDevice("", 176, 144, 25, nullptr, Camera(CameraPlay()), kPatience));
  EXPECT_NE(dynamic_cast<MyVideoInputDevice *>(device.get()), nullptr);
  EXPECT_EQ(device->GetDeviceName(), "/dev/video7");
}

// Close ends a reader's wait for a stalled camera, and stops the capture thread, which lets the
// camera go before Close returns. (How long Close takes is measured by bench_video_timings.)
TEST(PlayedCamera, CloseDuringAStalledCameraEndsTheReadersWait)
{
  PlayedCamera play = CameraPlay();
  play.stalled = true;
  auto camera = Camera(play);
  PatientDevice device(camera);
  ASSERT_TRUE(device.Open("/dev/video7", TRUE));
  std::vector<BYTE> picture(352 * 288 * 3 / 2);
  auto reader = std::async(std::launch::async,
                           [&] { return device.GetFrameData(picture.data(), static_cast<PINDEX>(picture.size())); });
  ASSERT_TRUE(Eventually([&] { return device.waits > 0; })) << "the reader waits for a picture";
  EXPECT_TRUE(device.Close());
  EXPECT_FALSE(camera->IsOpen(0)) << "the capture thread ended and let the camera go";
  ASSERT_EQ(reader.wait_for(kPatience), std::future_status::ready) << "Close ended the reader's wait";
  EXPECT_FALSE(reader.get());
  EXPECT_EQ(camera->Delivered(0), 0u);
}

TEST(PlayedCamera, PicturesGoToReadersAtTheFrameRateAndToThePreview)
{
  RecordingVideoSink preview;
  PatientDevice device(Camera(CameraPlay()));
  device.SetPreviewSink(Unowned(preview));
  ASSERT_TRUE(device.SetFrameRate(5));
  ASSERT_TRUE(device.Open("/dev/video7", FALSE));
  ASSERT_TRUE(device.SetFrameSize(176, 144));
  std::vector<BYTE> picture(176 * 144 * 3 / 2);
  // Every picture handed out is captured after Start, so after `start`.
  const auto start = Clock::now();
  ASSERT_TRUE(device.Start());
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(device.GetFrameData(picture.data(), static_cast<PINDEX>(picture.size())));
  // Four pictures at 5 a second from a 30-a-second camera: three periods (less a little for
  // the camera's jitter) lie between the first and the last.
  EXPECT_GE(Clock::now() - start, 500ms);
  ASSERT_TRUE(preview.WaitForCount(1, kPatience));
  EXPECT_EQ(preview.Calls()[0], RecordingVideoSink::PICTURE);
  device.Close();
}

// A camera that pauses mid-stream, until the test lets it go on: the test picture stands in
// for it (the reader gets its pictures; the description and the live source say so), the
// camera's own pictures come back, and the local window's pictures name their source as it
// changes: the camera, the test picture, the camera. (How soon the test picture stands in is
// measured by bench_video_timings.)
TEST(PlayedCamera, APausingCameraIsStoodInForAndComesBack)
{
  PlayedCamera play = CameraPlay();
  play.pauseAfter = 10;
  auto camera = Camera(play);
  // The sources of the pictures shown, each change once.
  class SourceSink : public VideoSink {
   public:
    void Show() override {}
    void SetSize(const VideoSize &) override {}
    void Picture(VideoPicture picture) override
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (sources.empty() || sources.back() != picture.source)
        sources.push_back(picture.source);
    }
    void Hide() override {}
    std::mutex mutex;
    std::vector<std::string> sources;
  } preview;
  PatientDevice device(camera);
  device.SetPreviewSink(Unowned(preview));
  ASSERT_TRUE(device.SetFrameRate(25));
  ASSERT_TRUE(device.Open("/dev/video7", FALSE));
  ASSERT_TRUE(device.SetFrameSize(176, 144));
  ASSERT_TRUE(device.Start());
  std::vector<BYTE> picture(176 * 144 * 3 / 2);
  // Reads pictures until `done` holds, at most a generous while; a read that finds none within
  // its frame wait only goes round again. `done` learns whether the read gave a stand-in
  // picture: the test picture was the live source before the read and still is after it.
  auto readUntil = [&](const std::function<bool(bool standIn)> &done) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      const bool before = device.GetLiveSource() == VIDEO_TEST_PICTURE_SOURCE;
      const bool read = device.GetFrameData(picture.data(), static_cast<PINDEX>(picture.size()));
      if (done(read && before && device.GetLiveSource() == VIDEO_TEST_PICTURE_SOURCE))
        return true;
    }
    return false;
  };
  unsigned standInReads = 0;
  ASSERT_TRUE(readUntil([&](bool standIn) {
    standInReads += standIn ? 1 : 0;
    return standInReads >= 3;
  })) << "the reader gets the test picture while the camera is silent";
  EXPECT_TRUE(camera->Paused(0));
  EXPECT_NE(device.GetSourceDescription().Find("test picture"), P_MAX_INDEX) << device.GetSourceDescription();

  camera->Resume(0);
  EXPECT_TRUE(readUntil([&](bool) {
    return device.GetSourceDescription() == "YUYV 176x144" && device.GetLiveSource() == "/dev/video7";
  })) << "the camera's pictures come back: "
      << device.GetSourceDescription() << ", " << device.GetLiveSource();
  {
    std::lock_guard<std::mutex> lock(preview.mutex);
    EXPECT_EQ(preview.sources, (std::vector<std::string>{"/dev/video7", VIDEO_TEST_PICTURE_SOURCE, "/dev/video7"}));
  }
  EXPECT_GT(camera->Delivered(0), 0u);
  EXPECT_TRUE(device.Close());
  EXPECT_FALSE(camera->IsOpen(0));
}

// A camera whose driver hangs in a wait: Close gives up on the capture thread once its bound
// has passed, and the thread, let go, releases the camera when the driver answers. The bound is
// the test's own, short one; the hang lasts until the test ends it, so Close can only return by
// giving up. (Close against the real bound is measured by bench_video_timings.)
TEST(PlayedCamera, CloseIsBoundedWhenTheDriverHangs)
{
  PlayedCamera play = CameraPlay();
  play.hangs = true;
  auto camera = Camera(play);
  {
    PatientDevice device(camera);
    constexpr auto kBound = 50ms;
    device.SetCloseTimeout(kBound);
    ASSERT_TRUE(device.Open("/dev/video7", TRUE));
    ASSERT_TRUE(Eventually([&] { return camera->Hanging(0); })) << "the capture thread waits in the driver";
    const auto start = Clock::now();
    EXPECT_TRUE(device.Close());
    EXPECT_GE(Clock::now() - start, kBound) << "Close waited for the thread as long as its bound";
    EXPECT_TRUE(camera->Hanging(0)) << "and returned with the thread still stuck";
    EXPECT_TRUE(camera->IsOpen(0));
    EXPECT_FALSE(device.IsOpen());
  }
  camera->EndHang(0);
  EXPECT_TRUE(Eventually([&] { return !camera->AnyOpen(); })) << "the thread ended by itself and closed the camera";
}

// Cameras listed from a folder other than /dev (the preview's camera folder) open too.
TEST(PlayedCamera, ACameraOutsideDevOpens)
{
  PlayedCamera play = CameraPlay();
  play.path = "/tmp/orvane-cameras/video3";
  auto camera = Camera(play);
  PatientDevice device(camera);
  ASSERT_EQ(device.GetDeviceNames().GetSize(), 1);
  EXPECT_EQ(device.GetDeviceNames()[0], "/tmp/orvane-cameras/video3");
  ASSERT_TRUE(device.Open("/tmp/orvane-cameras/video3", TRUE));
  std::vector<BYTE> picture(352 * 288 * 3 / 2);
  EXPECT_TRUE(device.GetFrameData(picture.data(), static_cast<PINDEX>(picture.size())));
  EXPECT_TRUE(device.Close());
}

TEST(PlayedCamera, ANameThatIsNoCameraFailsToOpen)
{
  MyVideoInputDevice device(Camera(CameraPlay()));
  EXPECT_FALSE(device.Open("/dev/video9", FALSE));
  EXPECT_FALSE(device.IsOpen());
  EXPECT_FALSE(device.Open("Frame test N.0 - Moving line", FALSE));
}

// --- the video window's player -----------------------------------------------------------------

using Sink = RecordingVideoSink;

TEST(VideoOutputWindowTest, OnlyTheFirstSizeOpensTheWindow)
{
  Sink sink;
  {
    VideoOutputWindow remote(Unowned(sink), FALSE);
    EXPECT_TRUE(remote.SetFrameSize(176, 144));
    EXPECT_TRUE(remote.SetFrameSize(352, 288));
  }
  EXPECT_EQ(sink.Sizes(), (std::vector<VideoSize>{{176, 144, true}, {352, 288, false}}))
      << "a change of size keeps the window's place";
}

TEST(VideoOutputWindowTest, ShowsSizesHandsOverWholePicturesAndHides)
{
  Sink sink;
  {
    VideoOutputWindow remote(Unowned(sink), FALSE);
    EXPECT_EQ(remote.GetColourFormat(), "YUV420P");
    EXPECT_FALSE(remote.SetFrameSize(353, 288));
    EXPECT_FALSE(remote.SetFrameSize(352, 289));
    EXPECT_TRUE(remote.SetFrameSize(352, 288));
    EXPECT_TRUE(remote.SetFrameSize(352, 288));  // the same size: not placed again
    std::vector<BYTE> yuv(352 * 288 * 3 / 2, 7);
    EXPECT_TRUE(remote.SetFrameData(0, 0, 352, 288, yuv.data(), FALSE));  // not the end
    EXPECT_TRUE(remote.SetFrameData(0, 1, 352, 288, yuv.data(), TRUE));   // not whole
    EXPECT_TRUE(remote.SetFrameData(0, 0, 176, 144, yuv.data(), TRUE));   // another size
    EXPECT_EQ(sink.Calls().size(), 2u);
    EXPECT_TRUE(remote.SetFrameData(0, 0, 352, 288, yuv.data(), TRUE));
  }
  EXPECT_EQ(sink.Calls(), (std::vector<Sink::Call>{Sink::SHOW, Sink::SIZE, Sink::PICTURE, Sink::HIDE}));
  const auto pictures = sink.Pictures();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].width, 352u);
  EXPECT_EQ(pictures[0].height, 288u);
  EXPECT_EQ(pictures[0].yuv, std::vector<BYTE>(352 * 288 * 3 / 2, 7));
  // The engine tells the size the window opens with; where it goes is the window owner's.
  EXPECT_EQ(sink.Sizes(), (std::vector<VideoSize>{{352, 288, true}}));
}

TEST(VideoOutputWindowTest, WithoutASinkNothingIsShown)
{
  VideoOutputWindow remote(nullptr, FALSE);
  EXPECT_FALSE(remote.SetFrameSize(176, 144));
  std::vector<BYTE> yuv(176 * 144 * 3 / 2);
  EXPECT_FALSE(remote.SetFrameData(0, 0, 176, 144, yuv.data(), TRUE));
}

// The hand-over a window's sink keeps: one picture waits at most, the newest, and only the first
// of a run asks the window to take it.
TEST(VideoPictureSlotTest, TheNewestPictureWins)
{
  VideoPictureSlot slot;
  EXPECT_FALSE(slot.TakePicture().has_value());
  for (BYTE n = 1; n <= 20; ++n) {
    VideoPicture picture;
    picture.width = 2;
    picture.height = 2;
    picture.yuv.assign(VideoPicture::Bytes(2, 2), n);
    EXPECT_EQ(slot.Put(std::move(picture)), n == 1) << int(n);
  }
  const auto taken = slot.TakePicture();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->yuv[0], 20);
  EXPECT_FALSE(slot.TakePicture().has_value());
  EXPECT_TRUE(slot.Put(VideoPicture{})) << "emptied, the next picture asks again";
  slot.Clear();
  EXPECT_FALSE(slot.TakePicture().has_value());
}

// --- the codecs --------------------------------------------------------------------------------

// A video channel reading the test picture and writing into a recording output.
class KeepingOutput : public PVideoOutputDevice {
 public:
  KeepingOutput() { colourFormat = "YUV420P"; }
  BOOL Open(const PString &, BOOL) override { return TRUE; }
  BOOL IsOpen() override { return TRUE; }
  BOOL Close() override { return TRUE; }
  PINDEX GetMaxFrameBytes() override { return 0; }
  BOOL SetFrameData(unsigned, unsigned, unsigned w, unsigned h, const BYTE *data, BOOL) override
  {
    pictures.emplace_back(data, data + w * h * 3 / 2);
    return TRUE;
  }
  std::vector<std::vector<BYTE>> pictures;
};

// A video channel showing its pictures at width x height on `output` (the channel's own).
PVideoChannel *KeepingChannel(KeepingOutput *output, unsigned width, unsigned height)
{
  auto *channel = new PVideoChannel;
  channel->AttachVideoPlayer(output);
  output->SetFrameSize(width, height);
  return channel;
}

PVideoChannel *TestPictureChannel(unsigned width, unsigned height, unsigned rate = 100)
{
  auto *device = new PFakeVideoInputDevice;
  device->Open(PFakeVideoInputDevice::DeviceName, TRUE);
  device->SetFrameSize(width, height);
  device->SetFrameRate(rate);
  auto *channel = new PVideoChannel;
  channel->AttachVideoReader(device);
  return channel;
}

struct SentPacket {
  std::vector<BYTE> payload;
  bool marker;
  unsigned step;  // the timestamp steps taken since the packet before (as the RTP sender adds)
};

// Reads the packets of `pictures` pictures.
std::vector<SentPacket> ReadPictures(H323VideoCodec &codec, unsigned pictures)
{
  std::vector<SentPacket> packets;
  RTP_DataFrame frame;
  unsigned markers = 0, step = 0;
  while (markers < pictures && packets.size() < 2000) {
    frame.SetMarker(FALSE);
    unsigned length = RTP_DataFrame::MaxPayloadSize;
    EXPECT_TRUE(codec.Read(frame.GetPayloadPtr(), length, frame));
    if (length == 0) {
      step += codec.GetFrameRate();
      continue;
    }
    packets.push_back(
        {std::vector<BYTE>(frame.GetPayloadPtr(), frame.GetPayloadPtr() + length), frame.GetMarker() != 0, step});
    step = codec.GetFrameRate();
    markers += frame.GetMarker() ? 1 : 0;
  }
  return packets;
}

// An H.261 or H.263 codec (or a class derived from one, made as the codec is).
template <class Codec>
std::unique_ptr<Codec> MakeCodec(H323Codec::Direction direction)
{
  if constexpr (std::is_base_of_v<H323_H261Codec, Codec>)
    return std::make_unique<Codec>(direction, FALSE, 25);
  else
    return std::make_unique<Codec>(direction, 0, 0, 1, 0, 0, 7040, 25);
}

// A sending codec whose pacing waits the test can find: the rate control's place in memory.
template <class Codec>
class PacedCodec : public Codec {
 public:
  using Codec::Codec;
  const void *RateControl() const { return &this->rateControl; }
  static constexpr size_t kRateControlBytes = sizeof(VideoRateControl);
};

template <class Codec>
class VideoCodecTest : public testing::Test {};
using Codecs = testing::Types<H323_H261Codec, H323_H263Codec>;
TYPED_TEST_SUITE(VideoCodecTest, Codecs);

TYPED_TEST(VideoCodecTest, PacketsOfAPictureShareItsTimestampAndTheLastCarriesTheMarker)
{
  auto encoder = MakeCodec<TypeParam>(H323Codec::Encoder);
  encoder->SetTxQualityLevel(2);  // large pictures: several packets each
  ASSERT_TRUE(encoder->AttachChannel(TestPictureChannel(352, 288)));
  const auto packets = ReadPictures(*encoder, 6);
  ASSERT_FALSE(packets.empty());
  size_t multiPacketPictures = 0, run = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    const SentPacket &p = packets[i];
    EXPECT_LE(p.payload.size(), VIDEO_MAX_PAYLOAD);
    // A picture's first packet steps the timestamp by the time since the last picture was
    // captured (at least one tick); the others share it.
    const bool first = i > 0 && packets[i - 1].marker;
    if (first)
      EXPECT_GE(p.step, 1u) << "packet " << i;
    else
      EXPECT_EQ(p.step, 0u) << "packet " << i;
    ++run;
    if (p.marker) {
      multiPacketPictures += run > 1 ? 1 : 0;
      run = 0;
    }
  }
  EXPECT_GT(multiPacketPictures, 0u);

  // The far end decodes them into pictures of the size (I420, as decoded).
  auto decoder = MakeCodec<TypeParam>(H323Codec::Decoder);
  auto *output = new KeepingOutput;
  ASSERT_TRUE(decoder->AttachChannel(KeepingChannel(output, 352, 288)));
  RTP_DataFrame frame;
  WORD sequence = 2;
  for (const SentPacket &p : packets) {
    frame.SetSequenceNumber(sequence++);
    frame.SetMarker(p.marker);
    unsigned written = 0;
    EXPECT_TRUE(decoder->Write(p.payload.data(), static_cast<unsigned>(p.payload.size()), frame, written));
    EXPECT_EQ(written, p.payload.size());
  }
  // H.263 hides the first 17 pictures; H.261 shows them all.
  if (std::is_same_v<TypeParam, H323_H261Codec>)
    EXPECT_EQ(output->pictures.size(), 6u);
  else
    EXPECT_TRUE(output->pictures.empty());
}

// The control thread changes the quality and the background fill while the media thread
// encodes (each under the codec lock: TSan sees no race); the stream goes on, and the fill level
// is kept clamped to 1..99.
TYPED_TEST(VideoCodecTest, QualityAndBackgroundFillChangeDuringACall)
{
  auto encoder = MakeCodec<TypeParam>(H323Codec::Encoder);
  encoder->SetTxQualityLevel(8);
  ASSERT_TRUE(encoder->AttachChannel(TestPictureChannel(176, 144)));
  std::atomic<bool> done{false};
  std::thread control([&] {
    for (int i = 0; !done; ++i) {
      encoder->SetTxQualityLevel(2 + i % 20);
      encoder->SetBackgroundFill(i % 120 - 10);
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto packets = ReadPictures(*encoder, 20);
  done = true;
  control.join();
  EXPECT_EQ(std::count_if(packets.begin(), packets.end(), [](const SentPacket &p) { return p.marker; }), 20);

  for (auto [asked, kept] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{50, 50}, std::pair{150, 99}}) {
    encoder->SetBackgroundFill(asked);
    EXPECT_EQ(encoder->GetBackgroundFill(), kept) << asked;
  }
}

// Close ends a pacing wait: at 1 kbit/s each packet makes the next one due seconds later, the
// reader is seen asleep in the wait, and Close makes its read fail.
TYPED_TEST(VideoCodecTest, CloseEndsAPacingWaitAt56K)
{
  auto encoder = MakeCodec<PacedCodec<TypeParam>>(H323Codec::Encoder);
  encoder->SetTxQualityLevel(2);
  encoder->SetMaxBitRate(1000);
  encoder->SetVideoMode(H323VideoCodec::AdaptivePacketDelay);
  ASSERT_TRUE(encoder->AttachChannel(TestPictureChannel(352, 288)));
  std::atomic<pid_t> readerThread{0};
  std::atomic<unsigned> packets{0};
  RTP_DataFrame frame;
  // Reads until a read fails; the first ones grab and send a picture without waiting.
  auto reader = std::async(std::launch::async, [&] {
    readerThread = static_cast<pid_t>(::syscall(SYS_gettid));
    for (;;) {
      unsigned length = RTP_DataFrame::MaxPayloadSize;
      if (!encoder->Read(frame.GetPayloadPtr(), length, frame))
        return;
      packets += length > 0 ? 1 : 0;
    }
  });
  ASSERT_TRUE(Eventually([&] {
    return packets > 0 && BlockedIn(readerThread, encoder->RateControl(), PacedCodec<TypeParam>::kRateControlBytes);
  })) << "the reader waits for its next packet to be due";
  encoder->Close();
  EXPECT_EQ(reader.wait_for(kPatience), std::future_status::ready) << "Close ended the wait";
}

// A camera that pauses mid-call, until the test lets it go on: the sending codec's stream goes
// on through the pause with the test picture standing in (no read ends it), the far end
// decodes every picture, and the camera's pictures come back. (How soon the test picture
// stands in is measured by bench_video_timings.)
TEST(CameraPauseInACall, TheStreamGoesOnAndTheCameraComesBack)
{
  PlayedCamera play = CameraPlay();
  play.pauseAfter = 10;
  auto camera = Camera(play);
  auto *device = new PatientDevice(camera);
  ASSERT_TRUE(device->SetFrameRate(25));
  ASSERT_TRUE(device->Open("/dev/video7", FALSE));
  ASSERT_TRUE(device->SetFrameSize(176, 144));
  ASSERT_TRUE(device->Start());
  auto *channel = new PVideoChannel;
  channel->AttachVideoReader(device);
  H323_H261Codec encoder(H323Codec::Encoder, TRUE, 25);
  encoder.SetTxQualityLevel(12);
  ASSERT_TRUE(encoder.AttachChannel(channel));

  auto decoder = MakeCodec<H323_H261Codec>(H323Codec::Decoder);
  auto *output = new KeepingOutput;
  ASSERT_TRUE(decoder->AttachChannel(KeepingChannel(output, 176, 144)));

  RTP_DataFrame frame;
  WORD sequence = 1;
  unsigned pictures = 0;
  // Sends packets to the far end until `done` holds after a picture, at most a generous while;
  // `done` learns whether the picture went out while the test picture stood in.
  auto sendUntil = [&](const std::function<bool(bool standIn)> &done) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      frame.SetMarker(FALSE);
      unsigned length = RTP_DataFrame::MaxPayloadSize;
      if (!encoder.Read(frame.GetPayloadPtr(), length, frame)) {
        ADD_FAILURE() << "the stream ended";
        return false;
      }
      if (length == 0)
        continue;
      frame.SetSequenceNumber(sequence++);
      unsigned written = 0;
      EXPECT_TRUE(decoder->Write(frame.GetPayloadPtr(), length, frame, written));
      if (!frame.GetMarker())
        continue;
      ++pictures;
      if (done(device->GetLiveSource() == VIDEO_TEST_PICTURE_SOURCE))
        return true;
    }
    return false;
  };
  unsigned standIn = 0;
  ASSERT_TRUE(sendUntil([&](bool testPicture) { return (standIn += testPicture ? 1 : 0) >= 5; }))
      << "pictures go out while the camera is silent";
  EXPECT_TRUE(camera->Paused(0));

  camera->Resume(0);
  unsigned cameraAgain = 0;
  ASSERT_TRUE(sendUntil([&](bool testPicture) {
    cameraAgain = testPicture ? 0 : cameraAgain + 1;
    return cameraAgain >= 5;
  })) << "the camera's pictures go out again";
  EXPECT_EQ(output->pictures.size(), pictures) << "the far end decoded every picture";
  EXPECT_GE(camera->Delivered(0), 5u) << "the camera's pictures came back";
  EXPECT_EQ(device->GetSourceDescription(), "YUYV 176x144");
  EXPECT_EQ(device->GetLiveSource(), "/dev/video7");
}

TEST(VideoRateControlTest, DelayOfAPacket)
{
  // 1000 bytes at 64 kbit/s: 125 ms; below 1 kbit/s a bit takes a millisecond.
  EXPECT_EQ(VideoRateControl::PacketDelayMs(1000, 64000, VideoRateControl::FloatingPoint), 125u);
  EXPECT_EQ(VideoRateControl::PacketDelayMs(1000, 64000, VideoRateControl::WholeKilobits), 125u);
  EXPECT_EQ(VideoRateControl::PacketDelayMs(100, 999, VideoRateControl::FloatingPoint), 800u);
  EXPECT_EQ(VideoRateControl::PacketDelayMs(100, 999, VideoRateControl::WholeKilobits), 800u);
  EXPECT_EQ(VideoRateControl::PacketDelayMs(1400, 704000, VideoRateControl::WholeKilobits), 15u);
}

TEST(H263CodecTest, TheFirstPictureIsFlatAndAGarbledPacketDoesNotEndReception)
{
  auto encoder = MakeCodec<H323_H263Codec>(H323Codec::Encoder);
  encoder->SetTxQualityLevel(4);
  ASSERT_TRUE(encoder->AttachChannel(TestPictureChannel(176, 144)));
  const auto packets = ReadPictures(*encoder, 24);

  // The first picture, decoded on its own, is flat.
  auto kit = videokit::VideoDecoder::Create(videokit::VideoCodecType::H263);
  ASSERT_TRUE(kit);
  uint16_t kitSequence = 0;
  for (const SentPacket &p : packets) {
    if (kit->Decode(p.payload.data(), p.payload.size(), p.marker, kitSequence++) == videokit::DecodeResult::Picture)
      break;
  }
  ASSERT_EQ(kit->Width(), 176);
  const BYTE *y = kit->Picture();
  const auto [low, high] = std::minmax_element(y, y + 176 * 144);
  EXPECT_GE(*low, 60);
  EXPECT_LE(*high, 68);

  auto decoder = MakeCodec<H323_H263Codec>(H323Codec::Decoder);
  auto *output = new KeepingOutput;
  ASSERT_TRUE(decoder->AttachChannel(KeepingChannel(output, 176, 144)));
  RTP_DataFrame frame;
  WORD sequence = 2;
  unsigned written = 0;
  std::vector<BYTE> garbage(300, 0xff);
  frame.SetSequenceNumber(sequence++);
  frame.SetMarker(TRUE);
  EXPECT_TRUE(decoder->Write(garbage.data(), static_cast<unsigned>(garbage.size()), frame, written));
  for (const SentPacket &p : packets) {
    frame.SetSequenceNumber(sequence++);
    frame.SetMarker(p.marker);
    EXPECT_TRUE(decoder->Write(p.payload.data(), static_cast<unsigned>(p.payload.size()), frame, written));
  }
  EXPECT_EQ(decoder->GetDecodedPictures(), 24u);
  EXPECT_EQ(output->pictures.size(), 24u - H323_H263Codec::HiddenPictures);
  EXPECT_EQ(encoder->GetEncodedPictures(), 24u);
}

TEST(VideoCodecSettings, RatesAndQualitiesAreBounded)
{
  H323_H263Codec h263(H323Codec::Encoder, 0, 1, 0, 0, 0, 10, 0);
  h263.SetTxQualityLevel(99);
  EXPECT_EQ(h263.GetTxQualityLevel(), 31);
  h263.SetTxQualityLevel(-3);
  EXPECT_EQ(h263.GetTxQualityLevel(), 1);
  EXPECT_EQ(h263.GetWidth(), 176u);

  H323_H261Codec h261(H323Codec::Encoder, TRUE, 0);
  EXPECT_EQ(h261.GetTxQualityLevel(), 9);
  h261.SetTxQualityLevel(40);
  EXPECT_EQ(h261.GetTxQualityLevel(), 24);
  h261.SetTxMinQuality(-1);
  h261.SetTxQualityLevel(0);
  EXPECT_EQ(h261.GetTxQualityLevel(), 1);

  // The timestamp follows the pictures' capture times, not the codec's frame rate (0 here, so
  // 1: the codec leaves 990 ms between a picture's packets): the second picture is taken when
  // the first is out, at least 40 ms and at most about a second later.
  h261.SetTxQualityLevel(24);
  const auto start = Clock::now();
  ASSERT_TRUE(h261.AttachChannel(TestPictureChannel(176, 144, 25)));
  const auto packets = ReadPictures(h261, 2);
  ASSERT_GE(packets.size(), 2u);
  EXPECT_EQ(packets.front().step, 0u);
  const auto second = std::find_if(packets.begin(), packets.end(), [](const SentPacket &p) { return p.marker; }) + 1;
  ASSERT_NE(second, packets.end());
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  EXPECT_GE(second->step, 3600u);
  EXPECT_LE(second->step, static_cast<unsigned>(elapsed.count() * 9 / 100));
}

}  // namespace
