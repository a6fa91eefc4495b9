// The settings dialog "参数设置": edits everything config.ini holds for the telephone, plus the
// profile's "Use-Agent" and "NAT-TestIP", on a ConfigStore of its own, and tells its owner the
// gatekeeper, number and password and the agent switch after OK (settingsSaved).
//
//   SettingsDialog     construct (loads config.ini, the agent switch as the session has it), DoModal
//   SetUrlOpener       replaces how the password page is opened (tests open no browser)
//   SetFileChooser     replaces the ring file chooser (tests answer it)
//
// Controls carry object names (gatekeeperBox, numberBox, passwordEdit, ringEdit, ...: see
// settings_dialog.cpp) so that tests find them.
#pragma once

#include "platform/wav_player.h"
#include "store/config_store.h"

#include <QDialog>

#include <functional>
#include <string>
#include <utility>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace dialogs {

// What OK saved, for the dialog's owner (GBK): the gatekeeper and number as checked (trimmed), the
// password as typed, and the agent switch as written to the profile.
struct SavedSettings {
  std::string gatekeeper;
  std::string number;
  std::string password;
  bool useAgent = true;
};

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // Opens the password page; the result is not looked at.
  using UrlOpener = std::function<bool(const QString& address)>;
  // Asks for a file to open: parent, folder to start in, filter; an empty text when cancelled.
  using FileChooser = std::function<QString(QWidget* parent, const QString& folder, const QString& filter)>;

  // Loads config.ini into the dialog's store; the controls are filled from it. `useAgent`: the
  // agent switch as this run has it (the profile's value at start, or as saved since).
  explicit SettingsDialog(QWidget* parent = nullptr, bool useAgent = true);
  ~SettingsDialog() override;

  // Runs the dialog: gui::IDOK when everything was checked and saved, gui::IDCANCEL otherwise.
  int DoModal();

  // The address of the operator's password-change page (set when the program is built).
  static QString PasswordPageAddress();
  // Replace this dialog's opener and chooser; an empty function restores the desktop's.
  void SetUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }
  void SetFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }

  // The player of the "播放" button (its sound stops when the dialog closes).
  const WavPlayer& RingPlayer() const { return ringPlayer_; }

 signals:
  // OK checked and saved everything; the dialog is about to end with IDOK.
  void settingsSaved(const dialogs::SavedSettings& saved);

 public slots:
  // OK: the ring questions, the field checks, then the store, config.ini and the profile.
  void accept() override;
  void done(int result) override;

 private:
  void CreateControls();
  void LoadControls();
  bool ValidateField(QComboBox* box, const QString& label, int maxBytes, bool digitsOnly);
  bool StoreAndSave();
  void OnDeleteGatekeeper();
  void OnDeleteNumber();
  void OnChooseRing();
  void OnPlayRing();
  void OnChangePassword();

  const bool useAgentBefore_;
  ui::ConfigStore store_;
  WavPlayer ringPlayer_;

  QComboBox* gatekeeperBox_ = nullptr;
  QComboBox* numberBox_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QComboBox* bandwidthBox_ = nullptr;
  QComboBox* videoSizeBox_ = nullptr;
  QLineEdit* ringEdit_ = nullptr;
  QAbstractButton* chooseRingButton_ = nullptr;
  QAbstractButton* playRingButton_ = nullptr;
  QCheckBox* autoReceiveCheck_ = nullptr;
  QCheckBox* savePasswordCheck_ = nullptr;
  QCheckBox* fastStartCheck_ = nullptr;
  QCheckBox* disableH245Check_ = nullptr;
  QCheckBox* disableTunnelingCheck_ = nullptr;
  QCheckBox* h261Check_ = nullptr;
  QCheckBox* h263Check_ = nullptr;
  QCheckBox* g711aCheck_ = nullptr;
  QCheckBox* g711uCheck_ = nullptr;
  QCheckBox* g729aCheck_ = nullptr;
  QCheckBox* g726Check_ = nullptr;
  QCheckBox* useAgentCheck_ = nullptr;
  QLineEdit* natTestEdit_ = nullptr;
  UrlOpener urlOpener_;
  FileChooser fileChooser_;
};

}  // namespace dialogs
