// The network-test dialog offscreen with a test function in place of the library's network test:
// the dots, the silent verdicts, and Esc or a close request before the verdict (which must then
// start nothing).
// The verdicts that set up the agent, against the stand-in servers, are in the fixed-ports test.
#include "dialogs/network_test_dialog.h"

#include "startup_fixture.h"

#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"

#include <kestrova/kestrova.h>

#include <QKeyEvent>
#include <QLabel>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using dialogs::NetworkTestDialog;
using startup_testing::PumpUntil;

using NetworkTestDialogTest = startup_testing::ProgramFolderTest;

// A network test that returns its verdict only when released.
class HeldTest {
 public:
  explicit HeldTest(int verdict) : state_(std::make_shared<State>()) { state_->verdict = verdict; }
  NetworkTestDialog::NetworkTest Function() const
  {
    return [state = state_] {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->changed.wait(lock, [&] { return state->released; });
      return state->verdict;
    };
  }
  void Release() const
  {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->released = true;
    }
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int verdict = 0;
  };
  std::shared_ptr<State> state_;
};

TEST_F(NetworkTestDialogTest, DotsGrowUntilTheVerdictThenThirtyFiveAndItClosesItself)
{
  gui_testing::MessageBoxRecorder boxes;
  HeldTest test(NETENV_PUBLIC);
  NetworkTestDialog dialog(nullptr, test.Function());
  int agentStarts = 0;
  QObject::connect(&dialog, &NetworkTestDialog::agentStarted, [&agentStarts] { ++agentStarts; });
  QString dotsMeanwhile;
  QElapsedTimer sinceVerdict;
  // Looks often; once the dots have begun, takes them and releases the verdict.
  QTimer later;
  QObject::connect(&later, &QTimer::timeout, [&] {
    if (dialog.DotsText().isEmpty())
      return;
    later.stop();
    dotsMeanwhile = dialog.DotsText();
    gui_testing::SaveScreenshot(&dialog, QStringLiteral("network_test_dialog"));
    dialog.findChild<QLabel*>(QStringLiteral("dots"))->setText(QString(35, QLatin1Char('.')));
    startup_testing::ExpectTextsFit(dialog);
    dialog.findChild<QLabel*>(QStringLiteral("dots"))->setText(dialog.DotsText());
    sinceVerdict.start();
    test.Release();
  });
  later.start(10);
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  // The verdict, then the pause (a precise timer: never early).
  EXPECT_GE(sinceVerdict.elapsed(), NetworkTestDialog::kClosePauseMs);
  EXPECT_GE(dotsMeanwhile.size(), 1);
  EXPECT_LE(dotsMeanwhile.size(), 3) << "taken at the first tick, or soon after it";
  EXPECT_EQ(dotsMeanwhile, QString(dotsMeanwhile.size(), QLatin1Char('.')));
  EXPECT_EQ(dialog.DotsText(), QString(35, QLatin1Char('.')));
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("dots"))->text(), dialog.DotsText());
  EXPECT_EQ(agentStarts, 0);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_FALSE(Exists("quelmin"));
}

// The dot row restarts at one dot after 35 ticks; the counter restarts at 0, so later rows reach
// one dot more before they restart.
TEST_F(NetworkTestDialogTest, TheDotRowRestartsAfterThirtyFiveTicks)
{
  NetworkTestDialog dialog(nullptr, [] { return NETENV_PUBLIC; });  // never started here
  auto tick = [&](int count) {
    for (int i = 0; i < count; ++i)
      dialog.TickDots();
    return static_cast<int>(dialog.DotsText().size());
  };
  EXPECT_EQ(tick(35), 35);
  EXPECT_EQ(tick(1), 1);
  EXPECT_EQ(tick(35), 36);
  EXPECT_EQ(tick(1), 1);
  EXPECT_EQ(tick(3), 4);
}

TEST_F(NetworkTestDialogTest, VerdictsThatNeedNoAgentCloseSilently)
{
  for (int verdict : {NETENV_PUBLIC, NETENV_NO_INTERFACES, NETENV_PUBLIC_LOSSY, NETENV_SERVER_UNREACHABLE,
                      NETENV_IS_TEST_SERVER, NETENV_MIXED_NAT}) {
    SCOPED_TRACE(verdict);
    gui_testing::MessageBoxRecorder boxes;
    NetworkTestDialog dialog(nullptr, [verdict] { return verdict; });
    int agentStarts = 0;
    QObject::connect(&dialog, &NetworkTestDialog::agentStarted, [&agentStarts] { ++agentStarts; });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(agentStarts, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(Exists("quelmin"));
  }
}

// Esc, and the window manager's close request (its close box, Alt+F4), end the dialog at once
// as a cancel; the verdict that comes later starts nothing.
TEST_F(NetworkTestDialogTest, EscOrACloseRequestEndsItAtOnceAndALateVerdictStartsNothing)
{
  const struct {
    const char* name;
    std::function<void(NetworkTestDialog&)> end;
  } ends[] = {
      {"Esc",
       [](NetworkTestDialog& dialog) {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&dialog, &press);
       }},
      {"close request", [](NetworkTestDialog& dialog) { EXPECT_TRUE(dialog.close()); }},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    gui_testing::MessageBoxRecorder boxes;
    HeldTest test(NETENV_NAT);
    const std::filesystem::path cwd = std::filesystem::current_path();
    int agentStarts = 0;
    {
      NetworkTestDialog dialog(nullptr, test.Function());
      QObject::connect(&dialog, &NetworkTestDialog::agentStarted, [&agentStarts] { ++agentStarts; });
      QTimer later;
      later.setSingleShot(true);
      QObject::connect(&later, &QTimer::timeout, [&] { end.end(dialog); });
      later.start(100);
      EXPECT_EQ(dialog.exec(), QDialog::Rejected);
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(startup::BackgroundWork::Running(), 1);
      test.Release();  // the verdict comes while the dialog object still exists ...
      ASSERT_TRUE(PumpUntil([] { return startup::BackgroundWork::Running() == 0; }));
      // The worker is done: the verdict it queued is ahead of a marker queued now.
      ASSERT_TRUE(gui_testing::WaitForQueued(&dialog));
    }
    // ... and is dropped: no configuration query, no agent, the folder left as it was.
    EXPECT_EQ(agentStarts, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(Exists("quelmin"));
    EXPECT_EQ(std::filesystem::current_path(), cwd);
  }
}

TEST_F(NetworkTestDialogTest, AWorkerOutlivesItsDialogAndItsVerdictIsDropped)
{
  HeldTest test(NETENV_NAT);
  int agentStarts = 0;
  {
    NetworkTestDialog dialog(nullptr, test.Function());
    QObject::connect(&dialog, &NetworkTestDialog::agentStarted, [&agentStarts] { ++agentStarts; });
    QTimer enter;
    enter.setSingleShot(true);
    QObject::connect(&enter, &QTimer::timeout, [&] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(&dialog, &press);
    });
    enter.start(50);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  }  // destroyed while its worker still runs
  test.Release();
  ASSERT_TRUE(PumpUntil([] { return startup::BackgroundWork::Running() == 0; }));
  QObject marker;  // queued after whatever the worker queued
  ASSERT_TRUE(gui_testing::WaitForQueued(&marker));
  EXPECT_EQ(agentStarts, 0);
  EXPECT_FALSE(Exists("quelmin"));
}

}  // namespace
