// The panel's video windows and its preview window: made hidden and published before the
// endpoint, the preview button opening one preview, a WM_CLOSE from the engine closing it and
// the panel leaving PANEL_PREVIEW; closing the panel with the preview open.
#include "panel_test_support.h"

#include "gui_testing/gui_testing.h"

#include <engine/video_window.h>
#include <video/preview_dialog.h>
#include <video/video_dialog.h>

#include <QAbstractButton>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace panel;
using panel_test::ManualClock;
using panel_test::OfflineServices;

class PanelVideo : public testing::Test {
protected:
    PanelVideo()
    {
        // No camera: the preview shows no picture, and no camera of the machine is touched.
        setenv("ORVANE_VIDEO_DEVICE_FOLDER", (folder / "no-cameras").c_str(), 1);
        panel.show();
    }
    ~PanelVideo() override { unsetenv("ORVANE_VIDEO_DEVICE_FOLDER"); }

    panel_test::ProgramFolder folder;
    panel_test::NoSoundCard noSoundCard;
    ManualClock clock;
    MainPanelDialog panel{nullptr, OfflineServices(clock)};
};

TEST_F(PanelVideo, VideoWindowsHiddenTitledAndPublished)
{
    ui::VideoDialog* local = panel.LocalVideoDialog();
    ui::VideoDialog* remote = panel.RemoteVideoDialog();
    ASSERT_NE(local, nullptr);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(local->windowTitle(), QStringLiteral("本地视频"));
    EXPECT_EQ(remote->windowTitle(), QStringLiteral("对方视频"));
    EXPECT_FALSE(local->isVisible());
    EXPECT_FALSE(remote->isVisible());
    EXPECT_EQ(GetLocalVideoWindow(), local->GetSafeHwnd());
    EXPECT_EQ(GetRemoteVideoWindow(), remote->GetSafeHwnd());

    // What a video channel posts shows the window; its end hides it.
    PostMessage(GetRemoteVideoWindow(), WM_VIDEO_SHOW, 0, 0);
    ASSERT_TRUE(panel_test::PumpUntil([&] { return remote->isVisible(); }));
    PostMessage(GetRemoteVideoWindow(), WM_VIDEO_HIDE, 0, 0);
    ASSERT_TRUE(panel_test::PumpUntil([&] { return !remote->isVisible(); }));
}

TEST_F(PanelVideo, PreviewButtonOpensOnePreviewThatTheEngineCanClose)
{
    QTest::mouseClick(panel.Button(IDC_PREVIEW), Qt::LeftButton);
    QPointer<ui::PreviewDialog> preview = panel.PreviewWindow();
    ASSERT_FALSE(preview.isNull());
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(panel.State(), PANEL_PREVIEW);
    EXPECT_EQ(panel.StatusText(), QStringLiteral("本地预览"));
    panel_test::Pump();
    QTest::qWait(ui::PreviewDialog::kStartDelayMs * 3);
    gui_testing::SaveScreenshot(preview, "panel_preview_no_camera");

    QTest::mouseClick(panel.Button(IDC_PREVIEW), Qt::LeftButton);
    EXPECT_EQ(panel.PreviewWindow(), preview.data()) << "the open window, not a second one";

    // A call answered by the engine posts WM_CLOSE to the preview.
    PostMessage(preview->GetSafeHwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(panel_test::PumpUntil([&] { return preview.isNull(); })) << "deleted, later";
    EXPECT_EQ(panel.PreviewWindow(), nullptr);
    EXPECT_EQ(panel.State(), PANEL_OFFLINE) << "not registered";
}

TEST_F(PanelVideo, ClosingThePanelTakesTheOpenPreview)
{
    QTest::mouseClick(panel.Button(IDC_PREVIEW), Qt::LeftButton);
    QPointer<ui::PreviewDialog> preview = panel.PreviewWindow();
    ASSERT_FALSE(preview.isNull());
    panel.OnClose();
    EXPECT_TRUE(preview.isNull());
    EXPECT_EQ(panel.PreviewWindow(), nullptr);
}

}  // namespace
