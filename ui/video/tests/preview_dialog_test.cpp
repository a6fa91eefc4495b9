// The camera preview against played cameras: which camera it takes, what it paints and what it
// does not, and that closing it hands the camera back at once.
#include "video/capture_preview_window.h"
#include "video/camera_folder.h"
#include "video/preview_dialog.h"

#include "gui/engine_events.h"

#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"
#include "picture_check.h"
#include "eventually.h"
#include "played_cameras.h"

#include <engine/myvideoinput.h>

#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace video {
namespace {

using namespace std::chrono_literals;
using gui_testing::WaitFor;
using gui_testing::WaitForQueued;
using video_test::PlayedCamera;
using video_test::PlayedCameras;

// Counts the closed() notices of the windows it watches.
struct Owner {
  void Watch(PreviewDialog& dialog)
  {
    QObject::connect(&dialog, &PreviewDialog::closed, [this] { ++closed; });
  }
  int closed = 0;
};

std::shared_ptr<PlayedCameras> Cameras(std::vector<PlayedCamera> cameras)
{
  return std::make_shared<PlayedCameras>(std::move(cameras));
}

TEST(PreviewDialog, TitleSizeIconAndTheSecondCameraWhenTheFirstFails)
{
  PlayedCamera busy;
  busy.path = "/dev/video0";
  busy.refusesStreaming = true;
  PlayedCamera good;
  good.path = "/dev/video1";
  good.fixedWidth = 640;  // scaled to the preview's size
  good.fixedHeight = 480;
  auto cameras = Cameras({busy, good});
  Owner owner;
  PreviewDialog dialog(nullptr, cameras);
  owner.Watch(dialog);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("本地视频预览"));
  EXPECT_EQ(dialog.size(), QSize(352, 288)) << "the client area";
  EXPECT_EQ(dialog.VideoArea()->geometry(), QRect(0, 0, 352, 288));
  EXPECT_FALSE(dialog.windowIcon().isNull());
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(dialog.parentWidget(), nullptr) << "a window of its own";

  ASSERT_TRUE(WaitFor([&] { return dialog.VideoArea()->PictureCount() >= 3; }));
  EXPECT_EQ(dialog.Preview()->CameraName(), "/dev/video1");
  EXPECT_TRUE(dialog.VideoArea()->Notice().isEmpty()) << "a camera runs: no notice";
  EXPECT_FALSE(cameras->IsOpen(0)) << "the refusing camera is not kept open";
  EXPECT_GE(video_test::ShownPictureNumber(dialog.VideoArea()->grab().toImage()), 0) << "upright";
  gui_testing::SaveScreenshot(&dialog, "preview_dialog");

  dialog.close();
  EXPECT_EQ(owner.closed, 1);
  EXPECT_FALSE(cameras->AnyOpen());
}

TEST(CapturePreview, StartsOnceAndOnlyWithAWindow)
{
  auto cameras = Cameras({PlayedCamera{}});
  PreviewVideoArea area;
  CapturePreviewWindow preview(cameras);
  preview.frameWidth = 352;
  preview.frameHeight = 288;
  EXPECT_EQ(preview.Start(), 0) << "no window";
  EXPECT_FALSE(cameras->AnyOpen());
  {
    PreviewVideoArea gone;
    preview.displaySink = gone.Sink();
  }
  EXPECT_EQ(preview.Start(), 0) << "a window already destroyed";
  EXPECT_FALSE(cameras->AnyOpen());

  preview.displaySink = area.Sink();
  preview.frameWidth = 353;
  EXPECT_EQ(preview.Start(), 0) << "an odd size";
  preview.frameWidth = 352;
  ASSERT_EQ(preview.Start(), 1);
  EXPECT_EQ(preview.Start(), 0) << "already running";
  ASSERT_TRUE(WaitFor([&] { return area.PictureCount() >= 2; }));
  preview.Stop();
  EXPECT_FALSE(cameras->AnyOpen());
  EXPECT_EQ(preview.Start(), 1) << "started again after Stop";
}

TEST(CapturePreview, NothingIsPaintedAfterStop)
{
  PlayedCamera fast{};
  fast.framesPerSecond = 100;
  auto cameras = Cameras({fast});
  PreviewVideoArea area;
  CapturePreviewWindow preview(cameras);
  preview.displaySink = area.Sink();
  preview.frameWidth = 176;
  preview.frameHeight = 144;
  ASSERT_EQ(preview.Start(), 1);
  ASSERT_TRUE(WaitFor([&] { return area.PictureCount() >= 3; }));
  // Stop from inside a busy stretch of the UI thread, once a picture waits: the camera handed out
  // two more while the UI thread was busy, so the capture thread gave the first of them to the
  // window, which cannot have painted it.
  const unsigned delivered = cameras->Delivered(0);
  ASSERT_TRUE(test_support::Eventually([&] { return cameras->Delivered(0) >= delivered + 2; }));
  preview.Stop();
  EXPECT_FALSE(cameras->IsOpen(0));
  const unsigned painted = area.PictureCount();
  ASSERT_TRUE(WaitForQueued(&area));  // the call that carried the waiting picture has run
  EXPECT_EQ(area.PictureCount(), painted);
}

TEST(CapturePreview, DamagedAndShortPicturesAreNotPainted)
{
  struct Case {
    const char* what;
    bool damaged, shortened;
  };
  for (const Case& c : {Case{"flagged as damaged", true, false}, Case{"short", false, true}}) {
    PlayedCamera camera{};
    camera.damagedPictures = c.damaged;
    camera.shortPictures = c.shortened;
    camera.framesPerSecond = 50;
    auto cameras = Cameras({camera});
    PreviewVideoArea area;
    CapturePreviewWindow preview(cameras);
    preview.displaySink = area.Sink();
    preview.frameWidth = 352;
    preview.frameHeight = 288;
    ASSERT_EQ(preview.Start(), 1) << c.what;
    // The capture thread has read the tenth picture: what it made of the nine before has been
    // handed to the window, and has had its turn once a marker queued now runs.
    ASSERT_TRUE(WaitFor([&] { return cameras->Delivered(0) >= 10; })) << c.what;
    ASSERT_TRUE(WaitForQueued(&area)) << c.what;
    EXPECT_EQ(area.PictureCount(), 0u) << c.what;
  }
}

// The engine answers a call by itself: it asks for the preview to close (from a stack thread,
// through the bridge's signal, as the panel connects it), and the call's camera opens the camera
// the preview had the moment the window is gone.
TEST(PreviewDialog, TheCallOpensTheCameraRightAfterThePreviewCloses)
{
  auto cameras = Cameras({PlayedCamera{}});
  Owner owner;
  auto dialog = std::make_unique<PreviewDialog>(nullptr, cameras);
  owner.Watch(*dialog);
  dialog->show();
  ASSERT_TRUE(WaitFor([&] { return dialog->VideoArea()->PictureCount() >= 1; }));
  {
    std::unique_ptr<PVideoInputDevice> meanwhile(OpenVideoInputDevice("", 176, 144, 10, nullptr, cameras));
    EXPECT_EQ(dynamic_cast<MyVideoInputDevice*>(meanwhile.get()), nullptr)
        << "the camera is the preview's while it runs: the call takes the test picture";
  }

  gui::EngineEvents events;
  QObject::connect(&events, &gui::EngineEvents::closePreviewRequested, dialog.get(), &QWidget::close);
  std::thread([receiver = events.Receiver()] { receiver->OnClosePreview(); }).join();
  ASSERT_TRUE(WaitFor([&] { return owner.closed == 1; }));
  EXPECT_FALSE(dialog->isVisible());
  std::unique_ptr<PVideoInputDevice> camera(OpenVideoInputDevice("", 176, 144, 10, nullptr, cameras));
  ASSERT_NE(dynamic_cast<MyVideoInputDevice*>(camera.get()), nullptr);
  ASSERT_TRUE(camera->Start());
  std::vector<BYTE> frame(176 * 144 * 3 / 2);
  PINDEX bytes = 0;
  EXPECT_TRUE(camera->GetFrameData(frame.data(), PINDEX(frame.size()), &bytes));
  EXPECT_EQ(bytes, PINDEX(frame.size()));
  camera.reset();
  const QPointer<PreviewDialog> going = dialog.release();
  going->deleteLater();  // as the panel does: not inside the notice
  ASSERT_TRUE(WaitFor([&] { return going.isNull(); }));
  EXPECT_EQ(owner.closed, 1);
}

TEST(PreviewDialog, ClosedBeforeTheCameraStartsNeverOpensIt)
{
  auto cameras = Cameras({PlayedCamera{}});
  Owner owner;
  PreviewDialog dialog(nullptr, cameras);
  owner.Watch(dialog);
  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(owner.closed, 1);
  // A timer started now for twice the start delay fires after the camera's start would have
  // (timers fire in order of their time, a coarse one within 5% of it).
  bool past = false;
  QTimer::singleShot(PreviewDialog::kStartDelayMs * 2, &dialog, [&] { past = true; });
  ASSERT_TRUE(WaitFor([&] { return past; }));
  EXPECT_FALSE(dialog.Preview()->IsRunning());
  EXPECT_FALSE(cameras->AnyOpen());
  EXPECT_EQ(cameras->Delivered(0), 0u);
}

TEST(PreviewDialog, WithoutACameraOpensAndClosesCleanly)
{
  // A folder whose "video0" is no camera, and one without any entry.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvane-cameras-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "video0") << "not a camera";
  Owner owner;
  for (const std::string& where : {folder.string(), (folder / "none").string()}) {
    PreviewDialog dialog(nullptr, CamerasInFolder(where));
    owner.Watch(dialog);
    dialog.show();
    // The start has been tried once the notice is up (the wait cursor ends with that try).
    ASSERT_TRUE(WaitFor([&] { return !dialog.VideoArea()->Notice().isEmpty(); })) << where;
    EXPECT_FALSE(dialog.Preview()->IsRunning()) << where;
    EXPECT_EQ(dialog.VideoArea()->PictureCount(), 0u);
    EXPECT_EQ(dialog.VideoArea()->Notice(), QString::fromUtf8(PreviewDialog::kNoCameraText))
        << "says why it stays black";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor ended";
    if (where == folder.string())
      gui_testing::SaveScreenshot(&dialog, "preview_dialog_no_camera");
    EXPECT_TRUE(dialog.close());
  }
  EXPECT_EQ(owner.closed, 2);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace video
