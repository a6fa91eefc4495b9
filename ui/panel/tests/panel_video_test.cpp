// The panel's video windows and its preview window: made hidden before the endpoint, the
// preview button opening one preview, the engine's request closing it and the panel leaving
// PANEL_PREVIEW; closing the panel with the preview open.
#include "panel_test_support.h"

#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"

#include <addressbook/address_book_dialog.h>

#include <engine/video_window.h>
#include <video/capture_preview_window.h>
#include <video/preview_dialog.h>
#include <video/video_dialog.h>

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using namespace panel;
using panel_test::ManualClock;
using panel_test::OfflineServices;
using panel_test::OpenWindow;
using panel_test::Window;

class PanelVideo : public testing::Test {
 protected:
  PanelVideo()
  {
    // No camera: the preview shows no picture, and no camera of the machine is touched.
    setenv("ORVANE_VIDEO_DEVICE_FOLDER", (folder_ / "no-cameras").c_str(), 1);
    panel_.show();
  }
  ~PanelVideo() override { unsetenv("ORVANE_VIDEO_DEVICE_FOLDER"); }

  panel_test::ProgramFolder folder_;
  panel_test::NoSoundCard noSoundCard_;
  ManualClock clock_;
  gui::Session session_;
  MainPanelDialog panel_{session_, nullptr, OfflineServices(clock_)};
};

TEST_F(PanelVideo, VideoWindowsHiddenTitledWithTheirSinks)
{
  video::VideoDialog* local = Window<video::VideoDialog>(panel_, QStringLiteral("localVideo"));
  video::VideoDialog* remote = Window<video::VideoDialog>(panel_, QStringLiteral("remoteVideo"));
  ASSERT_NE(local, nullptr);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(local->windowTitle(), QStringLiteral("本地视频"));
  EXPECT_EQ(remote->windowTitle(), QStringLiteral("对方视频"));
  EXPECT_FALSE(local->isVisible());
  EXPECT_FALSE(remote->isVisible());
  ASSERT_NE(local->Sink(), nullptr);
  ASSERT_NE(remote->Sink(), nullptr);

  // What a video channel tells the window from its thread shows it; its end hides it.
  std::thread([sink = remote->Sink()] { sink->Show(); }).join();
  ASSERT_TRUE(panel_test::PumpUntil([&] { return remote->isVisible(); }));
  std::thread([sink = remote->Sink()] { sink->Hide(); }).join();
  ASSERT_TRUE(panel_test::PumpUntil([&] { return !remote->isVisible(); }));
}

TEST_F(PanelVideo, PreviewButtonOpensOnePreviewThatTheEngineCanClose)
{
  QTest::mouseClick(panel_.Button(IDC_PREVIEW), Qt::LeftButton);
  QPointer<video::PreviewDialog> preview = OpenWindow<video::PreviewDialog>(panel_);
  ASSERT_FALSE(preview.isNull());
  EXPECT_TRUE(preview->isVisible());
  EXPECT_EQ(panel_.Controller().State(), PANEL_PREVIEW);
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("本地预览"));
  // The camera's start has been tried: it runs, or the window says there is none.
  ASSERT_TRUE(panel_test::PumpUntil(
      [&] { return preview->Preview()->IsRunning() || !preview->VideoArea()->Notice().isEmpty(); }));
  gui_testing::SaveScreenshot(preview, "panel_preview_no_camera");

  QTest::mouseClick(panel_.Button(IDC_PREVIEW), Qt::LeftButton);
  EXPECT_EQ(panel_.findChildren<video::PreviewDialog*>(), QList<video::PreviewDialog*>{preview.data()})
      << "the open window, not a second one";

  // A call answered by the engine asks for the preview to close, from a stack thread.
  std::thread([receiver = panel_.EngineEvents()->Receiver()] { receiver->OnClosePreview(); }).join();
  ASSERT_TRUE(panel_test::PumpUntil([&] { return preview.isNull(); })) << "deleted, later";
  EXPECT_EQ(panel_.findChild<video::PreviewDialog*>(), nullptr);
  EXPECT_EQ(panel_.Controller().State(), PANEL_OFFLINE) << "not registered";
}

TEST_F(PanelVideo, ClosingThePanelTakesTheOpenPreview)
{
  QTest::mouseClick(panel_.Button(IDC_PREVIEW), Qt::LeftButton);
  QPointer<video::PreviewDialog> preview = OpenWindow<video::PreviewDialog>(panel_);
  ASSERT_FALSE(preview.isNull());
  panel_.OnClose();
  EXPECT_TRUE(preview.isNull());
  EXPECT_EQ(panel_.findChild<video::PreviewDialog*>(), nullptr);
}

// The program runs the panel modally (exec), which blocks every window that is not the panel's.
// The preview is one of the panel's windows: the window system's close request and Esc reach
// it, and the panel returns from PANEL_PREVIEW. Without a camera the window says so.
// Which windows the application's modal window blocks: Qt tells each window's widget.
class BlockedWindows : public QObject {
 public:
  BlockedWindows() { qApp->installEventFilter(this); }
  ~BlockedWindows() override { qApp->removeEventFilter(this); }
  bool Blocked(QObject* window) const { return blocked_.contains(window); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::WindowBlocked)
      blocked_.insert(watched);
    else if (event->type() == QEvent::WindowUnblocked)
      blocked_.remove(watched);
    return false;
  }

 private:
  QSet<QObject*> blocked_;
};

class ModalPanelVideo : public PanelVideo {
 protected:
  BlockedWindows blocked;
  ModalPanelVideo()
  {
    panel_.hide();
    panel_.setWindowModality(Qt::ApplicationModal);  // what exec() sets
    panel_.show();
  }
};

TEST_F(ModalPanelVideo, ThePreviewTakesTheCloseRequestAndEsc)
{
  enum class CloseBy { WindowManager, Escape };
  for (const CloseBy how : {CloseBy::WindowManager, CloseBy::Escape}) {
    SCOPED_TRACE(how == CloseBy::WindowManager ? "close request" : "Esc");
    QTest::mouseClick(panel_.Button(IDC_PREVIEW), Qt::LeftButton);
    QPointer<video::PreviewDialog> preview = OpenWindow<video::PreviewDialog>(panel_);
    ASSERT_FALSE(preview.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview, gui_testing::kPatienceMs));
    EXPECT_EQ(panel_.Controller().State(), PANEL_PREVIEW);
    EXPECT_FALSE(blocked.Blocked(preview)) << "the modal panel lets input through to it";
    ASSERT_TRUE(panel_test::PumpUntil([&] { return !preview->VideoArea()->Notice().isEmpty(); }));
    EXPECT_EQ(preview->VideoArea()->Notice(), QString::fromUtf8(video::PreviewDialog::kNoCameraText));
    gui_testing::SaveScreenshot(preview, "panel_preview_modal_no_camera");

    if (how == CloseBy::WindowManager)
      preview->windowHandle()->close();  // the platform window's close request
    else
      QTest::keyClick(preview->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(panel_test::PumpUntil([&] { return preview.isNull(); })) << "closed and deleted";
    EXPECT_EQ(panel_.findChild<video::PreviewDialog*>(), nullptr);
    EXPECT_EQ(panel_.Controller().State(), PANEL_OFFLINE) << "not registered";
    EXPECT_TRUE(panel_.isVisible()) << "Esc closed the preview, not the panel";
  }
}

// Every window the panel opens by itself (not modally) is one of the panel's windows: none of
// them is blocked while the panel runs modally.
TEST_F(ModalPanelVideo, NoWindowThePanelOpensIsBlocked)
{
  panel_.OnTextChat();
  panel_.OnAddressBook();
  panel_.OnPreview();
  auto* local = Window<video::VideoDialog>(panel_, QStringLiteral("localVideo"));
  auto* remote = Window<video::VideoDialog>(panel_, QStringLiteral("remoteVideo"));
  ASSERT_NE(local, nullptr);
  ASSERT_NE(remote, nullptr);
  local->Sink()->Show();
  remote->Sink()->Show();
  const std::pair<const char*, QWidget*> windows[] = {
      {"chat", OpenWindow<dialogs::ChatDialog>(panel_)},
      {"address book", OpenWindow<dialogs::AddressBookDialog>(panel_)},
      {"preview", OpenWindow<video::PreviewDialog>(panel_)},
      {"local video", local},
      {"remote video", remote},
  };
  for (const auto& [name, window] : windows) {
    SCOPED_TRACE(name);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(panel_test::PumpUntil([&] { return window->isVisible(); }));
    EXPECT_FALSE(blocked.Blocked(window));
  }
  // A pop-up closes when another window shows: the system menu last.
  panel_.ShowSystemMenu(panel_.geometry().center());
  QPointer<QMenu> menu = panel_.findChild<QMenu*>(QStringLiteral("systemMenu"));
  ASSERT_FALSE(menu.isNull());
  ASSERT_TRUE(panel_test::PumpUntil([&] { return menu && menu->isVisible(); }));
  EXPECT_FALSE(blocked.Blocked(menu));
}

}  // namespace
