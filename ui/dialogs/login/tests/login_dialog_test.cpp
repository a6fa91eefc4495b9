// The login dialog offscreen, without a configuration server: the remembered lists, what OK
// stores, the automatic-login rule, the agent's gatekeeper proposal and the refusals.
#include "dialogs/login_dialog.h"
#include "dialogs/login_lists.h"

#include "startup_fixture.h"

#include "gui/gbk_validator.h"
#include "gui_testing/gui_testing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

using dialogs::LoginDialog;
using startup_testing::kLocalAddress;

// What the dialog showed when it came on screen (nothing when it logged in by itself).
struct LoginRun {
  int result = -1;
  // Set only by the on-screen timer, so false means exec() ended before its event loop ran, which
  // is how an automatic login shows.
  bool shown = false;
  QString hint;
  QString gatekeeper;
  QString number;
  QString password;
  bool remember = false;
};

template <typename T>
T* Control(LoginDialog& dialog, const char* name)
{
  // Looks the control up by its object name; a missing one is reported as a test failure naming
  // it.
  T* control = dialog.findChild<T*>(QLatin1String(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// Runs the dialog; once it is on screen, notes what it shows and hands it to `act` (which by
// default presses "退出").
LoginRun RunLogin(LoginDialog& dialog, const std::function<void(LoginDialog&)>& act = {})
{
  LoginRun run;
  // A zero-interval single-shot timer fires only once exec()'s event loop runs, so the callback
  // sees the dialog as it first came up; if exec() ends without running the loop, the timer dies
  // with this function and never fires.
  QTimer onScreen;
  onScreen.setSingleShot(true);
  QObject::connect(&onScreen, &QTimer::timeout, [&] {
    run.shown = true;
    run.hint = Control<QLabel>(dialog, LoginDialog::kHintLabel)->text();
    run.gatekeeper = Control<QComboBox>(dialog, LoginDialog::kGatekeeperBox)->currentText();
    run.number = Control<QComboBox>(dialog, LoginDialog::kNumberBox)->currentText();
    run.password = Control<QLineEdit>(dialog, LoginDialog::kPasswordEdit)->text();
    run.remember = Control<QCheckBox>(dialog, LoginDialog::kRememberBox)->isChecked();
    // Without `act` the cancel button is pressed, so every run that was shown ends Rejected.
    if (act)
      act(dialog);
    else
      Control<QPushButton>(dialog, LoginDialog::kCancelButton)->click();
  });
  onScreen.start(0);
  run.result = dialog.exec();
  return run;
}

using LoginDialogTest = startup_testing::ProgramFolderTest;

TEST_F(LoginDialogTest, OkStoresBothListsNewestFirstTheProtectedPasswordAndTheFlags)
{
  // Two remembered gatekeepers and two numbers, stored password "old", then SavePassword 1,
  // FirstLogin 1 and NeedAgent 2; FirstLogin 1 keeps the dialog from logging in by itself.
  WriteLogin({"127.0.0.5", "127.0.0.6"}, {"8001", "8002"}, "old", 1, 1, 2);
  gui_testing::MessageBoxRecorder boxes;
  // Agent neither wanted nor ready, so the hint asks for the address on the identity card.
  LoginDialog dialog(false, false);
  LoginRun run = RunLogin(dialog, [](LoginDialog& d) {
    // An entry already remembered, typed with spaces around it: it is stored trimmed and moved to
    // the front without a second copy, while Gatekeeper() keeps the spaces.
    Control<QComboBox>(d, LoginDialog::kGatekeeperBox)->setEditText(QStringLiteral(" 127.0.0.6 "));
    // A new number: it goes first and the list grows from two entries to three.
    Control<QComboBox>(d, LoginDialog::kNumberBox)->setEditText(QStringLiteral("8003"));
    Control<QLineEdit>(d, LoginDialog::kPasswordEdit)->setText(QStringLiteral("秘密pw"));
    // Cleared although it came up checked, so SavePassword is written as 0.
    Control<QCheckBox>(d, LoginDialog::kRememberBox)->setChecked(false);
    gui_testing::SaveScreenshot(&d, QStringLiteral("login_dialog"));
    startup_testing::ExpectTextsFit(d);
    Control<QPushButton>(d, LoginDialog::kOkButton)->click();
  });
  ASSERT_TRUE(run.shown);  // first login: never by itself
  EXPECT_EQ(run.result, QDialog::Accepted);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(run.hint, QStringLiteral("网守地址请输入身份卡上的GK地址!"));
  // Before any edit the boxes show the first remembered entries.
  EXPECT_EQ(run.gatekeeper, QStringLiteral("127.0.0.5"));
  EXPECT_EQ(run.number, QStringLiteral("8001"));
  EXPECT_TRUE(run.remember);

  EXPECT_EQ(dialog.Gatekeeper(), " 127.0.0.6 ");
  EXPECT_EQ(dialog.PhoneNumber(), "8003");
  // Password() hands back the typed text converted to GBK bytes.
  EXPECT_EQ(dialog.Password(), gui::ToGbk(QStringLiteral("秘密pw")));

  EXPECT_EQ(ConfigValue("GKCount"), "2");
  EXPECT_EQ(ConfigValue("GK0"), "127.0.0.6");
  EXPECT_EQ(ConfigValue("GK1"), "127.0.0.5");
  EXPECT_EQ(ConfigValue("PhoneNumberCount"), "3");
  EXPECT_EQ(ConfigValue("PhoneNumber0"), "8003");
  EXPECT_EQ(ConfigValue("PhoneNumber1"), "8001");
  EXPECT_EQ(ConfigValue("PhoneNumber2"), "8002");
  // rfind with start 0 tests that Account begins with the protection prefix.
  EXPECT_EQ(ConfigValue("Account").rfind(std::string(ui::ConfigStore::kProtectedPrefix), 0), 0u);
  EXPECT_EQ(Read("config.ini").find(gui::ToGbk(QStringLiteral("秘密pw"))), std::string::npos);  // never in the clear
  EXPECT_EQ(ConfigValue("SavePassword"), "0");
  // NeedAgent records that the agent was not ready at this login; the automatic-login rule reads
  // it back at the next start.
  EXPECT_EQ(ConfigValue("NeedAgent"), "0");
  EXPECT_EQ(ConfigValue("FirstLogin"), "0");
  // A fresh store reading the file gets the plain password back, so the protection is undone on
  // load.
  ui::ConfigStore reread;
  reread.Load();
  EXPECT_EQ(reread.account, gui::ToGbk(QStringLiteral("秘密pw")));
}

// Every row of the automatic-login rule: remember flag, first login, the agent's state at the
// last login against now, and (with the agent running) whether the gatekeeper shown is this
// computer's address.
TEST_F(LoginDialogTest, LogsInByItselfOnlyWhenTheRuleHolds)
{
  struct Row {
    const char* name;
    int useAgent;
    int agentReady;
    int savePassword;
    int firstLogin;
    int needAgent;
    const char* gatekeeper;  // the first remembered one
    bool loggedIn;
    const char* hint;             // when shown
    const char* gatekeeperShown;  // when shown
  } rows[] = {
      {"first login", 0, 0, 1, 1, 2, "127.0.0.5", false, "网守地址请输入身份卡上的GK地址!", "127.0.0.5"},
      {"remembered, no agent", 0, 0, 1, 0, 0, "127.0.0.5", true, "", ""},
      {"password not remembered", 0, 0, 0, 0, 0, "127.0.0.5", false, "网守地址请输入身份卡上的GK地址!", "127.0.0.5"},
      {"agent ran last time, not now", 0, 0, 1, 0, 1, "127.0.0.5", false, "网守地址请输入身份卡上的GK地址!",
       "127.0.0.5"},
      {"agent now, not last time", 1, 1, 1, 0, 0, kLocalAddress, false, "网守地址请输入本机IP地址", kLocalAddress},
      {"agent both times, own address", 1, 1, 1, 0, 1, kLocalAddress, true, "", ""},
      {"agent both times, other gatekeeper", 1, 1, 1, 0, 1, "127.0.0.5", false, "网守地址请输入本机IP地址",
       kLocalAddress},
      {"agent wanted, not running either time", 1, 0, 1, 0, 0, "127.0.0.5", true, "", ""},
      {"agent running, never logged in", 1, 1, 1, 1, 2, "127.0.0.5", false, "网守地址请输入本机IP地址", kLocalAddress},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from only what WriteLogin writes.
    std::filesystem::remove(File("config.ini"));
    WriteLogin({row.gatekeeper}, {"8001"}, "stored-secret", row.savePassword, row.firstLogin, row.needAgent);
    gui_testing::MessageBoxRecorder boxes;
    LoginDialog dialog(row.useAgent != 0, row.agentReady != 0);
    LoginRun run = RunLogin(dialog);
    EXPECT_TRUE(boxes.Boxes().empty());
    // Not shown means the dialog logged in by itself.
    EXPECT_EQ(!run.shown, row.loggedIn);
    if (row.loggedIn) {
      EXPECT_EQ(run.result, QDialog::Accepted);
      EXPECT_EQ(dialog.Password(), "stored-secret");
      EXPECT_EQ(dialog.Gatekeeper(), row.gatekeeper);
      // After an automatic login NeedAgent becomes the agent's state now, ready or not.
      EXPECT_EQ(ConfigValue("NeedAgent"), std::to_string(row.agentReady));
    } else {
      EXPECT_EQ(run.result, QDialog::Rejected);
      EXPECT_EQ(run.hint, QString::fromUtf8(row.hint));
      EXPECT_EQ(run.gatekeeper, QString::fromUtf8(row.gatekeeperShown));
      // Whenever the dialog is shown here the password field is empty, although a password is
      // stored.
      EXPECT_EQ(run.password, QString());
      // The default cancel leaves FirstLogin as it was written.
      EXPECT_EQ(ConfigValue("FirstLogin"), std::to_string(row.firstLogin));  // untouched
    }
  }
}

TEST_F(LoginDialogTest, WithoutALocalAddressTheAgentsProposalEmptiesTheGatekeeper)
{
  // No interfaces, so there is no local address to propose.
  SetLocalAddressSource([] { return std::vector<LocalInterfaceAddress>{}; });
  WriteLogin({"127.0.0.5"}, {"8001"}, "", 1, 1, 2);
  LoginDialog dialog(true, true);
  // FirstLogin 1 keeps the dialog on screen.
  LoginRun run = RunLogin(dialog);
  EXPECT_EQ(run.hint, QStringLiteral("网守地址请输入本机IP地址"));
  EXPECT_EQ(run.gatekeeper, QString());
}

TEST_F(LoginDialogTest, RefusesAnEmptyOrBlankGatekeeperAndAnEmptyNumber)
{
  struct Case {
    const char* gatekeeper;
    const char* number;
  } cases[] = {{"", "8001"}, {"   ", "8001"}, {"\t ", "8001"}, {"127.0.0.5", ""}};
  // Tabs and spaces alone count as an empty gatekeeper; an empty number is refused as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("gatekeeper '") + c.gatekeeper + "' number '" + c.number + "'");
    gui_testing::MessageBoxRecorder boxes;
    LoginDialog dialog(false, false);
    bool stillOpen = false;
    LoginRun run = RunLogin(dialog, [&](LoginDialog& d) {
      Control<QComboBox>(d, LoginDialog::kGatekeeperBox)->setEditText(QString::fromUtf8(c.gatekeeper));
      Control<QComboBox>(d, LoginDialog::kNumberBox)->setEditText(QString::fromUtf8(c.number));
      Control<QPushButton>(d, LoginDialog::kOkButton)->click();
      // Read right after the click: a refused OK leaves the dialog open.
      stillOpen = d.isVisible();
      // Ends exec() so that the loop goes on to the next case.
      d.reject();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(run.result, QDialog::Rejected);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("\r\n    请输入正确的网守地址和电话号码!\r\n"));
    EXPECT_EQ(boxes.Boxes()[0].caption, QStringLiteral("错误"));
    // No WriteLogin here, so config.ini would only appear if the refused OK had stored something.
    EXPECT_FALSE(Exists("config.ini"));  // nothing stored
  }
}

TEST_F(LoginDialogTest, AutomaticLoginWithoutAGatekeeperStaysOpenWithThePasswordFilledIn)
{
  // Password remembered, not a first login, no agent: the rule for logging in by itself holds, but
  // no gatekeeper is remembered.
  WriteLogin({}, {"8001"}, "stored-secret", 1, 0, 0);
  gui_testing::MessageBoxRecorder boxes;
  LoginDialog dialog(false, false);
  LoginRun run = RunLogin(dialog);
  // The empty gatekeeper is refused with one error box and the dialog stays, showing the stored
  // password instead of an empty field.
  EXPECT_TRUE(run.shown);
  EXPECT_EQ(run.password, QStringLiteral("stored-secret"));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, QStringLiteral("错误"));
}

TEST_F(LoginDialogTest, DeleteButtonsRemoveTheEntryShownIgnoringCaseAndThePasswordTakes24Bytes)
{
  WriteLogin({"127.0.0.5", "127.0.0.6"}, {"8001", "8002"}, "", 1, 1, 2);
  LoginDialog dialog(false, false);
  RunLogin(dialog, [](LoginDialog& d) {
    auto* gatekeepers = Control<QComboBox>(d, LoginDialog::kGatekeeperBox);
    Control<QPushButton>(d, LoginDialog::kRemoveGatekeeper)->click();
    EXPECT_EQ(gatekeepers->currentText(), QString());
    ASSERT_EQ(gatekeepers->count(), 1);
    EXPECT_EQ(gatekeepers->itemText(0), QStringLiteral("127.0.0.6"));

    auto* numbers = Control<QComboBox>(d, LoginDialog::kNumberBox);
    numbers->setEditText(QStringLiteral("9999"));  // in no entry: only the text goes
    // The text is cleared and both numbers stay listed.
    Control<QPushButton>(d, LoginDialog::kRemoveNumber)->click();
    EXPECT_EQ(numbers->currentText(), QString());
    EXPECT_EQ(numbers->count(), 2);

    // The search ignores case, as the settings dialog's does; part of a text is no match.
    gatekeepers->addItem(QStringLiteral("GK.Example"));
    // Only a prefix of GK.Example: nothing is removed.
    gatekeepers->setEditText(QStringLiteral("gk.ex"));
    Control<QPushButton>(d, LoginDialog::kRemoveGatekeeper)->click();
    EXPECT_EQ(gatekeepers->count(), 2);
    // The same text in other case: GK.Example is removed.
    gatekeepers->setEditText(QStringLiteral("gk.example"));
    Control<QPushButton>(d, LoginDialog::kRemoveGatekeeper)->click();
    EXPECT_EQ(gatekeepers->currentText(), QString());
    ASSERT_EQ(gatekeepers->count(), 1);
    EXPECT_EQ(gatekeepers->itemText(0), QStringLiteral("127.0.0.6"));

    auto* password = Control<QLineEdit>(d, LoginDialog::kPasswordEdit);
    // The field takes 24 characters, here 24 bytes since they are ASCII; the further "q" is not
    // taken.
    password->insert(QString(24, QLatin1Char('p')));
    password->insert(QStringLiteral("q"));
    EXPECT_EQ(password->text(), QString(24, QLatin1Char('p')));
    d.reject();
  });
}

TEST(LoginLists, SaveComboListPutsTheTextFirstTrimmedWithoutDuplicates)
{
  QComboBox combo;
  combo.setEditable(true);
  for (const char* entry : {"127.0.0.5", " 127.0.0.6", "127.0.0.5 ", "网守", ""})
    combo.addItem(QString::fromUtf8(entry));
  combo.setEditText(QStringLiteral("  127.0.0.6\t"));
  const std::vector<std::string> expected = {"127.0.0.6", "127.0.0.5", gui::ToGbk(QStringLiteral("网守")), ""};
  EXPECT_EQ(dialogs::SaveComboList(combo), expected);

  // A full-width space is a character, not a blank.
  EXPECT_EQ(dialogs::TrimBlanks(gui::ToGbk(QStringLiteral("\u3000a "))), gui::ToGbk(QStringLiteral("\u3000a")));
}

TEST(LoginLists, LocalAddressesComeFromTheInterfacesUpAtMostFour)
{
  SetLocalAddressSource([] {
    // Each entry is a name, an address and two flags.
    return std::vector<LocalInterfaceAddress>{{"lo", "127.0.0.1", true, true},   {"a", "127.0.0.11", true, false},
                                              {"b", "127.0.0.12", false, false}, {"c", "127.0.0.13", true, false},
                                              {"d", "127.0.0.14", true, false},  {"e", "127.0.0.15", true, false},
                                              {"f", "127.0.0.16", true, false}};
  });
  const std::vector<std::string> expected = {"127.0.0.11", "127.0.0.13", "127.0.0.14", "127.0.0.15"};
  EXPECT_EQ(dialogs::GetLocalAddresses(), expected);
  // Puts the default address source back for the tests that follow.
  ResetLocalAddressSource();
}

}  // namespace
