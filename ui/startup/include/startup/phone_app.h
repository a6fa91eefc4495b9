// PhoneApp: the program's whole life. It takes the program folder's lock, reads the two profile
// values, runs the network test when the agent is wanted, runs the login, hands the main panel
// the session (the login texts and the agent flags), runs the panel modally and, when the panel
// has closed, stops the agent.
//
// SIGTERM, SIGINT and SIGHUP go through the same ends: while the main panel runs it is asked to
// close (its close steps save the last number, clear the call, unregister); before that, the
// dialog on screen is ended and the program ends as a cancelled login does.
#pragma once

#include "dialogs/network_test_dialog.h"
#include "gui/session.h"

#include <QPointer>

#include <functional>

class QDialog;
class QWidget;

namespace startup {

// Ends (rejects) every dialog and message box on screen but `keep`, so that their modal loops
// return: what a termination signal does to the windows opened over the current step.
void RejectDialogsOver(const QWidget* keep);

class PhoneApp {
 public:
  // The main panel: `run` constructs it with the session, shows it modally and returns when it
  // has closed (the session then holds what the panel changed, the agent switch included);
  // `close` asks the panel on screen to go through its close steps (UI thread).
  struct Panel {
    std::function<int(gui::Session& session)> run;
    std::function<void()> close;
  };

  // Exit statuses.
  static constexpr int kExitNormal = 0;
  static constexpr int kExitFolderLocked = 1;

  explicit PhoneApp(Panel panel, dialogs::NetworkTestDialog::NetworkTest networkTest = {});
  ~PhoneApp();
  PhoneApp(const PhoneApp&) = delete;
  PhoneApp& operator=(const PhoneApp&) = delete;

  // The start-up sequence and the exit steps; returns false in every case (the program ends
  // when it returns).
  bool InitInstance();
  // The program's exit status once InitInstance has returned.
  int ExitCode() const { return exitCode_; }

  // What a termination signal does (called on the UI thread).
  void OnTerminationSignal(int signal);

 private:
  int RunDialog(QDialog& dialog);
  // Stops the agent, from the program's folder.
  static void StopAgent();

  Panel panel_;
  dialogs::NetworkTestDialog::NetworkTest networkTest_;
  gui::Session session_;
  QPointer<QDialog> currentDialog_;
  bool panelRunning_ = false;
  bool terminating_ = false;
  int exitCode_ = kExitNormal;
};

}  // namespace startup
