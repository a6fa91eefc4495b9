// The network-test dialog "测试网络环境": runs the library's network-environment test on a
// worker thread while a row of dots grows; when the verdict says the telephone sits behind NAT
// or cannot be reached from outside, it has the agent set up (InitAgent, then OpenAgent, from
// the program's folder) on a worker as well, then closes itself. It tells its owner through
// agentStarted once OpenAgent was called (the agent counts as running from then on).
//
// The workers share nothing with the dialog: each hands its result back by a queued call
// (startup/background_work.h). A verdict that comes after Esc or Enter ended the dialog is dropped: no
// agent is started then. The dialog asks for no close box; the close request of a window manager
// that draws one all the same (openbox does), or of Alt+F4, ends the dialog as Esc does. While the
// agent is being set up, an end asked for (Esc, Enter, a close request, a termination signal)
// waits for the set-up to report, so that agentStarted always comes before the dialog ends when
// OpenAgent was called.
#pragma once

#include "startup/agent_steps.h"
#include "startup/background_work.h"

#include <functional>
#include <optional>

#include "gui/set_up_once_dialog.h"

class QLabel;
class QTimer;

namespace dialogs {

class NetworkTestDialog : public gui::SetUpOnceDialog {
  Q_OBJECT

 public:
  // What the worker runs; NetworkEnvTest of the agent library unless a test gives another.
  using NetworkTest = std::function<int()>;

  static constexpr int kDotsPeriodMs = 500;
  static constexpr int kMaxDots = 35;
  static constexpr int kClosePauseMs = 500;

  explicit NetworkTestDialog(QWidget* parent = nullptr, NetworkTest test = {});
  ~NetworkTestDialog() override;

  // Ends the dialog; a verdict that comes after this is dropped. During the agent's set-up the
  // end waits for the set-up's result.
  void done(int result) override;

  // The dots shown in label 1061.
  QString DotsText() const;
  // One tick of the dots timer: one dot more, or one dot after kMaxDots.
  void TickDots();

 signals:
  // OpenAgent was called: the agent counts as running in this run, even when it failed.
  void agentStarted();

 protected:
  // At the first exec(): starts the worker and the dots.
  void OnInitDialog() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnTestDone(int verdict);
  void OnAgentSetUp(const startup::AgentSetUp& setUp);
  // Stops the dots and ends the dialog with OK after kClosePauseMs.
  void CloseSoon();

  NetworkTest test_;
  QLabel* dotsLabel_ = nullptr;
  QTimer* dotsTimer_ = nullptr;
  int dotCount_ = 0;
  QString dots_;
  bool settingUpAgent_ = false;
  std::optional<int> endAfterSetUp_;  // the result of an end asked for during the set-up
  startup::BackgroundWork background_{this};
};

}  // namespace dialogs
