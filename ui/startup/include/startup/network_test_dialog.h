// The network-test dialog "测试网络环境": runs the library's network-environment test on a
// worker thread while a row of dots grows; when the verdict says the telephone sits behind NAT
// or cannot be reached from outside, it asks the configuration server for the agent's set-up
// (InitAgent) and starts the agent (OpenAgent) from the program's folder, then closes itself.
// Its outcome is gui::AgentReady, which the login reads.
//
// The worker shares nothing with the dialog but a window handle it posts its verdict to
// (WM_NETTEST_DONE). The dialog destroys that window as soon as it ends, so a verdict that comes
// after Esc or Enter is dropped: no agent is started then. A worker still running when the
// dialog object is destroyed goes on alone and ends by itself; RunningNetworkTests() tells the
// program whether one is left when it exits.
#pragma once

#include "platform/window_messages.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <thread>

class QLabel;

namespace startup {

// Posted by the worker: wParam the NetEnvResult verdict, lParam 0.
inline constexpr UINT WM_NETTEST_DONE = WM_USER + 10;

class NetworkTestDialog : public QDialog {
  Q_OBJECT

 public:
  // What the worker runs; NetworkEnvTest of the agent library unless a test gives another.
  using NetworkTest = std::function<int()>;

  static constexpr int kDotsTimer = 100;
  static constexpr int kDotsPeriodMs = 500;
  static constexpr int kMaxDots = 35;
  static constexpr int kWorkerWaitMs = 40000;
  static constexpr int kClosePauseMs = 500;
  static constexpr int kAgentStartPauseMs = 1000;

  // Sets gui::AgentReady to 0.
  explicit NetworkTestDialog(QWidget* parent = nullptr, NetworkTest test = {});
  ~NetworkTestDialog() override;

  // Starts the worker and the dots, then runs the dialog modally.
  int exec() override;
  // Ends the dialog; a verdict posted after this is dropped.
  void done(int result) override;

  // The dots shown in label 1061.
  QString DotsText() const;
  // The window the worker's verdict, the dots timer and WM_CLOSE arrive at; null once the
  // dialog has ended.
  HWND GetSafeHwnd() const;

  // Workers whose test has not returned yet, in the whole program.
  static int RunningNetworkTests();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class MessageSink;
  struct WorkerState;

  void OnInitDialog();
  void OnTimer();
  void OnTestDone(int verdict);
  void OnClose();
  void WaitForWorker(int timeoutMs);
  void SetUpAgent();

  NetworkTest test_;
  QLabel* dotsLabel_ = nullptr;
  int dotCount_ = 0;
  QString dots_;
  std::unique_ptr<MessageSink> sink_;
  std::shared_ptr<WorkerState> worker_;
  std::thread workerThread_;
  bool initialised_ = false;
  bool ended_ = false;
};

}  // namespace startup
