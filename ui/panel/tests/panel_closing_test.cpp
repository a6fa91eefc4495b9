// The closing order: the close button, a queued close, Esc and the window manager's close all take the
// panel's close steps (last number saved, call hung up); during a call the close button hangs
// up first.
#include "panel_test_support.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace panel;
using panel_test::ManualClock;
using panel_test::OfflineServices;
using panel_test::PostState;

class PanelClosing : public testing::Test {
 protected:
  void SetUp() override
  {
    folder_.WriteConfig("LastNumber=8002\nGKCount=1\nGK0=127.0.0.1\n");
    panel_.show();
  }
  bool Closed() const { return panel_.isHidden(); }
  bool LastNumberWritten() const
  {
    // Without a registration the panel's last number is empty; the close steps write it.
    return folder_.Config().find("LastNumber=\n") != std::string::npos;
  }

  panel_test::ProgramFolder folder_;
  panel_test::NoSoundCard noSoundCard_;
  ManualClock clock_;
  gui::Session session_;
  MainPanelDialog panel_{session_, nullptr, OfflineServices(clock_)};
};

TEST_F(PanelClosing, TheCloseButtonClosesAtOnceOutsideACall)
{
  for (PanelState state : {PANEL_IDLE}) {
    PostState(panel_, state);
    QSignalSpy finished(&panel_, &QDialog::finished);
    panel_.Button(IDC_CLOSE)->click();
    EXPECT_FALSE(Closed()) << "the close is queued";
    panel_test::Pump();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(panel_.result(), QDialog::Rejected);
    EXPECT_TRUE(LastNumberWritten());
    EXPECT_NE(folder_.Config().find("GK0=127.0.0.1"), std::string::npos) << "the rest stays";
  }
}

// The close button in a call hangs up, ends the call on the panel and closes it once control is
// back in its event loop; the engine's cleared event is not waited for.
TEST_F(PanelClosing, TheCloseButtonInACallHangsUpAndCloses)
{
  PostState(panel_, PANEL_IN_CALL);
  panel_.Button(IDC_CLOSE)->click();
  EXPECT_EQ(panel_.Controller().State(), PANEL_CLOSING);
  EXPECT_EQ(panel_.Controller().StatusText(), QString::fromUtf8(kIdleText));
  EXPECT_FALSE(Closed()) << "closed from the event loop";
  panel_test::Pump();
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(LastNumberWritten());
}

TEST_F(PanelClosing, WmCloseDuringACallClosesAtOnce)
{
  PostState(panel_, PANEL_IN_CALL);
  panel_test::PostClose(panel_);
  EXPECT_TRUE(Closed());
  EXPECT_EQ(panel_.Controller().State(), PANEL_CLOSING);
  EXPECT_TRUE(LastNumberWritten());
}

TEST_F(PanelClosing, EscTakesTheCloseSteps)
{
  PostState(panel_, PANEL_IDLE);
  QTest::keyClick(&panel_, Qt::Key_Escape);
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(LastNumberWritten());
}

TEST_F(PanelClosing, TheWindowManagersCloseTakesTheCloseSteps)
{
  PostState(panel_, PANEL_CALLING);
  EXPECT_TRUE(panel_.close());
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(LastNumberWritten());
  EXPECT_EQ(panel_.result(), QDialog::Rejected);
}

TEST_F(PanelClosing, EnterNeverClosesThePanel)
{
  for (PanelState state : {PANEL_OFFLINE, PANEL_IDLE, PANEL_IN_CALL, PANEL_RINGING}) {
    PostState(panel_, state);
    QTest::keyClick(&panel_, Qt::Key_Return);
    QTest::keyClick(&panel_, Qt::Key_Enter, Qt::KeypadModifier);
    panel_.accept();
    EXPECT_FALSE(Closed()) << state;
  }
  EXPECT_FALSE(LastNumberWritten());
}

TEST_F(PanelClosing, ASecondCloseDoesNothingMore)
{
  panel_test::PostClose(panel_);
  ASSERT_TRUE(Closed());
  folder_.WriteConfig("LastNumber=9\n");
  panel_test::PostClose(panel_);
  panel_.close();
  EXPECT_EQ(folder_.Config(), "[Config]\nLastNumber=9\n");
}

}  // namespace
