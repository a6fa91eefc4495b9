// The preview's capture against played cameras, without a display: its window is a sink that
// counts the pictures given to it (run under ThreadSanitizer as well).
#include "video/capture_preview_window.h"
#include "video/camera_folder.h"

#include "eventually.h"
#include "played_cameras.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>

namespace video {
namespace {

using test_support::Eventually;
using video_test::PlayedCamera;
using video_test::PlayedCameras;

// Takes every picture given to it and counts those that fill their size.
class PictureWindow : public VideoSink {
 public:
  void Show() override {}
  void SetSize(const VideoSize&) override {}
  void Picture(VideoPicture picture) override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++messages_;
    if (picture.IsWhole()) {
      ++pictures_;
      width_ = picture.width;
      height_ = picture.height;
    }
  }
  void Hide() override {}
  unsigned Pictures() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return pictures_;
  }
  std::pair<unsigned, unsigned> Size() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return {width_, height_};
  }

 private:
  mutable std::mutex mutex_;
  unsigned messages_ = 0, pictures_ = 0, width_ = 0, height_ = 0;
};

// The threads this process has now.
long Threads()
{
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
}

TEST(CapturePreviewThreads, StartStopCyclesPaintNothingAfterStopAndReleaseTheCamera)
{
  PlayedCamera camera{};
  camera.fixedWidth = 320;  // scaled up to the size asked
  camera.fixedHeight = 240;
  camera.framesPerSecond = 100;
  auto cameras = std::make_shared<PlayedCameras>(std::vector<PlayedCamera>{camera});
  auto window = std::make_shared<PictureWindow>();
  CapturePreviewWindow preview(cameras);
  preview.displaySink = window;
  preview.frameWidth = 352;
  preview.frameHeight = 288;
  // A sanitizer's runtime starts a thread of its own with the process's first thread: one started
  // and joined here makes it part of the count before the count is taken.
  std::thread([] {}).join();
  const long threads = Threads();
  for (int cycle = 0; cycle < 5; ++cycle) {
    const unsigned before = window->Pictures();
    ASSERT_EQ(preview.Start(), 1) << cycle;
    EXPECT_EQ(preview.CameraName(), "/dev/video0");
    ASSERT_TRUE(Eventually([&] { return window->Pictures() >= before + 3; })) << cycle;
    preview.Stop();
    EXPECT_FALSE(cameras->AnyOpen()) << cycle;
    const unsigned stopped = window->Pictures();
    // No thread of the preview is left that could give the window a picture (a joined thread
    // may linger in the list for a moment), and none was given since Stop returned.
    EXPECT_TRUE(Eventually([&] { return Threads() == threads; })) << cycle;
    EXPECT_EQ(window->Pictures(), stopped) << "painted after Stop, cycle " << cycle;
  }
  EXPECT_EQ(window->Size(), std::make_pair(352u, 288u));
}

// Cameras offering a single format each, odd sizes too: the preview paints their pictures at
// the size asked, as the call's capture device takes them.
TEST(CapturePreviewThreads, EveryCameraFormatIsPainted)
{
  const struct {
    uint32_t fourcc;
    unsigned width, height;
  } cases[] = {
      {V4L2_PIX_FMT_YUV420, 0, 0}, {V4L2_PIX_FMT_NV12, 0, 0},      {V4L2_PIX_FMT_UYVY, 0, 0},
      {V4L2_PIX_FMT_RGB24, 0, 0},  {V4L2_PIX_FMT_BGR24, 0, 0},     {V4L2_PIX_FMT_GREY, 0, 0},
      {V4L2_PIX_FMT_MJPEG, 0, 0},  {V4L2_PIX_FMT_RGB24, 351, 287}, {V4L2_PIX_FMT_NV12, 176, 144},
  };
  for (const auto& c : cases) {
    PlayedCamera camera{};
    camera.formats = {c.fourcc};
    camera.fixedWidth = c.width;
    camera.fixedHeight = c.height;
    auto cameras = std::make_shared<PlayedCameras>(std::vector<PlayedCamera>{camera});
    auto window = std::make_shared<PictureWindow>();
    CapturePreviewWindow preview(cameras);
    preview.displaySink = window;
    preview.frameWidth = 176;
    preview.frameHeight = 144;
    ASSERT_EQ(preview.Start(), 1) << c.fourcc;
    EXPECT_TRUE(Eventually([&] { return window->Pictures() >= 3; })) << c.fourcc;
    preview.Stop();
    EXPECT_EQ(window->Size(), std::make_pair(176u, 144u)) << c.fourcc;
  }
}

TEST(CapturePreviewThreads, NoCameraAtAllGivesZeroAndLeavesNothing)
{
  auto window = std::make_shared<PictureWindow>();
  CapturePreviewWindow preview(CamerasInFolder("/nonexistent-camera-folder"));
  preview.displaySink = window;
  preview.frameWidth = 352;
  preview.frameHeight = 288;
  EXPECT_EQ(preview.Start(), 0);
  EXPECT_FALSE(preview.IsRunning());
  EXPECT_TRUE(preview.CameraName().empty());
  preview.Stop();
}

TEST(CapturePreviewThreads, DestroyedWhileRunningJoinsAndCloses)
{
  auto cameras = std::make_shared<PlayedCameras>(std::vector<PlayedCamera>{PlayedCamera{}});
  auto window = std::make_shared<PictureWindow>();
  {
    CapturePreviewWindow preview(cameras);
    preview.displaySink = window;
    preview.frameWidth = 176;
    preview.frameHeight = 144;
    ASSERT_EQ(preview.Start(), 1);
    ASSERT_TRUE(Eventually([&] { return window->Pictures() >= 1; }));
  }
  EXPECT_FALSE(cameras->AnyOpen());
}

}  // namespace
}  // namespace video
