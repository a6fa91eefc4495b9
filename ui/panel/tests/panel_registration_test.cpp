// The panel with a real endpoint against the stand-in gatekeeper on a free loopback port:
// registration at start, a wrong password, and the options command registering anew or only
// re-applying the settings.
#include "panel_test_support.h"

#include "gatekeeper_standin.h"
#include "free_port.h"

#include "gui/app_values.h"
#include "gui_testing/gui_testing.h"
#include "dialogs/settings_dialog.h"
#include "store/config_store.h"

#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>
#include <platform/profile.h>
#include <resources/resources.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace panel;
using namespace std::chrono_literals;

MYH323Process process;

class PanelRegistration : public testing::Test {
 protected:
  void SetUp() override
  {
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "null");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "null");
    standin::GatekeeperOptions options;
    options.port = 0;
    options.accounts = {{"8001", "secret"}};
    gatekeeper = std::make_unique<standin::StandinGatekeeper>(options, [this](const std::string&) {
      // The panel's thread is inside the registration while the gatekeeper answers it.
      std::lock_guard<std::mutex> lock(seenMutex);
      if (observed != nullptr)
        statusDuringRegistration = observed->StatusText();
    });
    std::string error;
    ASSERT_TRUE(gatekeeper->Start(&error)) << error;
    folder.WriteConfig("PhoneNumberCount=1\nPhoneNumber0=8001\nLastNumber=8009\n");
    gui::LoginGatekeeper = gatekeeper->Address();
    gui::LoginNumber = "8001";
    gui::LoginPassword = "secret";
    endpointStarted = false;
  }
  void TearDown() override
  {
    {
      std::lock_guard<std::mutex> lock(seenMutex);
      observed = nullptr;
    }
    panel.reset();
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "");
    gui::LoginGatekeeper.clear();
    gui::LoginNumber.clear();
    gui::LoginPassword.clear();
  }

  void OpenPanel(bool realSettings = false)
  {
    PanelServices services = DefaultPanelServices();
    if (realSettings) {
      services.listenerPort = kestrova::testing::FreePort(SOCK_STREAM);
      Show(std::move(services));
      return;
    }
    services.listenerPort = kestrova::testing::FreePort(SOCK_STREAM);
    services.runSettings = [this](QWidget*, LoginTexts* edited) {
      ++settingsRuns;
      *edited = settingsResult;
      return settingsOk;
    };
    Show(std::move(services));
  }
  // The panel registers on its first timer tick, once the test lets events run.
  void Show(PanelServices services)
  {
    panel = std::make_unique<MainPanelDialog>(nullptr, std::move(services));
    panel->show();
    std::lock_guard<std::mutex> lock(seenMutex);
    observed = panel.get();
  }
  bool Settles(PanelState state)
  {
    return panel_test::PumpUntil([&] { return panel->State() == state; }, 30000);
  }
  QString SeenWhileRegistering()
  {
    std::lock_guard<std::mutex> lock(seenMutex);
    return statusDuringRegistration;
  }

  panel_test::ProgramFolder folder;
  panel_test::NoSoundCard noSoundCard;
  std::unique_ptr<standin::StandinGatekeeper> gatekeeper;
  std::mutex seenMutex;
  MainPanelDialog* observed = nullptr;  // read by the gatekeeper's thread, under seenMutex
  QString statusDuringRegistration;
  std::unique_ptr<MainPanelDialog> panel;
  gui_testing::MessageBoxRecorder boxes;
  LoginTexts settingsResult;
  bool settingsOk = true;
  int settingsRuns = 0;
};

TEST_F(PanelRegistration, RegistersShowingRegisteringThenIdle)
{
  OpenPanel();
  EXPECT_EQ(panel->Endpoint(), nullptr) << "made on the first startup tick";
  ASSERT_TRUE(Settles(PANEL_IDLE));
  EXPECT_EQ(SeenWhileRegistering(), QStringLiteral("正在向网守注册..."));
  EXPECT_EQ(panel->StatusText(), QStringLiteral("空  闲"));
  EXPECT_TRUE(panel->IsRegistered());
  EXPECT_TRUE(gatekeeper->IsRegistered("8001"));
  EXPECT_EQ(panel->OwnNumber(), "8001");
  EXPECT_EQ(panel->LastNumber(), "8009");
  EXPECT_TRUE(panel->Button(IDC_REDIAL)->isEnabled());
  EXPECT_TRUE(boxes.Texts().empty());
  gui_testing::SaveScreenshot(panel.get(), QStringLiteral("panel_registered_offscreen"));

  // Closing saves the last number and unregisters.
  folder.WriteConfig("LastNumber=1\n");
  panel->Button(IDC_CLOSE)->click();
  ASSERT_TRUE(panel_test::PumpUntil([&] { return panel->isHidden(); }));
  EXPECT_EQ(panel->Endpoint(), nullptr);
  EXPECT_NE(folder.Config().find("LastNumber=8009\n"), std::string::npos);
  EXPECT_TRUE(panel_test::PumpUntil([&] { return !gatekeeper->IsRegistered("8001"); }));
}

TEST_F(PanelRegistration, AWrongPasswordShowsTheFailure)
{
  gui::LoginPassword = "wrong";
  OpenPanel();
  ASSERT_TRUE(panel_test::PumpUntil([&] { return !boxes.Texts().empty(); }, 30000));
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{resources::LoadString(104)});
  EXPECT_EQ(boxes.Boxes()[0].type, gui::MB_OK | gui::MB_ICONINFORMATION);
  EXPECT_TRUE(boxes.Boxes()[0].caption.isEmpty()) << "the application's name";
  ASSERT_TRUE(Settles(PANEL_OFFLINE));
  EXPECT_EQ(panel->StatusText(), QStringLiteral("注册网守失败"));
  EXPECT_FALSE(panel->IsRegistered());
  EXPECT_NE(panel->Endpoint(), nullptr) << "kept for a retry";
  EXPECT_FALSE(gatekeeper->IsRegistered("8001"));
  gui_testing::SaveScreenshot(panel.get(), QStringLiteral("panel_register_failed_offscreen"));

  // Offline, the options always register anew; now with the right password.
  settingsResult = {gatekeeper->Address(), "8001", "secret"};
  panel->Button(IDC_OPTIONS)->click();
  EXPECT_EQ(panel->State(), PANEL_IDLE);
  EXPECT_TRUE(panel->IsRegistered());
  EXPECT_EQ(gui::LoginPassword, "secret");
}

// Another program listens on the call-signalling port: the box names the port, not the
// password, no registration is tried, and once the port is free the options register.
TEST_F(PanelRegistration, ABusyCallPortIsNamedInsteadOfThePassword)
{
  kestrova::testing::TakenPort taken;
  ASSERT_NE(taken.port, 0);
  PanelServices services = DefaultPanelServices();
  services.listenerPort = taken.port;
  services.runSettings = [this](QWidget*, LoginTexts* edited) {
    *edited = settingsResult;
    return true;
  };
  Show(std::move(services));
  ASSERT_TRUE(panel_test::PumpUntil([&] { return !boxes.Texts().empty(); }, 30000));
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{QString::fromUtf8(kCallPortBusyText).arg(taken.port)});
  EXPECT_NE(boxes.Texts()[0].indexOf(QString::number(taken.port)), -1);
  EXPECT_EQ(boxes.Texts()[0].indexOf(QStringLiteral("密码")), -1);
  EXPECT_EQ(boxes.Boxes()[0].type, gui::MB_OK | gui::MB_ICONWARNING);
  ASSERT_TRUE(Settles(PANEL_OFFLINE));
  EXPECT_FALSE(panel->IsRegistered());
  EXPECT_FALSE(gatekeeper->IsRegistered("8001")) << "no registration was tried";
  gui_testing::SaveScreenshot(panel.get(), QStringLiteral("panel_call_port_busy_offscreen"));

  taken.Release();
  settingsResult = {gatekeeper->Address(), "8001", "secret"};
  panel->Button(IDC_OPTIONS)->click();
  EXPECT_EQ(panel->State(), PANEL_IDLE);
  EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST_F(PanelRegistration, OptionsRegisterAnewOnlyWhenTheLoginChanged)
{
  OpenPanel();
  ASSERT_TRUE(Settles(PANEL_IDLE));
  const unsigned registrations = gatekeeper->GetCounters().registrations;

  // A codec switch changed: the settings are re-applied, no registration.
  ui::ConfigStore config;
  config.Load();
  config.enableG711A = 0;
  ASSERT_TRUE(config.Save());
  settingsResult = {gui::LoginGatekeeper, "8001", "secret"};
  panel->Button(IDC_DIGIT_4)->click();
  panel->Button(IDC_OPTIONS)->click();
  EXPECT_EQ(settingsRuns, 1);
  EXPECT_EQ(panel->State(), PANEL_IDLE);
  EXPECT_EQ(panel->TypedDigits(), "");
  EXPECT_EQ(gatekeeper->GetCounters().registrations, registrations);
  EXPECT_EQ(panel->Endpoint()->params.enableG711A, 0);
  EXPECT_EQ(panel->Endpoint()->params.enableG711U, 1);

  // A new number: registers anew.
  settingsResult.number = "8002";
  panel->Button(IDC_OPTIONS)->click();
  EXPECT_EQ(panel->State(), PANEL_IDLE);
  EXPECT_EQ(gui::LoginNumber, "8002");
  EXPECT_GT(gatekeeper->GetCounters().registrations, registrations);
  EXPECT_TRUE(gatekeeper->IsRegistered("8002"));
  EXPECT_TRUE(boxes.Texts().empty());

  // The dialog cancelled: nothing happens.
  settingsOk = false;
  settingsResult.number = "8003";
  panel->Button(IDC_OPTIONS)->click();
  EXPECT_EQ(gui::LoginNumber, "8002");
}

TEST_F(PanelRegistration, OptionsOnlyInIdleOrOffline)
{
  OpenPanel();
  ASSERT_TRUE(Settles(PANEL_IDLE));
  for (PanelState state : {PANEL_CALLING, PANEL_RINGING, PANEL_IN_CALL, PANEL_PREVIEW, PANEL_REGISTERING}) {
    panel_test::PostState(*panel, state);
    boxes.Clear();
    panel->OnOptions();
    EXPECT_EQ(boxes.Texts(), std::vector<QString>{QStringLiteral("只有在空闲或脱机状态才能设置选项！")});
  }
  EXPECT_EQ(settingsRuns, 0);
}

// The options button opens the settings dialog; after OK with a new number the panel registers
// with it.
TEST_F(PanelRegistration, TheOptionsButtonRunsTheSettingsDialog)
{
  SetAppProfilePath(folder / "profile.ini");
  OpenPanel(true);
  ASSERT_TRUE(Settles(PANEL_IDLE));
  bool seen = false;
  std::function<void()> answer = [&] {
    auto* dialog = qobject_cast<ui::SettingsDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      QTimer::singleShot(20, answer);
      return;
    }
    seen = true;
    dialog->findChild<QComboBox*>(QStringLiteral("gatekeeperBox"))
        ->setEditText(QString::fromStdString(gatekeeper->Address()));
    dialog->findChild<QComboBox*>(QStringLiteral("numberBox"))->setEditText(QStringLiteral("8002"));
    dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("pw"));
    dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
  };
  QTimer::singleShot(0, answer);
  panel->Button(IDC_OPTIONS)->click();
  EXPECT_TRUE(seen);
  EXPECT_EQ(panel->State(), PANEL_IDLE);
  EXPECT_EQ(gui::LoginNumber, "8002");
  EXPECT_TRUE(gatekeeper->IsRegistered("8002"));
  EXPECT_EQ(panel->OwnNumber(), "8002") << "the first number of what the dialog saved";
  SetAppProfilePath("");
}

}  // namespace
