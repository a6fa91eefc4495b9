// The login dialog "登录": the user picks or types a gatekeeper address and a phone number and
// types the account password. It offers the remembered lists of config.ini, proposes this
// computer's address as the gatekeeper while the agent runs, asks the configuration server for
// the gatekeeper when the agent is wanted but not running, logs in by itself when the remembered
// password may be used (login_policy.h decides which), and on OK stores the lists, the password
// and the flags.
//
// The configuration server is asked on a worker: the dialog is on screen meanwhile and can be
// used or cancelled; the answer fills in the gatekeeper when it comes, and is dropped once the
// dialog has ended.
//
// Controls (template ids): gatekeeper combo box 1037 with its "删除" 1053, phone-number combo box
// 1038 with its "删除" 1054, password 1055, "记住密码" 1062, the hint line 1064, "确定" (OK) and
// "退出" (cancel). Their object names are given below for tests.
#pragma once

#include "startup/agent_steps.h"
#include "startup/background_work.h"

#include "store/config_store.h"

#include <functional>
#include <string>
#include <vector>

#include "gui/set_up_once_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dialogs {

class LoginDialog : public gui::SetUpOnceDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxPasswordBytes = 24;

  // Object names of the controls.
  static constexpr const char* kGatekeeperBox = "gatekeeper";           // 1037
  static constexpr const char* kRemoveGatekeeper = "removeGatekeeper";  // 1053
  static constexpr const char* kNumberBox = "phoneNumber";              // 1038
  static constexpr const char* kRemoveNumber = "removePhoneNumber";     // 1054
  static constexpr const char* kPasswordEdit = "password";              // 1055
  static constexpr const char* kRememberBox = "rememberPassword";       // 1062
  static constexpr const char* kHintLabel = "hint";                     // 1064
  static constexpr const char* kOkButton = "ok";                        // IDOK
  static constexpr const char* kCancelButton = "cancel";                // IDCANCEL

  // Empty texts, remember flag 0, a ConfigStore loaded from config.ini. `useAgent`: the profile's
  // "Use-Agent"; `agentReady`: the network test set up the agent in this run.
  LoginDialog(bool useAgent, bool agentReady, QWidget* parent = nullptr);
  ~LoginDialog() override;

  // OK: validates, stores and ends the dialog; an empty gatekeeper or number keeps it open.
  void accept() override;

  // The texts after OK, GBK.
  const std::string& Gatekeeper() const { return gatekeeper_; }
  const std::string& PhoneNumber() const { return phoneNumber_; }
  const std::string& Password() const { return password_; }

  // True while the configuration server's answer about the gatekeeper is awaited.
  bool GatekeeperQueryPending() const { return gatekeeperPending_; }

  // What asks the configuration server for the gatekeeper (on the worker), given the NAT test
  // address and the number: startup::AskGatekeeper unless a test holds the question back. Set
  // before exec().
  using GatekeeperQuery = std::function<startup::GatekeeperAnswer(const std::string&, const std::string&)>;
  void SetGatekeeperQuery(GatekeeperQuery query) { gatekeeperQuery_ = std::move(query); }

 signals:
  // The configuration server's answer was shown and applied (not emitted once the dialog ended).
  void gatekeeperAnswered();

 protected:
  // At the first exec(): fills the controls, and may log in at once (the dialog then ends
  // without being shown).
  void OnInitDialog() override;

 private:
  // The automatic login: the stored password is used and OK runs at once. True when the
  // dialog ended.
  bool TryAutomaticLogin();
  void StartGatekeeperQuery();
  void OnGatekeeperAnswer(const startup::GatekeeperAnswer& answer);
  void OnOK();
  void SetHint(const QString& hint);

  const bool useAgent_;
  const bool agentReady_;
  ui::ConfigStore store_;
  std::string gatekeeper_;
  std::string phoneNumber_;
  std::string password_;
  bool remember_ = false;
  std::string proposedAddress_;
  bool gatekeeperPending_ = false;
  GatekeeperQuery gatekeeperQuery_ = startup::AskGatekeeper;
  startup::BackgroundWork background_{this};

  QLabel* hint_ = nullptr;
  QComboBox* gatekeeperBox_ = nullptr;
  QComboBox* numberBox_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QCheckBox* rememberBox_ = nullptr;
};

}  // namespace dialogs
