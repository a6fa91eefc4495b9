// The video windows on their own: how the panel prepares them, what the posted messages do to
// them, which pictures they paint, and that a stalled UI thread keeps one picture waiting.
#include "video/video_dialog.h"
#include "video/video_logo.h"

#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"
#include "picture_check.h"

#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ui {
namespace {

using namespace std::chrono_literals;
using gui_testing::WaitFor;

// Posts a placement the way VideoOutputWindow does.
class Placement : public MessagePayload {
 public:
  explicit Placement(VideoPlacement p) : placement(p) {}
  LPARAM Param() const override { return reinterpret_cast<LPARAM>(&placement); }
  VideoPlacement placement;
};

void Place(HWND window, int x, int y, unsigned width, unsigned height)
{
  ASSERT_TRUE(PostMessage(window, WM_VIDEO_PLACE, 0, std::make_unique<Placement>(VideoPlacement{x, y, width, height})));
}

class VideoDialogTest : public testing::Test {
 protected:
  VideoDialogTest() { dialog.Prepare(QStringLiteral("对方视频")); }
  VideoDialog dialog;
  std::shared_ptr<VideoPictureSlot> slot = std::make_shared<VideoPictureSlot>();
};

TEST_F(VideoDialogTest, PreparedHiddenTitledWithIconAndNoWayToCloseIt)
{
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("对方视频"));
  EXPECT_FALSE(dialog.windowIcon().isNull());
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint) << "close box greyed";
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
  ASSERT_NE(dialog.GetSafeHwnd(), nullptr);

  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_SHOW, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
  // Neither the window manager's close, nor Enter, nor Escape end it.
  EXPECT_FALSE(dialog.close());
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(&dialog, Qt::Key(key));
    EXPECT_TRUE(dialog.isVisible()) << key;
  }
  EXPECT_EQ(dialog.result(), 0);
}

TEST_F(VideoDialogTest, ShowsTheLogoUntilTheFirstPictureThenThePictureUpright)
{
  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_SHOW, 0, 0));
  Place(dialog.GetSafeHwnd(), 20, 20, 352, 288);
  ASSERT_TRUE(WaitFor([&] { return dialog.isVisible() && dialog.size() == QSize(352, 288); }));
  EXPECT_TRUE(dialog.ShowsLogo());
  const QImage logo = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(logo, VideoLogo().convertToFormat(QImage::Format_RGB32)) << "the logo one to one";
  gui_testing::SaveScreenshot(&dialog, "video_dialog_logo");

  ASSERT_TRUE(PostVideoPicture(dialog.GetSafeHwnd(), slot, video_test::TestPicture(352, 288, 77)));
  ASSERT_TRUE(WaitFor([&] { return dialog.PictureCount() == 1; }));
  EXPECT_EQ(video_test::ShownPictureNumber(dialog.grab().toImage()), 77);
  gui_testing::SaveScreenshot(&dialog, "video_dialog_picture");

  // Hidden at the end of the channel; the next channel starts on the logo again.
  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_HIDE, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_SHOW, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
  EXPECT_TRUE(dialog.ShowsLogo());
}

// The local window's pictures name their source: the title tells the camera from the test
// picture standing in for it, and a new channel starts on the title alone.
TEST_F(VideoDialogTest, TheTitleNamesTheSourceOfThePictures)
{
  dialog.Prepare(QStringLiteral("本地视频"));
  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_SHOW, 0, 0));
  Place(dialog.GetSafeHwnd(), 20, 20, 176, 144);
  ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
  const struct {
    const char* source;
    QString title;
  } steps[] = {
      {"/dev/video0", QStringLiteral("本地视频 - /dev/video0")},
      {VIDEO_TEST_PICTURE_SOURCE, QStringLiteral("本地视频 - test picture")},
      {"", QStringLiteral("本地视频 - test picture")},  // not told: unchanged
      {"/dev/video0", QStringLiteral("本地视频 - /dev/video0")},
  };
  unsigned count = 0;
  for (const auto& step : steps) {
    VideoPicture picture = video_test::TestPicture(176, 144, 5);
    picture.source = step.source;
    ASSERT_TRUE(PostVideoPicture(dialog.GetSafeHwnd(), slot, std::move(picture)));
    ASSERT_TRUE(WaitFor([&] { return dialog.PictureCount() == count + 1; }));
    ++count;
    EXPECT_EQ(dialog.windowTitle(), step.title) << step.source;
  }
  gui_testing::SaveScreenshot(&dialog, "video_dialog_source");
  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_HIDE, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("本地视频"));
}

TEST_F(VideoDialogTest, PlacedWithTheClientAreaOfThePicture)
{
  struct Case {
    int x, y;
    unsigned width, height;
    bool taken;
  };
  const Case cases[] = {
      {20, 20, 352, 288, true},  {176 + VIDEO_DIALOG_FRAME + 22, 20, 176, 144, true},
      {40, 40, 353, 288, false}, {40, 40, 352, 289, false},
      {40, 40, 0, 144, false},
  };
  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_SHOW, 0, 0));
  QPoint position;
  QSize size;
  for (const Case& c : cases) {
    Place(dialog.GetSafeHwnd(), c.x, c.y, c.width, c.height);
    QTest::qWait(50);
    if (c.taken) {
      position = QPoint(c.x, c.y);
      size = QSize(int(c.width), int(c.height));
    }
    EXPECT_EQ(dialog.pos(), position) << c.width << "x" << c.height;
    EXPECT_EQ(dialog.size(), size) << c.width << "x" << c.height;
  }
}

// A change of picture size mid-call resizes the window where it stands: not moved back, not
// raised over what the user works in, the focus left alone.
TEST_F(VideoDialogTest, ALaterChangeOfSizeKeepsThePlaceAndTheFocus)
{
  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_SHOW, 0, 0));
  Place(dialog.GetSafeHwnd(), 20, 20, 352, 288);
  ASSERT_TRUE(WaitFor([&] { return dialog.isVisible() && dialog.size() == QSize(352, 288); }));
  dialog.move(300, 200);  // where the user put it
  QWidget other;
  other.show();
  other.activateWindow();
  QTest::qWait(50);
  const bool otherActive = other.isActiveWindow();

  VideoPlacement resize{40, 40, 176, 144};
  resize.move = false;
  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_PLACE, 0, std::make_unique<Placement>(resize)));
  ASSERT_TRUE(WaitFor([&] { return dialog.size() == QSize(176, 144); }));
  EXPECT_EQ(dialog.pos(), QPoint(300, 200));
  if (otherActive) {
    EXPECT_TRUE(other.isActiveWindow()) << "the focus stayed where it was";
  }
}

TEST_F(VideoDialogTest, PicturesThatDoNotFillTheirSizeAreNotPainted)
{
  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_SHOW, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
  struct Case {
    const char* what;
    VideoPicture picture;
  };
  std::vector<Case> cases;
  cases.push_back({"short", video_test::TestPicture(176, 144, 1)});
  cases.back().picture.rgb.resize(176 * 144 * 3 - 1);
  cases.push_back({"long", video_test::TestPicture(176, 144, 1)});
  cases.back().picture.rgb.push_back(0);
  cases.push_back({"no width", video_test::TestPicture(176, 144, 1)});
  cases.back().picture.width = 0;
  cases.push_back({"too wide", VideoPicture{354, 288, std::vector<BYTE>(354 * 288 * 3)}});
  cases.push_back({"empty", VideoPicture{}});
  for (Case& c : cases) {
    ASSERT_TRUE(PostVideoPicture(dialog.GetSafeHwnd(), slot, std::move(c.picture)));
    QTest::qWait(30);
    EXPECT_EQ(dialog.PictureCount(), 0u) << c.what;
    EXPECT_TRUE(dialog.ShowsLogo()) << c.what;
  }
}

// Pictures posted while the UI thread is stalled wait as one: the newest.
TEST_F(VideoDialogTest, AStalledUiThreadKeepsOnlyTheNewestPicture)
{
  ASSERT_TRUE(PostMessage(dialog.GetSafeHwnd(), WM_VIDEO_SHOW, 0, 0));
  Place(dialog.GetSafeHwnd(), 20, 20, 176, 144);
  ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
  std::atomic<bool> stop{false};
  std::atomic<unsigned> posted{0};
  std::vector<std::thread> media;
  for (int t = 0; t < 3; ++t)
    media.emplace_back([&, t] {
      for (unsigned n = 0; !stop; ++n) {
        PostVideoPicture(dialog.GetSafeHwnd(), slot, video_test::TestPicture(176, 144, 100 + t));
        ++posted;
        std::this_thread::sleep_for(2ms);
      }
    });
  std::this_thread::sleep_for(2s);  // the UI thread is busy elsewhere
  stop = true;
  for (std::thread& thread : media)
    thread.join();
  EXPECT_GT(posted.load(), 300u);
  QTest::qWait(100);
  EXPECT_EQ(dialog.PictureCount(), 1u) << "one picture waited, not " << posted.load();
  const int shown = video_test::ShownPictureNumber(dialog.grab().toImage());
  EXPECT_TRUE(shown >= 100 && shown <= 102) << shown;
}

#ifndef QT_NO_DEBUG
using VideoDialogDeathTest = VideoDialogTest;

TEST_F(VideoDialogDeathTest, PaintingOffTheUiThreadStopsADebugBuild)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([&] { dialog.DrawPicture(video_test::TestPicture(176, 144, 1)); }).join(),
               "user-interface thread");
}
#endif

}  // namespace
}  // namespace ui
