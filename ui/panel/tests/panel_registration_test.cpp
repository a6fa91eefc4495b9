// The panel with a real endpoint against the stand-in gatekeeper on a free loopback port:
// registration at start, a wrong password, and the options command registering anew or only
// re-applying the settings. The endpoint works on its own thread: the test waits for the
// panel's state, and sees every status text the panel showed.
#include "panel_test_support.h"

#include "gatekeeper_standin.h"
#include "loopback_gatekeeper.h"
#include "free_port.h"

#include "gui/session.h"
#include "gui_testing/gui_testing.h"
#include "dialogs/settings_dialog.h"
#include "store/config_store.h"

#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>
#include <platform/profile.h>
#include <resources/resources.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using namespace panel;
using namespace std::chrono_literals;

// Built at namespace scope, so it exists before main runs and stays alive for the whole test
// program, before and after every endpoint the tests make.
MYH323Process process;

// The panel's endpoint, noting when it is deleted (on the endpoint's worker).
class NotingEndpoint : public SimpleH323EndPoint {
 public:
  // Holds a reference to the fixture's flag, so the flag must outlive this endpoint; the
  // destructor's store is what lets PumpUntil on the GUI thread see the deletion.
  explicit NotingEndpoint(std::atomic<bool>& deleted) : deleted_(deleted) {}
  ~NotingEndpoint() override { deleted_ = true; }

 private:
  std::atomic<bool>& deleted_;
};

// Each test gets a fresh loopback gatekeeper, a scratch program folder, a session that logs in as
// 8001, and a panel opened through OpenPanel or Show.
class PanelRegistration : public testing::Test {
 protected:
  void SetUp() override
  {
    // The gatekeeper is given the single account pair 8001 and secret, matching the session filled
    // in below.
    gatekeeper_ = test_support::StartLoopbackGatekeeper({{"8001", "secret"}});
    ASSERT_NE(gatekeeper_, nullptr);
    // One own number 8001 and last number 8009; the first test reads 8009 back as LastNumber and
    // later finds it written again on close.
    folder_.WriteConfig("PhoneNumberCount=1\nPhoneNumber0=8001\nLastNumber=8009\n");
    // Points the panel at the loopback gatekeeper, so registration stays on this machine.
    session_.gatekeeper = gatekeeper_->Address();
    session_.number = "8001";
    session_.password = "secret";
  }
  void TearDown() override
  {
    // boxes_ is declared after panel_ and so would be destroyed before it; resetting here makes
    // the panel go first while the recorder, sound-card scope and folder still exist.
    panel_.reset();
    // Empty default recorder and player devices, so a device set during this test is not left in
    // place for the next one.
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "");
  }

  // With realSettings the panel runs its own settings dialog; otherwise runSettings is replaced so
  // the test decides what the dialog returns and whether it was confirmed.
  void OpenPanel(bool realSettings = false)
  {
    PanelServices services = DefaultPanelServices();
    // The endpoint is handed to the panel as a unique_ptr; endpoint_ keeps only a non-owning
    // pointer, so a test can see whether it was made and read its params.
    services.makeEndpoint = [this] {
      auto endpoint = std::make_unique<NotingEndpoint>(endpointDeleted_);
      endpoint_ = endpoint.get();
      return std::unique_ptr<SimpleH323EndPoint>(std::move(endpoint));
    };
    if (realSettings) {
      // A free stream port, so the call-signalling listener does not collide with another program
      // or with a test running in parallel.
      services.listenerPort = kestrova::testing::FreePort(SOCK_STREAM);
      Show(std::move(services));
      return;
    }
    services.listenerPort = kestrova::testing::FreePort(SOCK_STREAM);
    // Each run is counted, and the test's chosen login is copied into edited; the returned
    // settingsOk_ stands for OK (true) or Cancel (false).
    services.runSettings = [this](QWidget*, gui::Session&, LoginTexts* edited) {
      ++settingsRuns_;
      *edited = settingsResult_;
      return settingsOk_;
    };
    Show(std::move(services));
  }
  // The panel registers on its first timer tick, once the test lets events run.
  void Show(PanelServices services)
  {
    // The panel works on session_ itself, which is why tests can read session_ afterwards to see
    // the number and password it adopted.
    panel_ = std::make_unique<MainPanelDialog>(session_, nullptr, std::move(services));
    // Every status text is recorded as it is shown, so short-lived texts such as the registering
    // one can still be checked after the state has moved on; panel_ as the context ends the
    // connection when the panel goes.
    QObject::connect(&panel_->Controller(), &CallController::statusChanged, panel_.get(),
                     [this] { statusesShown_.push_back(panel_->Controller().StatusText()); });
    panel_->show();
  }
  bool Settles(PanelState state)
  {
    // The timeout is 30 s because registration runs over the endpoint's own thread and the
    // network, not within a single pump.
    return panel_test::PumpUntil([&] { return panel_->Controller().State() == state; }, 30000);
  }
  bool Shown(const QString& status) const
  {
    return std::find(statusesShown_.begin(), statusesShown_.end(), status) != statusesShown_.end();
  }

  panel_test::ProgramFolder folder_;
  panel_test::NoSoundCard noSoundCard_;
  std::unique_ptr<standin::StandinGatekeeper> gatekeeper_;
  std::vector<QString> statusesShown_;
  // Null until the first startup tick makes the endpoint.
  SimpleH323EndPoint* endpoint_ = nullptr;  // the panel's, once made
  std::atomic<bool> endpointDeleted_{false};
  gui::Session session_;
  std::unique_ptr<MainPanelDialog> panel_;
  // Captures every message box the panel raises; tests read their texts, types and captions from
  // it.
  gui_testing::MessageBoxRecorder boxes_;
  // The login the replaced settings dialog reports back.
  LoginTexts settingsResult_;
  // Set to false to make the replaced dialog count as cancelled.
  bool settingsOk_ = true;
  int settingsRuns_ = 0;
};

TEST_F(PanelRegistration, RegistersShowingRegisteringThenIdle)
{
  OpenPanel();
  EXPECT_EQ(endpoint_, nullptr) << "made on the first startup tick";
  ASSERT_TRUE(Settles(PANEL_IDLE));
  EXPECT_TRUE(Shown(QStringLiteral("正在向网守注册...")));
  EXPECT_EQ(panel_->Controller().StatusText(), QStringLiteral("空  闲"));
  EXPECT_TRUE(gatekeeper_->IsRegistered("8001"));
  EXPECT_EQ(panel_->Controller().OwnNumber(), "8001");
  EXPECT_EQ(panel_->Controller().LastNumber(), "8009");
  EXPECT_TRUE(panel_->Button(IDC_REDIAL)->isEnabled());
  EXPECT_TRUE(boxes_.Texts().empty());
  gui_testing::SaveScreenshot(panel_.get(), QStringLiteral("panel_registered_offscreen"));

  // Closing saves the last number and unregisters.
  folder_.WriteConfig("LastNumber=1\n");
  // LastNumber was overwritten with 1 just before, so finding 8009 afterwards proves that closing
  // wrote it.
  panel_->Button(IDC_CLOSE)->click();
  ASSERT_TRUE(panel_test::PumpUntil([&] { return panel_->isHidden(); }));
  EXPECT_TRUE(panel_test::PumpUntil([&] { return endpointDeleted_.load(); })) << "the endpoint went with the panel";
  EXPECT_NE(folder_.Config().find("LastNumber=8009\n"), std::string::npos);
  EXPECT_TRUE(panel_test::PumpUntil([&] { return !gatekeeper_->IsRegistered("8001"); }));
}

TEST_F(PanelRegistration, AWrongPasswordShowsTheFailure)
{
  session_.password = "wrong";
  OpenPanel();
  ASSERT_TRUE(panel_test::PumpUntil([&] { return !boxes_.Texts().empty(); }, 30000));
  EXPECT_EQ(boxes_.Texts(), std::vector<QString>{resources::LoadString(104)});
  EXPECT_EQ(boxes_.Boxes()[0].type, gui::MB_OK | gui::MB_ICONINFORMATION);
  EXPECT_TRUE(boxes_.Boxes()[0].caption.isEmpty()) << "the application's name";
  ASSERT_TRUE(Settles(PANEL_OFFLINE));
  EXPECT_EQ(panel_->Controller().StatusText(), QStringLiteral("注册网守失败"));
  EXPECT_EQ(panel_->Controller().OwnNumber(), "");
  EXPECT_NE(endpoint_, nullptr);
  EXPECT_FALSE(endpointDeleted_) << "kept for a retry";
  EXPECT_FALSE(gatekeeper_->IsRegistered("8001"));
  gui_testing::SaveScreenshot(panel_.get(), QStringLiteral("panel_register_failed_offscreen"));

  // Offline, the options always register anew; now with the right password.
  settingsResult_ = {gatekeeper_->Address(), "8001", "secret"};
  panel_->Button(IDC_OPTIONS)->click();
  // Checked straight after the click, with no pump in between, so the switch to registering
  // happens inside the click itself.
  EXPECT_EQ(panel_->Controller().State(), PANEL_REGISTERING);
  ASSERT_TRUE(Settles(PANEL_IDLE));
  EXPECT_EQ(panel_->Controller().OwnNumber(), "8001");
  EXPECT_TRUE(gatekeeper_->IsRegistered("8001"));
  // The password from the settings result was written into the session.
  EXPECT_EQ(session_.password, "secret");
}

// Another program listens on the call-signalling port: the box names the port, not the
// password, no registration is tried, and once the port is free the options register.
TEST_F(PanelRegistration, ABusyCallPortIsNamedInsteadOfThePassword)
{
  kestrova::testing::TakenPort taken;
  ASSERT_NE(taken.port, 0);
  PanelServices services = DefaultPanelServices();
  // Listening on a port another socket already holds is what makes the panel report the busy port.
  services.listenerPort = taken.port;
  services.runSettings = [this](QWidget*, gui::Session&, LoginTexts* edited) {
    *edited = settingsResult_;
    return true;
  };
  Show(std::move(services));
  ASSERT_TRUE(panel_test::PumpUntil([&] { return !boxes_.Texts().empty(); }, 30000));
  // The expected text is kCallPortBusyText with the port number filled in by arg.
  EXPECT_EQ(boxes_.Texts(), std::vector<QString>{QString::fromUtf8(kCallPortBusyText).arg(taken.port)});
  EXPECT_NE(boxes_.Texts()[0].indexOf(QString::number(taken.port)), -1);
  EXPECT_EQ(boxes_.Texts()[0].indexOf(QStringLiteral("密码")), -1);
  EXPECT_EQ(boxes_.Boxes()[0].type, gui::MB_OK | gui::MB_ICONWARNING);
  ASSERT_TRUE(Settles(PANEL_OFFLINE));
  EXPECT_FALSE(gatekeeper_->IsRegistered("8001")) << "no registration was tried";
  gui_testing::SaveScreenshot(panel_.get(), QStringLiteral("panel_call_port_busy_offscreen"));

  // Freeing the port before the options lets the new registration's listener bind.
  taken.Release();
  settingsResult_ = {gatekeeper_->Address(), "8001", "secret"};
  panel_->Button(IDC_OPTIONS)->click();
  ASSERT_TRUE(Settles(PANEL_IDLE));
  // Still the single earlier box, so the retry raised no new warning.
  EXPECT_EQ(boxes_.Texts().size(), 1u);
}

TEST_F(PanelRegistration, OptionsRegisterAnewOnlyWhenTheLoginChanged)
{
  OpenPanel();
  ASSERT_TRUE(Settles(PANEL_IDLE));
  // The baseline, so a re-apply can be told apart from a fresh registration.
  const unsigned registrations = gatekeeper_->GetCounters().registrations;

  // A codec switch changed: the settings are re-applied, no registration.
  ui::ConfigStore config;
  config.Load();
  config.enableG711A = 0;
  ASSERT_TRUE(config.Save());
  // The same gatekeeper, number and password: the login is unchanged.
  settingsResult_ = {session_.gatekeeper, "8001", "secret"};
  // A digit typed first, so the test can check that the options clear the typed digits.
  panel_->Button(IDC_DIGIT_4)->click();
  panel_->Button(IDC_OPTIONS)->click();
  EXPECT_EQ(settingsRuns_, 1);
  EXPECT_EQ(panel_->Controller().State(), PANEL_IDLE);
  EXPECT_EQ(panel_->Controller().TypedDigits(), "");
  // Applied: the success steps show the idle text again (the typed 4 was shown before).
  ASSERT_TRUE(panel_test::PumpUntil([&] { return panel_->Controller().StatusText() == QStringLiteral("空  闲"); }));
  EXPECT_EQ(gatekeeper_->GetCounters().registrations, registrations);
  // The live endpoint took A-law off while U-law stayed on, without any new registration.
  EXPECT_EQ(endpoint_->GetParams().enableG711A, 0);
  EXPECT_EQ(endpoint_->GetParams().enableG711U, 1);

  // A new number: registers anew.
  settingsResult_.number = "8002";
  panel_->Button(IDC_OPTIONS)->click();
  EXPECT_EQ(panel_->Controller().State(), PANEL_REGISTERING);
  ASSERT_TRUE(Settles(PANEL_IDLE));
  EXPECT_EQ(session_.number, "8002");
  EXPECT_GT(gatekeeper_->GetCounters().registrations, registrations);
  EXPECT_TRUE(gatekeeper_->IsRegistered("8002"));
  EXPECT_TRUE(boxes_.Texts().empty());

  // The dialog cancelled: nothing happens.
  settingsOk_ = false;
  settingsResult_.number = "8003";
  panel_->Button(IDC_OPTIONS)->click();
  EXPECT_EQ(session_.number, "8002");
}

TEST_F(PanelRegistration, OptionsOnlyInIdleOrOffline)
{
  OpenPanel();
  ASSERT_TRUE(Settles(PANEL_IDLE));
  // Every state other than idle and offline, each posted the way engine results arrive.
  for (PanelState state : {PANEL_CALLING, PANEL_RINGING, PANEL_IN_CALL, PANEL_PREVIEW, PANEL_REGISTERING}) {
    panel_test::PostState(*panel_, state);
    // Cleared each time, so each state is checked against its own refusal box alone.
    boxes_.Clear();
    panel_->OnOptions();
    EXPECT_EQ(boxes_.Texts(), std::vector<QString>{QStringLiteral("只有在空闲或脱机状态才能设置选项！")});
  }
  // The settings dialog never ran in any of those states.
  EXPECT_EQ(settingsRuns_, 0);
}

// The options button opens the settings dialog; after OK with a new number the panel registers
// with it.
TEST_F(PanelRegistration, TheOptionsButtonRunsTheSettingsDialog)
{
  // The real dialog saves into the scratch folder; the path is cleared again at the end.
  SetAppProfilePath(folder_ / "profile.ini");
  OpenPanel(true);
  ASSERT_TRUE(Settles(PANEL_IDLE));
  bool seen = false;
  // The click blocks while the modal dialog runs, so the test answers from a timer; until the
  // dialog is the active modal widget the answer retries every 20 ms.
  std::function<void()> answer = [&] {
    auto* dialog = qobject_cast<dialogs::SettingsDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      QTimer::singleShot(20, answer);
      return;
    }
    seen = true;
    dialog->findChild<QComboBox*>(QStringLiteral("gatekeeperBox"))
        ->setEditText(QString::fromStdString(gatekeeper_->Address()));
    dialog->findChild<QComboBox*>(QStringLiteral("numberBox"))->setEditText(QStringLiteral("8002"));
    dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("pw"));
    dialog->findChild<QCheckBox*>(QStringLiteral("useAgentCheck"))->setChecked(false);
    dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
  };
  // Queued before the click, so it fires inside the dialog's modal loop.
  QTimer::singleShot(0, answer);
  panel_->Button(IDC_OPTIONS)->click();
  // True right after the click returns, because the click returns only once the dialog has been
  // answered.
  EXPECT_TRUE(seen);
  ASSERT_TRUE(Settles(PANEL_IDLE));
  EXPECT_EQ(session_.number, "8002");
  EXPECT_EQ(session_.password, "pw");
  EXPECT_FALSE(session_.useAgent) << "the session follows the agent switch the dialog saved";
  EXPECT_TRUE(gatekeeper_->IsRegistered("8002"));
  EXPECT_EQ(panel_->Controller().OwnNumber(), "8002") << "the first number of what the dialog saved";
  SetAppProfilePath("");
}

}  // namespace
