// The video windows on their own: how the panel prepares them, what their sink's calls do to
// them, which pictures they paint, that a stalled UI thread keeps one picture waiting, and that
// nothing reaches a window that is gone.
#include "video/video_dialog.h"
#include "video/video_logo.h"

#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"
#include "picture_check.h"

#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace video {
namespace {

using namespace std::chrono_literals;
using gui_testing::WaitFor;
using gui_testing::WaitForQueued;

// Opens the window with a picture size, the way VideoOutputWindow does.
void Open(VideoDialog& dialog, unsigned width, unsigned height)
{
  dialog.Sink()->SetSize(VideoSize{width, height, true});
}

class VideoDialogTest : public testing::Test {
 protected:
  VideoDialogTest() { dialog_.Prepare(QStringLiteral("对方视频"), VideoWindowRole::Remote); }
  VideoDialog dialog_;
};

TEST_F(VideoDialogTest, PreparedHiddenTitledWithIconAndNoWayToCloseIt)
{
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("对方视频"));
  EXPECT_FALSE(dialog_.windowIcon().isNull());
  EXPECT_FALSE(dialog_.windowFlags() & Qt::WindowCloseButtonHint) << "close box greyed";
  EXPECT_FALSE(dialog_.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(dialog_.minimumSize(), dialog_.maximumSize()) << "fixed before its first picture size";
  ASSERT_NE(dialog_.Sink(), nullptr);

  dialog_.Sink()->Show();
  ASSERT_TRUE(WaitFor([&] { return dialog_.isVisible(); }));
  // Neither the window manager's close, nor Enter, nor Escape end it.
  EXPECT_FALSE(dialog_.close());
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(&dialog_, Qt::Key(key));
    EXPECT_TRUE(dialog_.isVisible()) << key;
  }
  EXPECT_EQ(dialog_.result(), 0);
}

TEST_F(VideoDialogTest, ShowsTheLogoUntilTheFirstPictureThenThePictureUpright)
{
  dialog_.Sink()->Show();
  Open(dialog_, 352, 288);
  ASSERT_TRUE(WaitFor([&] { return dialog_.isVisible() && dialog_.size() == QSize(352, 288); }));
  EXPECT_TRUE(dialog_.ShowsLogo());
  const QImage logo = dialog_.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(logo, VideoLogo().convertToFormat(QImage::Format_RGB32)) << "the logo one to one";
  gui_testing::SaveScreenshot(&dialog_, "video_dialog_logo");

  dialog_.Sink()->Picture(video_test::TestPicture(352, 288, 77));
  ASSERT_TRUE(WaitFor([&] { return dialog_.PictureCount() == 1; }));
  EXPECT_EQ(video_test::ShownPictureNumber(dialog_.grab().toImage()), 77);
  gui_testing::SaveScreenshot(&dialog_, "video_dialog_picture");

  // Hidden at the end of the channel; the next channel starts on the logo again.
  dialog_.Sink()->Hide();
  ASSERT_TRUE(WaitFor([&] { return !dialog_.isVisible(); }));
  dialog_.Sink()->Show();
  ASSERT_TRUE(WaitFor([&] { return dialog_.isVisible(); }));
  EXPECT_TRUE(dialog_.ShowsLogo());
}

// The local window's pictures name their source: the title tells the camera from the test
// picture standing in for it where the title bar has room for it (a CIF window), else it stays
// the role alone, which the window manager does not cut; the tooltip names the source at every
// size, and a new channel starts on the title alone.
TEST_F(VideoDialogTest, TheTitleNamesTheSourceOfThePicturesWhereItFits)
{
  dialog_.Prepare(QStringLiteral("本地视频"), VideoWindowRole::Local);
  dialog_.Sink()->Show();
  Open(dialog_, 352, 288);
  ASSERT_TRUE(WaitFor([&] { return dialog_.isVisible(); }));
  const QString longName = QStringLiteral("/dev/v4l/by-id/usb-0000_0000-video-index0-a-very-long-camera-name");
  const struct {
    unsigned width, height;
    std::string source;
    QString title;
    QString toolTip;
  } steps[] = {
      {352, 288, "/dev/video0", QStringLiteral("本地视频 - /dev/video0"), QStringLiteral("本地视频 - /dev/video0")},
      {352, 288, VIDEO_TEST_PICTURE_SOURCE, QStringLiteral("本地视频 - 测试图像"),
       QStringLiteral("本地视频 - 测试图像")},
      {352, 288, "", QStringLiteral("本地视频 - 测试图像"), QStringLiteral("本地视频 - 测试图像")},  // not told
      {176, 144, "", QStringLiteral("本地视频"), QStringLiteral("本地视频 - 测试图像")},  // narrower: no room
      {176, 144, "/dev/video0", QStringLiteral("本地视频"), QStringLiteral("本地视频 - /dev/video0")},
      {352, 288, "", QStringLiteral("本地视频 - /dev/video0"), QStringLiteral("本地视频 - /dev/video0")},
      {352, 288, longName.toStdString(), QStringLiteral("本地视频"), QStringLiteral("本地视频 - ") + longName},
  };
  unsigned count = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.width);
    SCOPED_TRACE(step.source);
    dialog_.Sink()->SetSize(VideoSize{step.width, step.height, false});
    VideoPicture picture = video_test::TestPicture(step.width, step.height, 5);
    picture.source = step.source;
    dialog_.Sink()->Picture(std::move(picture));
    ASSERT_TRUE(WaitFor([&] { return dialog_.PictureCount() == count + 1; }));
    ++count;
    EXPECT_EQ(dialog_.windowTitle(), step.title);
    EXPECT_EQ(dialog_.toolTip(), step.toolTip);
    if (step.width == 176 && !step.source.empty())
      gui_testing::SaveScreenshot(&dialog_, "video_dialog_source_qcif");
  }
  gui_testing::SaveScreenshot(&dialog_, "video_dialog_source");
  dialog_.Sink()->Hide();
  ASSERT_TRUE(WaitFor([&] { return !dialog_.isVisible(); }));
  EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("本地视频"));
  EXPECT_EQ(dialog_.toolTip(), QString());
}

// The window decides where it opens from its role: the local one at (20, 20), the remote one
// beside a local window of the same width. It is placed for its present size when it shows, and
// moved when the size it is told gives it another place; a size refused leaves it there.
TEST_F(VideoDialogTest, OpensWhereItsRolePutsItWithTheClientAreaOfThePicture)
{
  struct Case {
    VideoWindowRole role;
    unsigned width, height;
    bool taken;
    int x, y;  // where it then is
  };
  const Case cases[] = {
      {VideoWindowRole::Local, 352, 288, true, 20, 20},
      {VideoWindowRole::Remote, 176, 144, true, 176 + VIDEO_DIALOG_FRAME + 22, 20},
      {VideoWindowRole::Remote, 352, 288, true, 352 + VIDEO_DIALOG_FRAME + 22, 20},
      {VideoWindowRole::Local, 176, 144, true, 20, 20},
      {VideoWindowRole::Remote, 353, 288, false, 176 + VIDEO_DIALOG_FRAME + 22, 20},
      {VideoWindowRole::Remote, 352, 289, false, 176 + VIDEO_DIALOG_FRAME + 22, 20},
      {VideoWindowRole::Remote, 0, 144, false, 176 + VIDEO_DIALOG_FRAME + 22, 20},
  };
  dialog_.Sink()->Show();
  QSize size;
  for (const Case& c : cases) {
    dialog_.Prepare(dialog_.windowTitle(), c.role);
    dialog_.Sink()->Show();
    Open(dialog_, c.width, c.height);
    ASSERT_TRUE(WaitForQueued(&dialog_));  // the size has been handled
    if (c.taken)
      size = QSize(int(c.width), int(c.height));
    EXPECT_EQ(dialog_.pos(), QPoint(c.x, c.y)) << c.width << "x" << c.height;
    EXPECT_EQ(dialog_.size(), size) << c.width << "x" << c.height;
  }
  EXPECT_EQ(OpeningPosition(VideoWindowRole::Remote, 176), (VideoPosition{201, 20}));
}

// A change of picture size mid-call resizes the window where it stands: not moved back, not
// raised over what the user works in, the focus left alone.
TEST_F(VideoDialogTest, ALaterChangeOfSizeKeepsThePlaceAndTheFocus)
{
  dialog_.Sink()->Show();
  Open(dialog_, 352, 288);
  ASSERT_TRUE(WaitFor([&] { return dialog_.isVisible() && dialog_.size() == QSize(352, 288); }));
  dialog_.move(300, 200);  // where the user put it
  QWidget other;
  other.show();
  other.activateWindow();
  const bool otherActive = QTest::qWaitForWindowActive(&other, gui_testing::kPatienceMs);

  dialog_.Sink()->SetSize(VideoSize{176, 144, false});
  ASSERT_TRUE(WaitFor([&] { return dialog_.size() == QSize(176, 144); }));
  ASSERT_TRUE(WaitForQueued(&dialog_));  // and what the window system made of it
  EXPECT_EQ(dialog_.pos(), QPoint(300, 200));
  if (otherActive) {
    EXPECT_TRUE(other.isActiveWindow()) << "the focus stayed where it was";
  }
}

// The planes are painted in libswscale's BT.601 studio-range colours, rows top-down: within 2
// of the exact fixed-point formula, pixel by pixel.
TEST_F(VideoDialogTest, PaintsThePlanesInBt601ColoursRowsTopDown)
{
  constexpr unsigned w = 176, h = 144;
  dialog_.Sink()->Show();
  Open(dialog_, w, h);
  ASSERT_TRUE(WaitFor([&] { return dialog_.isVisible() && dialog_.size() == QSize(w, h); }));
  std::mt19937 random(7);
  VideoPicture picture{w, h, std::vector<BYTE>(VideoPicture::Bytes(w, h))};
  for (BYTE& b : picture.yuv)
    b = static_cast<BYTE>(random());
  const std::vector<BYTE> yuv = picture.yuv;
  dialog_.Sink()->Picture(std::move(picture));
  ASSERT_TRUE(WaitFor([&] { return dialog_.PictureCount() == 1; }));
  const QImage shown = dialog_.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), QSize(w, h));
  auto clip = [](long value) { return static_cast<int>(std::clamp(value >> 16, 0L, 255L)); };
  for (unsigned row = 0; row < h; ++row)
    for (unsigned x = 0; x < w; ++x) {
      const long y = (yuv[row * w + x] - 16) * 76309L;
      const int u = yuv[w * h + (row / 2) * (w / 2) + x / 2] - 128;
      const int v = yuv[w * h * 5 / 4 + (row / 2) * (w / 2) + x / 2] - 128;
      const QRgb pixel = shown.pixel(static_cast<int>(x), static_cast<int>(row));
      ASSERT_NEAR(qBlue(pixel), clip(y + u * 132201L), 2) << row << "," << x;
      ASSERT_NEAR(qGreen(pixel), clip(y - u * 25675L - v * 53279L), 2) << row << "," << x;
      ASSERT_NEAR(qRed(pixel), clip(y + v * 104597L), 2) << row << "," << x;
    }
}

TEST_F(VideoDialogTest, PicturesThatDoNotFillTheirSizeAreNotPainted)
{
  dialog_.Sink()->Show();
  ASSERT_TRUE(WaitFor([&] { return dialog_.isVisible(); }));
  struct Case {
    const char* what;
    VideoPicture picture;
  };
  std::vector<Case> cases;
  cases.push_back({"short", video_test::TestPicture(176, 144, 1)});
  cases.back().picture.yuv.resize(176 * 144 * 3 / 2 - 1);
  cases.push_back({"long", video_test::TestPicture(176, 144, 1)});
  cases.back().picture.yuv.push_back(0);
  cases.push_back({"no width", video_test::TestPicture(176, 144, 1)});
  cases.back().picture.width = 0;
  cases.push_back({"odd width", VideoPicture{175, 144, std::vector<BYTE>(VideoPicture::Bytes(175, 144))}});
  cases.push_back({"too wide", VideoPicture{354, 288, std::vector<BYTE>(354 * 288 * 3 / 2)}});
  cases.push_back({"empty", VideoPicture{}});
  for (Case& c : cases) {
    dialog_.Sink()->Picture(std::move(c.picture));
    ASSERT_TRUE(WaitForQueued(&dialog_));  // the picture has been handled
    EXPECT_EQ(dialog_.PictureCount(), 0u) << c.what;
    EXPECT_TRUE(dialog_.ShowsLogo()) << c.what;
  }
}

// Pictures given while the UI thread is stalled wait as one: the newest.
TEST_F(VideoDialogTest, AStalledUiThreadKeepsOnlyTheNewestPicture)
{
  dialog_.Sink()->Show();
  Open(dialog_, 176, 144);
  ASSERT_TRUE(WaitFor([&] { return dialog_.isVisible(); }));
  // The UI thread is busy elsewhere (here: joining the media threads) while they give their
  // pictures.
  constexpr unsigned kPicturesEach = 150;
  std::atomic<unsigned> posted{0};
  const std::shared_ptr<VideoSink> sink = dialog_.Sink();
  std::vector<std::thread> media;
  for (int t = 0; t < 3; ++t)
    media.emplace_back([&, t] {
      for (unsigned n = 0; n < kPicturesEach; ++n) {
        sink->Picture(video_test::TestPicture(176, 144, 100 + t));
        ++posted;
      }
    });
  for (std::thread& thread : media)
    thread.join();
  EXPECT_EQ(posted.load(), 3 * kPicturesEach);
  ASSERT_TRUE(WaitForQueued(&dialog_));  // everything given has been handled
  EXPECT_EQ(dialog_.PictureCount(), 1u) << "one picture waited, not " << posted.load();
  const int shown = video_test::ShownPictureNumber(dialog_.grab().toImage());
  EXPECT_TRUE(shown >= 100 && shown <= 102) << shown;
}

// The end of a channel: the picture still waiting is not painted, the window hides.
TEST_F(VideoDialogTest, APictureWaitingAtHideIsNotPainted)
{
  dialog_.Sink()->Show();
  ASSERT_TRUE(WaitFor([&] { return dialog_.isVisible(); }));
  std::thread([sink = dialog_.Sink()] {
    sink->Picture(video_test::TestPicture(176, 144, 5));
    sink->Hide();
  }).join();
  ASSERT_TRUE(WaitForQueued(&dialog_));
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(dialog_.PictureCount(), 0u);
}

// A media thread may keep the sink after the window went: it takes every call and does nothing.
TEST(VideoDialogGone, ItsSinkTakesEverythingAndDoesNothing)
{
  std::shared_ptr<VideoSink> sink;
  {
    VideoDialog dialog;
    sink = dialog.Sink();
    sink->Show();
    sink->Picture(video_test::TestPicture(176, 144, 1));  // queued, dropped with the window
  }
  std::thread([&] {
    sink->Show();
    sink->SetSize(VideoSize{176, 144, true});
    for (int n = 0; n < 3; ++n)
      sink->Picture(video_test::TestPicture(176, 144, n));
    sink->Hide();
  }).join();
  // Whatever was queued has had its turn: a marker queued after it on this thread runs.
  QObject marker;
  EXPECT_TRUE(WaitForQueued(&marker));
}

#ifndef QT_NO_DEBUG
using VideoDialogDeathTest = VideoDialogTest;

TEST_F(VideoDialogDeathTest, PaintingOffTheUiThreadStopsADebugBuild)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([&] { dialog_.DrawPicture(video_test::TestPicture(176, 144, 1)); }).join(),
               "user-interface thread");
}
#endif

}  // namespace
}  // namespace video
