// Video devices: the test picture and its frame code, colour conversion, the test-picture
// device's pacing and Close, the video channel, Y4M files.
#include <gtest/gtest.h>

#include <ptlib/video.h>
#include <ptlib/y4m.h>

#include "eventually.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::vector<BYTE> Picture(unsigned width, unsigned height, unsigned number)
{
  std::vector<BYTE> yuv(width * height * 3 / 2);
  PTestPicture::Draw(yuv.data(), width, height, number);
  return yuv;
}

TEST(TestPicture, FrameNumberReadsBackAtBothSizes)
{
  for (auto [w, h] : {std::pair{176u, 144u}, std::pair{352u, 288u}})
    for (unsigned number : {0u, 1u, 2u, 341u, 682u, 1023u, 1024u, 1500u}) {
      const auto yuv = Picture(w, h, number);
      EXPECT_EQ(PTestPicture::ReadFrameNumber(yuv.data(), w, h),
                static_cast<int>(number % PTestPicture::FrameNumberModulo))
          << w << "x" << h << " #" << number;
    }
}

TEST(TestPicture, FlatPictureHasNoCode)
{
  std::vector<BYTE> flat(176 * 144 * 3 / 2, 64);
  EXPECT_EQ(PTestPicture::ReadFrameNumber(flat.data(), 176, 144), -1);
}

TEST(TestPicture, BarsRunWhiteToBlackLeftToRightAndTheLineMoves)
{
  const auto first = Picture(176, 144, 0), next = Picture(176, 144, 1);
  // Luminance of the bars falls from left to right, at a row the line has not reached.
  int previous = 256;
  for (unsigned bar = 0; bar < 8; ++bar) {
    const int y = first[40 * 176 + bar * 22 + 11];
    EXPECT_LT(y, previous) << "bar " << bar;
    previous = y;
  }
  EXPECT_NE(first, next);
}

TEST(ColourConverter, RoundTripThroughBottomUpRgbKeepsThePicture)
{
  const auto yuv = Picture(176, 144, 8);
  std::unique_ptr<PColourConverter> toRgb(PColourConverter::Create("YUV420P", "RGB24F", 176, 144));
  std::unique_ptr<PColourConverter> back(PColourConverter::Create("RGB24F", "YUV420P", 176, 144));
  ASSERT_TRUE(toRgb && back);
  std::vector<BYTE> rgb(176 * 144 * 3), again(yuv.size());
  ASSERT_TRUE(toRgb->Convert(yuv.data(), static_cast<PINDEX>(yuv.size()), rgb.data(), static_cast<PINDEX>(rgb.size())));
  // Bottom-up: the first stored row is the picture's last (the code band, dark at its right).
  EXPECT_LT(rgb[(176 - 4) * 3], 60);
  ASSERT_TRUE(
      back->Convert(rgb.data(), static_cast<PINDEX>(rgb.size()), again.data(), static_cast<PINDEX>(again.size())));
  EXPECT_EQ(PTestPicture::ReadFrameNumber(again.data(), 176, 144), 8);
  double error = 0;
  for (size_t i = 0; i < 176 * 144; ++i)
    error += std::abs(int(yuv[i]) - int(again[i]));
  EXPECT_LT(error / (176 * 144), 3.0);
}

TEST(ColourConverter, RefusesUnknownFormatsAndShortBuffers)
{
  EXPECT_EQ(PColourConverter::Create("BGR24", "YUV420P", 176, 144), nullptr);
  EXPECT_EQ(PColourConverter::Create("YUV420P", "RGB24", 175, 144), nullptr);
  std::unique_ptr<PColourConverter> c(PColourConverter::Create("YUYV", "YUV420P", 640, 480));
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->SetDstFrameSize(352, 288));
  std::vector<BYTE> in(640 * 480 * 2, 128), out(352 * 288 * 3 / 2);
  PINDEX written = -1;
  EXPECT_FALSE(
      c->Convert(in.data(), static_cast<PINDEX>(in.size()) - 1, out.data(), static_cast<PINDEX>(out.size()), &written));
  EXPECT_EQ(written, 0);
  EXPECT_FALSE(c->Convert(in.data(), static_cast<PINDEX>(in.size()), out.data(), static_cast<PINDEX>(out.size()) - 1));
  EXPECT_TRUE(
      c->Convert(in.data(), static_cast<PINDEX>(in.size()), out.data(), static_cast<PINDEX>(out.size()), &written));
  EXPECT_EQ(written, 352 * 288 * 3 / 2);
}

TEST(FakeVideoInputDevice, NumbersPicturesAndPacesThemToTheFrameRate)
{
  PFakeVideoInputDevice device;
  // The first picture is due at Open, the sixth 250 ms later.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(device.Open(PFakeVideoInputDevice::DeviceName, FALSE));
  ASSERT_TRUE(device.SetFrameSize(176, 144));
  ASSERT_TRUE(device.SetFrameRate(20));
  std::vector<BYTE> buffer(device.GetMaxFrameBytes());
  for (int i = 0; i < 6; ++i) {
    PINDEX bytes = 0;
    ASSERT_TRUE(device.GetFrameData(buffer.data(), static_cast<PINDEX>(buffer.size()), &bytes));
    EXPECT_EQ(bytes, 176 * 144 * 3 / 2);
    EXPECT_EQ(PTestPicture::ReadFrameNumber(buffer.data(), 176, 144), i);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 240ms);
  // A buffer too small gets nothing.
  EXPECT_FALSE(device.GetFrameData(buffer.data(), static_cast<PINDEX>(buffer.size()) - 1));
}

// The test-picture device on a clock the test moves: a wait for a picture's time passes at once,
// the clock then reading that time, and the device remembers what it waited for.
class DrivenTestPicture : public PFakeVideoInputDevice {
 public:
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> waitedUntil;

 protected:
  std::chrono::steady_clock::time_point Now() const override { return now; }
  bool WaitUntil(std::unique_lock<std::mutex> &, std::chrono::steady_clock::time_point until) override
  {
    waitedUntil = until;
    now = std::max(now, until);
    return true;
  }
};

// A reader that is sometimes late (a paced sender) keeps the full rate: each picture is
// stamped with its step on the rate's grid, and the next one is due at its own step.
TEST(FakeVideoInputDevice, ALateReadLeavesTheNextPictureOnTheRatesGrid)
{
  DrivenTestPicture device;
  ASSERT_TRUE(device.Open(PFakeVideoInputDevice::DeviceName, FALSE));
  ASSERT_TRUE(device.SetFrameSize(176, 144));
  ASSERT_TRUE(device.SetFrameRate(20));
  std::vector<BYTE> buffer(device.GetMaxFrameBytes());
  auto read = [&] { return device.GetFrameData(buffer.data(), static_cast<PINDEX>(buffer.size())); };
  ASSERT_TRUE(read());
  const auto first = device.GetLastFrameTime();
  ASSERT_TRUE(read());
  EXPECT_EQ(device.GetLastFrameTime() - first, 50ms);
  device.now = first + 135ms;  // the picture due at 100 ms is read at 135 ms
  ASSERT_TRUE(read());
  EXPECT_EQ(device.GetLastFrameTime() - first, 100ms) << "stamped with its step";
  ASSERT_TRUE(read());
  EXPECT_EQ(device.GetLastFrameTime() - first, 150ms) << "the next step, not a period after the late read";
  ASSERT_TRUE(device.waitedUntil.has_value());
  EXPECT_EQ(*device.waitedUntil - first, 150ms) << "read when due";
  // A reader more than a second behind starts a new grid.
  device.now = first + 2s;
  ASSERT_TRUE(read());
  EXPECT_EQ(device.GetLastFrameTime() - first, 2s);
}

// The test-picture device whose pictures are due an hour later than the rate says, with the
// test told when a reader waits: the wait is entered with the device's lock held, so Close,
// which takes it, comes while the reader waits.
class WatchedWait : public PFakeVideoInputDevice {
 public:
  std::atomic<bool> waiting{false};

 protected:
  bool WaitUntil(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point until) override
  {
    waiting = true;
    return PFakeVideoInputDevice::WaitUntil(lock, until + std::chrono::hours(1));
  }
};

TEST(FakeVideoInputDevice, CloseEndsAWait)
{
  WatchedWait device;
  ASSERT_TRUE(device.Open(PFakeVideoInputDevice::DeviceName, FALSE));
  ASSERT_TRUE(device.SetFrameRate(1));
  std::vector<BYTE> buffer(device.GetMaxFrameBytes());
  std::thread closer([&] {
    EXPECT_TRUE(test_support::Eventually([&] { return device.waiting.load(); }));
    device.Close();
  });
  EXPECT_FALSE(device.GetFrameData(buffer.data(), static_cast<PINDEX>(buffer.size())));
  closer.join();
}

// An output device that keeps what it is given.
class KeepingOutput : public PVideoOutputDevice {
 public:
  BOOL Open(const PString &, BOOL) override { return TRUE; }
  BOOL IsOpen() override { return TRUE; }
  BOOL Close() override { return TRUE; }
  PINDEX GetMaxFrameBytes() override { return 0; }
  BOOL SetFrameData(unsigned, unsigned, unsigned w, unsigned h, const BYTE *data, BOOL) override
  {
    last.assign(data, data + w * h * 3 / 2);
    return TRUE;
  }
  std::vector<BYTE> last;
};

TEST(VideoChannel, ReadsFromTheReaderAndWritesWholePicturesToThePlayer)
{
  PVideoChannel channel;
  auto *reader = new PFakeVideoInputDevice;
  reader->Open(PFakeVideoInputDevice::DeviceName, TRUE);
  reader->SetFrameSize(176, 144);
  auto *player = new KeepingOutput;
  player->SetFrameSize(176, 144);
  ASSERT_TRUE(channel.AttachVideoReader(reader));
  ASSERT_TRUE(channel.AttachVideoPlayer(player));
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_EQ(channel.GetGrabWidth(), 176u);
  EXPECT_EQ(channel.GetGrabHeight(), 144u);

  std::vector<BYTE> picture(176 * 144 * 3 / 2);
  ASSERT_TRUE(channel.Read(picture.data(), static_cast<PINDEX>(picture.size())));
  EXPECT_EQ(channel.GetLastReadCount(), static_cast<PINDEX>(picture.size()));
  EXPECT_FALSE(channel.Write(picture.data(), static_cast<PINDEX>(picture.size()) - 1));
  ASSERT_TRUE(channel.Write(picture.data(), static_cast<PINDEX>(picture.size())));
  EXPECT_EQ(player->last, picture);
  EXPECT_FALSE(channel.SetRenderFrameSize(2000, 2000));

  channel.Close();
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_FALSE(channel.Read(picture.data(), static_cast<PINDEX>(picture.size())));
}

TEST(Y4M, WrittenPicturesReadBack)
{
  const std::string path =
      (std::filesystem::temp_directory_path() / ("video_test_" + std::to_string(getpid()) + ".y4m")).string();
  {
    PY4MWriter writer;
    ASSERT_TRUE(writer.Open(path, 176, 144, 25));
    for (unsigned i = 0; i < 3; ++i) {
      const auto yuv = Picture(176, 144, i);
      ASSERT_TRUE(writer.WriteFrame(yuv.data(), yuv.size()));
    }
    EXPECT_FALSE(writer.SetSize(352, 288)) << "the size is fixed once pictures are written";
  }
  unsigned w = 0, h = 0;
  std::vector<std::vector<uint8_t>> pictures;
  ASSERT_TRUE(ReadY4MFile(path, w, h, pictures));
  EXPECT_EQ(w, 176u);
  EXPECT_EQ(h, 144u);
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[2], Picture(176, 144, 2));

  PY4MReader reader;
  ASSERT_TRUE(reader.Open(path));
  EXPECT_EQ(reader.FrameRate(), 25u);
  std::vector<uint8_t> picture(reader.FrameBytes());
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(reader.ReadFrame(picture.data(), true)) << "looping read " << i;
  EXPECT_EQ(picture, Picture(176, 144, 1));
  std::filesystem::remove(path);
}

TEST(Y4M, RefusesOtherFiles)
{
  const std::string path =
      (std::filesystem::temp_directory_path() / ("video_test_bad_" + std::to_string(getpid()) + ".y4m")).string();
  for (const char *header :
       {"P6 176 144 255\n", "YUV4MPEG2 W176 H144 C444\n", "YUV4MPEG2 W0 H144\n", "YUV4MPEG2 W99999 H144\n"}) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fputs(header, f);
    std::fclose(f);
    PY4MReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(path, &error)) << header;
    EXPECT_FALSE(error.empty());
  }
  std::filesystem::remove(path);
}

}  // namespace
