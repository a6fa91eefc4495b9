// PhoneApp: the program's whole life from the folder lock through the dialogs to the panel.
#include "startup/phone_app.h"

#include "dialogs/login_dialog.h"
#include "startup/termination_signals.h"

#include "gui/app_values.h"
#include "platform/folder_lock.h"
#include "platform/program_folder.h"
#include "store/config_store.h"

#include <ptlib/plog.h>
#include <kestrova/kestrova.h>

#include <QApplication>
#include <QDialog>

#include <optional>
#include <unistd.h>

namespace startup {

// Rejects every visible top-level QDialog except keep. A null keep rejects them all.
void RejectDialogsOver(const QWidget* keep)
{
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog && dialog != keep && dialog->isVisible())
      dialog->reject();
  }
}

PhoneApp::PhoneApp(Panel panel, dialogs::NetworkTestDialog::NetworkTest networkTest)
    : panel_(std::move(panel)), networkTest_(std::move(networkTest))
{}

PhoneApp::~PhoneApp() = default;

bool PhoneApp::InitInstance()
{
  // One telephone per program folder, from before anything is sent until the program ends.
  const std::string folder = GetProgramFolder();
  std::string lockError;
  // The lock stays held in this optional until InitInstance returns. On failure the program stops
  // before signals are handled, any value is read or the agent is touched.
  std::optional<FolderLock> lock = FolderLock::TryAcquire(folder, &lockError);
  if (!lock) {
    PLog::Write(PLogLevel::Warning,
                "orvane: not started: another copy of the telephone uses the program folder %s, or it cannot be "
                "locked (%s)",
                folder.c_str(), lockError.c_str());
    exitCode_ = kExitFolderLocked;
    return false;
  }
  // Handlers exist only while InitInstance runs. A signal reaches OnTerminationSignal through
  // whichever dialog's exec loop is turning.
  TerminationSignals terminationSignals;
  QObject::connect(&terminationSignals, &TerminationSignals::received,
                   [this](int signal) { OnTerminationSignal(signal); });

  gui::NatTestAddress = ui::ReadNatTestAddress();
  session_ = {};
  session_.useAgent = ui::ReadUseAgent() != 0;

  if (session_.useAgent) {
    dialogs::NetworkTestDialog networkTest(nullptr, networkTest_);
    // agentReady becomes true only through this signal, which the network-test dialog emits once
    // the agent is set up.
    QObject::connect(&networkTest, &dialogs::NetworkTestDialog::agentStarted, [this] { session_.agentReady = true; });
    RunDialog(networkTest);
  }

  dialogs::LoginDialog login(session_.useAgent, session_.agentReady);
  // terminating_ is checked before the login (a signal during the network test) and after it (a
  // signal during the login). Either case, or a rejected login, stops the agent when it was
  // wanted.
  if (terminating_ || RunDialog(login) != QDialog::Accepted || terminating_) {
    if (session_.useAgent)
      StopAgent();
    return false;
  }

  session_.gatekeeper = login.Gatekeeper();
  session_.number = login.PhoneNumber();
  session_.password = login.Password();

  panelRunning_ = true;
  if (panel_.run)
    panel_.run(session_);
  panelRunning_ = false;

  // The settings may have turned the agent off during the run; the agent this run started is
  // stopped all the same.
  if (session_.useAgent || session_.agentReady)
    StopAgent();
  // Every path returns false. The outcome is exitCode_, set only for the folder lock.
  return false;
}

void PhoneApp::OnTerminationSignal(int signal)
{
  // Only the first signal acts. Later ones are logged nowhere and change nothing.
  if (terminating_)
    return;
  terminating_ = true;
  PLog::Write(PLogLevel::Info, "orvane: signal %d, closing", signal);
  // During the panel, its own close steps end it, and the dialogs over it are handled there.
  if (panelRunning_) {
    if (panel_.close)
      panel_.close();
    return;
  }
  // Boxes over the current dialog go first, then the dialog itself; with a message box over the
  // login, both end.
  RejectDialogsOver(currentDialog_);
  if (currentDialog_)
    currentDialog_->reject();
}

int PhoneApp::RunDialog(QDialog& dialog)
{
  // currentDialog_ is non-null only during exec, so a signal rejects only a dialog that is
  // running.
  currentDialog_ = &dialog;
  const int result = dialog.exec();
  currentDialog_ = nullptr;
  return result;
}

void PhoneApp::StopAgent()
{
  // CloseAgent runs from the program folder, the same folder the set-up used.
  const std::string folder = GetProgramFolder();
  if (!folder.empty() && ::chdir(folder.c_str()) != 0)
    PLog::Write(PLogLevel::Warning, "orvane: cannot enter the program folder %s", folder.c_str());
  CloseAgent();
}

}  // namespace startup
