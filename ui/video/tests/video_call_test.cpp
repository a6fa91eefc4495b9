// The video windows in a loopback video call: an in-process endpoint whose windows are two
// VideoDialogs calls a tools/phone far end that sends its test picture. The remote window
// shows the far picture upright at the frame size, the local window the own camera's picture
// (a .y4m file of test pictures), both placed side by side; a stalled UI thread leaves one
// picture waiting per window; hanging up hides both.
#include "video/video_dialog.h"

#include "gui/engine_events.h"

#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"
#include "picture_check.h"

#include <engine/myh323process.h>
#include <engine/phone_events.h>
#include <engine/simple_endpoint.h>
#include <ptlib/video.h>
#include <ptlib/y4m.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#ifdef __SANITIZE_ADDRESS__
// The AddressSanitizer's count of the bytes allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define VIDEO_TEST_SANITIZER_ALLOCATOR 1
#endif

#include <atomic>
#include <filesystem>

#include "eventually.h"
#include "phone_process.h"

namespace video {
namespace {

using namespace std::chrono_literals;

MYH323Process process;

const std::string kPhone = ORVANE_BINARY_DIR "/tools/phone/phone";

// Bytes the process holds allocated now (not counting memory the sanitizer keeps back).
size_t AllocatedBytes()
{
#ifdef VIDEO_TEST_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A call takes its time: up to a minute, looked at every 20 ms.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 60s)
{
  return gui_testing::WaitFor(condition, timeout, 20ms);
}

// A window's sink as the endpoint gets it: counts the pictures the media threads give, passes
// every call on to the window.
class CountingSink : public VideoSink {
 public:
  explicit CountingSink(std::shared_ptr<VideoSink> window) : window_(std::move(window)) {}
  void Show() override { window_->Show(); }
  void SetSize(const VideoSize& size) override { window_->SetSize(size); }
  void Picture(VideoPicture picture) override
  {
    ++pictures_;
    window_->Picture(std::move(picture));
  }
  void Hide() override { window_->Hide(); }
  unsigned Pictures() const { return pictures_; }

 private:
  const std::shared_ptr<VideoSink> window_;
  std::atomic<unsigned> pictures_{0};
};

// Fifty numbered test pictures, CIF, 25 per second: the own camera.
std::string WriteOwnCamera(const std::string& folder)
{
  const std::string path = folder + "/camera.y4m";
  PY4MWriter writer;
  if (!writer.Open(path, 352, 288, 25))
    return "";
  std::vector<BYTE> yuv(352 * 288 * 3 / 2);
  for (unsigned n = 0; n < 50; ++n) {
    PTestPicture::Draw(yuv.data(), 352, 288, 500 + n);
    writer.WriteFrame(yuv.data(), yuv.size());
  }
  return path;
}

TEST(VideoCall, WindowsShowBothPicturesPlacedSideBySideAndHideAfterHangUp)
{
  setenv("ORVANE_SOUND_RECORDER", "null", 1);
  setenv("ORVANE_SOUND_PLAYER", "null", 1);
  const std::string folder = engine_test::MakeTempFolder("video-call");
  const unsigned short farPort = engine_test::FreePort(SOCK_STREAM);
  engine_test::PhoneProcess far(kPhone,
                                {"--discovery", "127.0.0.1:" + std::to_string(engine_test::FreePort(SOCK_DGRAM)),
                                 "--number", "8002", "--listen", std::to_string(farPort), "--auto-answer", "--codecs",
                                 "g711u,h261,h263", "--video-size", "cif", "--exit-after", "120"},
                                folder);
  ASSERT_TRUE(far.Started());
  ASSERT_TRUE(far.WaitForCodes({5}, 60s)) << far.Stdout() << far.Stderr();

  // The panel's two windows, given to the endpoint.
  VideoDialog local, remote;
  local.Prepare(QStringLiteral("本地视频"), video::VideoWindowRole::Local);
  remote.Prepare(QStringLiteral("对方视频"), video::VideoWindowRole::Remote);
  EXPECT_FALSE(local.isVisible());
  EXPECT_FALSE(remote.isVisible());

  gui::EngineEvents events;
  bool connected = false;
  QObject::connect(&events, &gui::EngineEvents::connected, [&connected] { connected = true; });
  {
    SimpleH323EndPoint endpoint;
    EndpointParams block{};
    block.aliasCount = 1;
    SetParamText(block.aliases[0], "8001");
    block.enableG711U = 1;
    block.enableH261 = 1;
    block.enableH263 = 1;
    block.videoCIF = 1;
    block.videoFrameRate = 25;
    block.videoMaxBitRate = 7040;
    block.videoTxBitRate = 704;
    block.videoTxQuality = 6;
    ASSERT_TRUE(endpoint.ApplyParams(block));
    const std::string camera = WriteOwnCamera(folder);
    ASSERT_FALSE(camera.empty());
    endpoint.SetVideoInputDevice(PString(("y4m:" + camera).c_str()));
    endpoint.SetEventReceiver(events.Receiver());
    const auto localSink = std::make_shared<CountingSink>(local.Sink());
    const auto remoteSink = std::make_shared<CountingSink>(remote.Sink());
    endpoint.SetVideoSinks(localSink, remoteSink);
    const unsigned short port = engine_test::FreePort(SOCK_STREAM);
    ASSERT_TRUE(endpoint.StartListener(H323TransportAddress(PString::psprintf("ip$127.0.0.1:%u", port))));

    ASSERT_TRUE(endpoint.MakeCurrentCall(PString::psprintf("ip$127.0.0.1:%u", farPort)));
    ASSERT_TRUE(WaitFor([&] { return connected; })) << far.Stdout();
    ASSERT_TRUE(WaitFor([&] { return remote.PictureCount() >= 10 && local.PictureCount() >= 10; }))
        << "remote " << remote.PictureCount() << ", local " << local.PictureCount();

    // Side by side: the local window at (20, 20), the remote one beside a local window of
    // its width; each client area the frame size.
    const QSize frame = remote.size();
    EXPECT_TRUE(frame == QSize(352, 288) || frame == QSize(176, 144)) << frame.width();
    EXPECT_EQ(remote.pos(), QPoint(frame.width() + VIDEO_DIALOG_FRAME + 22, 20));
    EXPECT_EQ(local.pos(), QPoint(20, 20));
    EXPECT_TRUE(local.size() == QSize(352, 288) || local.size() == QSize(176, 144));

    const QImage far = remote.grab().toImage();
    EXPECT_EQ(far.size(), frame);
    EXPECT_GE(video_test::ShownPictureNumber(far), 0) << "the far test picture, upright";
    const int own = video_test::ShownPictureNumber(local.grab().toImage());
    EXPECT_TRUE(own >= 500 && own < 550) << own << ": the own picture, upright";
    gui_testing::SaveScreenshot(&remote, "video_call_remote");
    gui_testing::SaveScreenshot(&local, "video_call_local");

    // The UI thread stalls while the media threads give each window fifty more pictures (two
    // seconds of them): what waits for each window afterwards is one picture, not fifty.
    const unsigned remoteBefore = remote.PictureCount(), localBefore = local.PictureCount();
    const unsigned remoteGiven = remoteSink->Pictures(), localGiven = localSink->Pictures();
    const size_t allocatedBefore = AllocatedBytes();
    ASSERT_TRUE(test_support::Eventually([&] {
      return remoteSink->Pictures() >= remoteGiven + 50 && localSink->Pictures() >= localGiven + 50;
    })) << "remote "
        << remoteSink->Pictures() - remoteGiven << ", local " << localSink->Pictures() - localGiven;
    const size_t allocatedAfter = AllocatedBytes();
    ASSERT_GT(allocatedBefore, 0u);
    // Fifty CIF pictures for both windows would be some 15 MB.
    EXPECT_LT(allocatedAfter, allocatedBefore + 4 * 1024 * 1024)
        << "memory grew by " << (allocatedAfter - allocatedBefore) << " bytes";
    QCoreApplication::sendPostedEvents();
    EXPECT_LE(remote.PictureCount() - remoteBefore, 2u);
    EXPECT_LE(local.PictureCount() - localBefore, 2u);
    ASSERT_TRUE(WaitFor([&] { return remote.PictureCount() > remoteBefore + 5; })) << "pictures go on after the stall";

    endpoint.ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
    EXPECT_TRUE(WaitFor([&] { return !local.isVisible() && !remote.isVisible(); }, 20s));
    endpoint.SetEventReceiver(nullptr);
    endpoint.SetVideoSinks(nullptr, nullptr);
  }
  far.Stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace video
