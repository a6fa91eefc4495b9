// The start-up against the stand-in servers on their fixed loopback ports (configuration server
// 1616, the network test's ports, the agent's control port 5200): the agent set-up of the
// network-test dialog, the login's gatekeeper query, and the application object's whole
// sequence with its exits. One at a time (SERIAL); a test is skipped when a port it needs is
// taken on this machine.
#include "startup/agent_steps.h"
#include "startup/background_work.h"
#include "dialogs/login_dialog.h"
#include "dialogs/network_test_dialog.h"
#include "startup/phone_app.h"

#include "startup_fixture.h"

#include "config_server.h"
#include "net_test_server.h"

#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"
#include "platform/folder_lock.h"

#include <kestrova/kestrova.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <future>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

namespace {

using dialogs::LoginDialog;
using dialogs::NetworkTestDialog;
using startup::PhoneApp;
using startup_testing::ControlPortWatch;
using startup_testing::kLocalAddress;
using startup_testing::PortFree;
using startup_testing::PumpUntil;
using startup_testing::WhenShown;

constexpr const char* kAgentConfig = "lifetime=60\n";  // the stand-in agent ends by itself later

#define SKIP_UNLESS_FREE(type, port) \
  if (!PortFree(type, port))         \
  GTEST_SKIP() << "port " << port << " is in use"

class StartupAgentTest : public startup_testing::ProgramFolderTest {
 protected:
  void TearDown() override
  {
    CloseAgent();  // whatever a failed test left running
    startup_testing::ProgramFolderTest::TearDown();
  }

  // The configuration server on its fixed port, answering every request with `reply`.
  std::unique_ptr<standin::ConfigServer> StartConfigServer(const standin::ConfigReply& reply)
  {
    auto server = std::make_unique<standin::ConfigServer>(std::vector<standin::ConfigReply>{reply});
    std::string error;
    EXPECT_TRUE(server->Start(AGENT_SERVER_PORT, &error)) << error;
    return server;
  }

  std::string AgentLogValue(const std::string& key) const
  {
    for (const std::string& line : AgentLog())
      if (line.rfind(key + "=", 0) == 0)
        return line.substr(key.size() + 1);
    return "<absent>";
  }
};

// The number field of a configuration request: 32 bytes from offset 8, zero-padded.
std::string RequestNumber(const std::vector<uint8_t>& request)
{
  if (request.size() < 40)
    return "<short>";
  std::string number(request.begin() + 8, request.begin() + 40);
  return number.substr(0, number.find('\0'));
}

TEST_F(StartupAgentTest, NetworkTestSetsUpTheAgentForTheVerdictsThatNeedIt)
{
  SKIP_UNLESS_FREE(SOCK_DGRAM, AGENT_SERVER_PORT);
  SKIP_UNLESS_FREE(SOCK_STREAM, 5200);
  struct Row {
    const char* name;
    int verdict;
    standin::ConfigReply reply;
    bool agentInstalled;
    const char* boxCaption;  // empty: no box
    const char* boxText;
    int agentReady;
    bool agentStarted;
  };
  const Row rows[] = {
      {"NAT, default set-up", NETENV_NAT, standin::ConfigReply().Config(kAgentConfig), true, "", "", 1, true},
      {"NAT with losses, forced upgrade", NETENV_NAT_LOSSY,
       standin::ConfigReply().Flag(2).Upgrade("3.00").Config(kAgentConfig), true, "", "", 1, true},
      {"inbound blocked, silent server", NETENV_INBOUND_BLOCKED, standin::ConfigReply().Silent(), true,
       "初始化跨网关代理错误", "\r\n    服务器错误              \r\n", 0, false},
      {"NAT, no agent program", NETENV_NAT, standin::ConfigReply().Config(kAgentConfig), false, "错误",
       "Error in Open Agent", 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(File("brenlow"));
    std::filesystem::remove(File("brenlow.log"));
    std::filesystem::remove(File("quelmin"));
    if (row.agentInstalled)
      InstallAgent();
    auto server = StartConfigServer(row.reply);
    gui_testing::MessageBoxRecorder boxes;
    int agentStarts = 0;
    {
      NetworkTestDialog dialog(nullptr, [verdict = row.verdict] { return verdict; });
      QObject::connect(&dialog, &NetworkTestDialog::agentStarted, [&agentStarts] { ++agentStarts; });
      EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
    EXPECT_EQ(agentStarts, row.agentReady);
    if (*row.boxCaption) {
      ASSERT_EQ(boxes.Boxes().size(), 1u);
      EXPECT_EQ(boxes.Boxes()[0].caption, QString::fromUtf8(row.boxCaption));
      EXPECT_EQ(boxes.Boxes()[0].text, QString::fromUtf8(row.boxText));
    } else {
      EXPECT_TRUE(boxes.Boxes().empty());
    }
    ASSERT_GE(server->RequestCount(), 1u);
    EXPECT_EQ(RequestNumber(server->Requests()[0]), "");  // InitAgent asks with no number
    EXPECT_EQ(Exists("brenlow.log"), row.agentStarted);
    if (row.agentStarted) {
      EXPECT_EQ(Read("quelmin"), "lifetime=60\r\n");
      EXPECT_EQ(AgentLogValue("argv[1]"), "-c");
      EXPECT_EQ(AgentLogValue("argv[2]"), "quelmin");
      EXPECT_EQ(AgentLogValue("cwd"), Folder());
      EXPECT_EQ(CloseAgent(), 0);
      EXPECT_EQ(AgentLogCount("shutdown"), 1);
    }
  }
}

// With the agent wanted but not running, and an agent state that differs from the last login
// (so no automatic login), the login asks the configuration server for the gatekeeper with the
// first remembered number, and shows what the result calls for.
TEST_F(StartupAgentTest, LoginAsksForTheGatekeeperAndShowsEachResult)
{
  SKIP_UNLESS_FREE(SOCK_DGRAM, AGENT_SERVER_PORT);
  const QString caption = QStringLiteral("GetGatekeeper返回错误");
  const QString unknown = QStringLiteral("\r\nGetGatekeeper返回不可知错误!\r\n");
  struct Row {
    const char* name;
    standin::ConfigReply reply;
    QString boxText;  // empty: no box
    const char* gatekeeper;
  } rows[] = {
      {"1: forced upgrade", standin::ConfigReply().Flag(2).Upgrade("3.00").Server("127.0.0.9", 1719),
       QStringLiteral("\r\n必须升级软件才能继续\r\n"), "127.0.0.9"},
      {"4: optional upgrade", standin::ConfigReply().Flag(1).Matched().Server("127.0.0.9", 1719), {}, "127.0.0.9"},
      {"7: success", standin::ConfigReply().Matched().Server("127.0.0.9", 1719), {}, "127.0.0.9"},
      {"2: optional upgrade, unknown number", standin::ConfigReply().Flag(1), unknown, "127.0.0.5"},
      {"-6: no answer", standin::ConfigReply().Silent(), unknown, "127.0.0.5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(File("config.ini"));
    WriteLogin({"127.0.0.5"}, {"8001", "8002"}, "secret", 1, 0, 1);
    auto server = StartConfigServer(row.reply);
    gui_testing::MessageBoxRecorder boxes;
    LoginDialog dialog(true, false);
    QString hint, gatekeeper;
    WhenShown<LoginDialog> onScreen([&](LoginDialog& d) {
      // On screen while the server is asked; the answer fills the gatekeeper in.
      EXPECT_TRUE(PumpUntil([&] { return !d.GatekeeperQueryPending(); }));
      hint = d.findChild<QLabel*>(QLatin1String(LoginDialog::kHintLabel))->text();
      gatekeeper = d.findChild<QComboBox*>(QLatin1String(LoginDialog::kGatekeeperBox))->currentText();
      d.reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(onScreen.Fired());
    EXPECT_EQ(hint, QStringLiteral("网守地址请输入身份卡上的GK地址!"));
    EXPECT_EQ(gatekeeper, QString::fromUtf8(row.gatekeeper));
    if (row.boxText.isEmpty()) {
      EXPECT_TRUE(boxes.Boxes().empty());
    } else {
      ASSERT_EQ(boxes.Boxes().size(), 1u);
      EXPECT_EQ(boxes.Boxes()[0].caption, caption);
      EXPECT_EQ(boxes.Boxes()[0].text, row.boxText);
    }
    ASSERT_GE(server->RequestCount(), 1u);
    EXPECT_EQ(RequestNumber(server->Requests()[0]), "8001");
  }
}

// The gatekeeper query itself, without a widget: it runs on a worker and its answer comes back
// queued, while the event loop keeps turning, also when the server stays silent for seconds.
TEST_F(StartupAgentTest, TheGatekeeperQueryRunsOffTheUserInterfaceThread)
{
  SKIP_UNLESS_FREE(SOCK_DGRAM, AGENT_SERVER_PORT);
  struct Row {
    const char* name;
    standin::ConfigReply reply;
    int result;
    const char* gatekeeper;
    int atLeastMs;
  } rows[] = {
      {"success", standin::ConfigReply().Matched().Server("127.0.0.9", 1719), AGENT_RESULT_SUCCESS, "127.0.0.9", 0},
      {"silent server", standin::ConfigReply().Silent(), AGENT_ERROR_SERVER, "", 2000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto server = StartConfigServer(row.reply);
    QObject receiver;
    startup::BackgroundWork work(&receiver);
    std::optional<startup::GatekeeperAnswer> answer;
    QElapsedTimer clock;
    clock.start();
    work.Run<startup::GatekeeperAnswer>([] { return startup::AskGatekeeper("127.0.0.1", "8001"); },
                                        [&](startup::GatekeeperAnswer a) { answer = a; });
    EXPECT_FALSE(answer.has_value()) << "never inside Run";
    // Turns of the event loop, and those after the server got the question and before the answer
    // came (a silent server is asked for seconds).
    int turns = 0, turnsWhileAsked = 0;
    ASSERT_TRUE(PumpUntil([&] {
      ++turns;
      if (answer.has_value())
        return true;
      if (server->RequestCount() >= 1)
        ++turnsWhileAsked;
      return false;
    }));
    EXPECT_GE(clock.elapsed(), row.atLeastMs);
    EXPECT_GE(turns, 2) << "the answer came queued";
    if (row.atLeastMs > 0) {
      EXPECT_GE(turnsWhileAsked, 1) << "the event loop turned while the server was asked";
    }
    EXPECT_EQ(answer->result, row.result);
    EXPECT_EQ(answer->gatekeeper, row.gatekeeper);
    ASSERT_GE(server->RequestCount(), 1u);
    EXPECT_EQ(RequestNumber(server->Requests()[0]), "8001");
  }
}

// While the query waits, the login is on screen and "退出" ends it at once; the answer that
// comes later (from a silent server, once the test lets the question go) is dropped. The
// question is held back until the dialog has ended, so the query is still running then on
// any machine.
TEST_F(StartupAgentTest, TheLoginCanBeCancelledWhileTheServerIsAsked)
{
  SKIP_UNLESS_FREE(SOCK_DGRAM, AGENT_SERVER_PORT);
  WriteLogin({"127.0.0.5"}, {"8001"}, "secret", 1, 0, 1);
  auto server = StartConfigServer(standin::ConfigReply().Silent());
  gui_testing::MessageBoxRecorder boxes;
  bool pendingWhenShown = false;
  // The query is held until the dialog has closed: a wait on a promise, not on time.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  {
    LoginDialog dialog(true, false);
    dialog.SetGatekeeperQuery([released](const std::string& address, const std::string& number) {
      released.wait();
      return startup::AskGatekeeper(address, number);
    });
    WhenShown<LoginDialog> onScreen([&](LoginDialog& d) {
      pendingWhenShown = d.GatekeeperQueryPending();
      gui_testing::SaveScreenshot(&d, QStringLiteral("login_dialog_asking"));
      d.findChild<QPushButton*>(QLatin1String(LoginDialog::kCancelButton))->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // The dialog ended while the query went on: it was not held until the query was over.
    EXPECT_GT(startup::BackgroundWork::Running(), 0) << "not held until the query is over";
    release->set_value();
    EXPECT_TRUE(onScreen.Fired());
    EXPECT_TRUE(pendingWhenShown);
    ASSERT_TRUE(PumpUntil([] { return startup::BackgroundWork::Running() == 0; }));
    // The query's thread is done: an answer it queued is ahead of a marker queued now.
    ASSERT_TRUE(gui_testing::WaitForQueued(&dialog));
    EXPECT_EQ(dialog.findChild<QComboBox*>(QLatin1String(LoginDialog::kGatekeeperBox))->currentText(),
              QStringLiteral("127.0.0.5"));
  }
  EXPECT_TRUE(boxes.Boxes().empty()) << "the late answer is dropped";
  EXPECT_GE(server->RequestCount(), 1u);
}

// Esc or a close request while the agent is being set up: the dialog ends once the set-up has
// reported, so the agent that was started counts as running; no box is shown any more.
TEST_F(StartupAgentTest, EscOrACloseRequestDuringTheAgentSetUpEndsTheDialogOnceTheAgentRuns)
{
  SKIP_UNLESS_FREE(SOCK_DGRAM, AGENT_SERVER_PORT);
  SKIP_UNLESS_FREE(SOCK_STREAM, 5200);
  InstallAgent();
  auto server = StartConfigServer(standin::ConfigReply().Config(kAgentConfig));
  const struct {
    const char* name;
    std::function<void(NetworkTestDialog&)> end;
  } ends[] = {
      {"Esc",
       [](NetworkTestDialog& dialog) {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&dialog, &press);
       }},
      {"close request", [](NetworkTestDialog& dialog) { EXPECT_FALSE(dialog.close()) << "refused for now"; }},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    gui_testing::MessageBoxRecorder boxes;
    NetworkTestDialog dialog(nullptr, [] { return NETENV_NAT; });
    int agentStarts = 0;
    QObject::connect(&dialog, &NetworkTestDialog::agentStarted, [&agentStarts] { ++agentStarts; });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (dialog.DotsText().size() != NetworkTestDialog::kMaxDots)
        return;  // the verdict has not come yet
      watch.stop();
      end.end(dialog);
      EXPECT_TRUE(dialog.isVisible()) << "still there while the set-up runs";
    });
    watch.start(5);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(agentStarts, 1);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(Exists("brenlow.log"));
    EXPECT_EQ(CloseAgent(), 0);
  }
}

// ---- The application object ----

struct PanelRecord {
  int runs = 0;
  int closes = 0;
  gui::Session session;  // as the panel was handed it
};

// A main panel that notes the session it was started with, does `during` to it (as the options
// command and the settings would) and closes, or, with waitForClose, stays until it is asked to
// close.
PhoneApp::Panel RecordingPanel(PanelRecord& record, std::function<void(gui::Session&)> during = {},
                               bool waitForClose = false)
{
  auto loop = std::make_shared<QEventLoop>();
  PhoneApp::Panel panel;
  panel.run = [&record, during, waitForClose, loop](gui::Session& session) {
    ++record.runs;
    record.session = session;
    if (during)
      during(session);
    if (waitForClose)
      loop->exec();
    return 0;
  };
  panel.close = [&record, loop] {
    ++record.closes;
    loop->quit();
  };
  return panel;
}

struct CountingTest {
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  int verdict = NETENV_PUBLIC;
  NetworkTestDialog::NetworkTest Function() const
  {
    return [calls = calls, verdict = verdict] {
      ++*calls;
      return verdict;
    };
  }
};

using PhoneAppTest = StartupAgentTest;

TEST_F(PhoneAppTest, WithoutTheAgentNothingIsProbedStartedOrStopped)
{
  SKIP_UNLESS_FREE(SOCK_STREAM, 5200);
  WriteProfile(0);
  WriteLogin({"127.0.0.5"}, {"8001"}, "secret", 1, 0, 0);  // logs in by itself
  ControlPortWatch controlPort;
  ASSERT_TRUE(controlPort.Start());
  CountingTest test;
  PanelRecord panel;
  PhoneApp app(RecordingPanel(panel), test.Function());
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.ExitCode(), 0);
  EXPECT_EQ(*test.calls, 0);
  EXPECT_EQ(panel.runs, 1);
  EXPECT_EQ(panel.session.gatekeeper, "127.0.0.5");
  EXPECT_EQ(panel.session.number, "8001");
  EXPECT_EQ(panel.session.password, "secret");
  EXPECT_FALSE(panel.session.useAgent);
  EXPECT_FALSE(panel.session.agentReady);
  EXPECT_EQ(controlPort.Connections(), 0);  // no CloseAgent
  EXPECT_FALSE(Exists("quelmin"));
}

TEST_F(PhoneAppTest, VerdictZeroStartsTheAgentTheLoginProposesThisComputerAndCancelStopsIt)
{
  for (uint16_t port : {1719, 20003, 50003, AGENT_SERVER_PORT})
    SKIP_UNLESS_FREE(SOCK_DGRAM, port);
  for (uint16_t port : {1722, 20004, 50004, 5200})
    SKIP_UNLESS_FREE(SOCK_STREAM, port);
  standin::NetTestServer testServer(standin::StandardUdpPorts(), standin::StandardTcpPorts());
  std::string error;
  if (!testServer.Start(&error))
    GTEST_SKIP() << "test server ports: " << error;
  auto configServer = StartConfigServer(standin::ConfigReply().Config(kAgentConfig));
  InstallAgent();
  WriteProfile(1);

  QString hint, gatekeeper;
  WhenShown<LoginDialog> onScreen([&](LoginDialog& d) {
    hint = d.findChild<QLabel*>(QLatin1String(LoginDialog::kHintLabel))->text();
    gatekeeper = d.findChild<QComboBox*>(QLatin1String(LoginDialog::kGatekeeperBox))->currentText();
    gui_testing::SaveScreenshot(&d, QStringLiteral("login_dialog_agent"));
    d.findChild<QPushButton*>(QLatin1String(LoginDialog::kCancelButton))->click();
  });
  PanelRecord panel;
  PhoneApp app(RecordingPanel(panel));  // the library's own network test
  EXPECT_FALSE(app.InitInstance());

  EXPECT_EQ(app.ExitCode(), 0);
  EXPECT_EQ(panel.runs, 0);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(testServer.UdpProbes(i), 1);
    EXPECT_EQ(testServer.TcpProbes(i), 1);
  }
  EXPECT_EQ(Read("quelmin"), "lifetime=60\r\n");
  EXPECT_EQ(AgentLogValue("argv[1]"), "-c");
  EXPECT_EQ(AgentLogValue("argv[2]"), "quelmin");
  EXPECT_TRUE(onScreen.Fired());
  // The login was told the agent runs: it proposes this computer.
  EXPECT_EQ(hint, QStringLiteral("网守地址请输入本机IP地址"));
  EXPECT_EQ(gatekeeper, QString::fromLatin1(kLocalAddress));
  EXPECT_EQ(AgentLogCount("shutdown"), 1);
  EXPECT_EQ(AgentLogCount("exit"), 1);
}

// The agent this run started is stopped at exit even when the settings turned "Use-Agent" off
// meanwhile; and an agent turned on during the run is stopped too.
TEST_F(PhoneAppTest, TheAgentIsStoppedAtExitWhateverTheSettingsDidToUseAgent)
{
  SKIP_UNLESS_FREE(SOCK_DGRAM, AGENT_SERVER_PORT);
  SKIP_UNLESS_FREE(SOCK_STREAM, 5200);
  {
    SCOPED_TRACE("turned off during the run");
    auto configServer = StartConfigServer(standin::ConfigReply().Config(kAgentConfig));
    InstallAgent();
    WriteProfile(1);
    WriteLogin({kLocalAddress}, {"8001"}, "secret", 1, 0, 1);  // logs in by itself
    CountingTest test;
    test.verdict = NETENV_NAT;
    PanelRecord panel;
    PhoneApp app(RecordingPanel(panel, [](gui::Session& session) { session.useAgent = false; }), test.Function());
    app.InitInstance();
    EXPECT_EQ(panel.runs, 1);
    EXPECT_EQ(panel.session.gatekeeper, kLocalAddress);
    EXPECT_TRUE(panel.session.useAgent);
    EXPECT_TRUE(panel.session.agentReady);
    EXPECT_EQ(AgentLogCount("shutdown"), 1);
  }
  {
    SCOPED_TRACE("turned on during the run");
    WriteProfile(0);
    WriteLogin({"127.0.0.5"}, {"8001"}, "secret", 1, 0, 0);
    ControlPortWatch controlPort;
    ASSERT_TRUE(controlPort.Start());
    PanelRecord panel;
    PhoneApp app(RecordingPanel(panel, [](gui::Session& session) { session.useAgent = true; }));
    app.InitInstance();
    EXPECT_EQ(panel.runs, 1);
    EXPECT_EQ(controlPort.Connections(), 1);
  }
}

// SIGTERM, SIGINT and SIGHUP: during the panel they go through its close steps; before it they
// end the program as a cancelled login does (the agent stopped when wanted, exit 0, no panel).
TEST_F(PhoneAppTest, TerminationSignalsEndEachStepTheWayItEnds)
{
  SKIP_UNLESS_FREE(SOCK_STREAM, 5200);
  WriteProfile(1);
  WriteLogin({"127.0.0.5"}, {"8001"}, "secret", 1, 0, 0);  // logs in by itself
  ControlPortWatch controlPort;
  ASSERT_TRUE(controlPort.Start());
  int stops = 0;
  {
    SCOPED_TRACE("SIGTERM during the network test");
    auto released = std::make_shared<std::atomic<bool>>(false);
    WhenShown<NetworkTestDialog> onScreen([](NetworkTestDialog&) { std::raise(SIGTERM); });
    PanelRecord panel;
    PhoneApp app(RecordingPanel(panel), [released] {
      while (!*released)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return NETENV_NAT;
    });
    app.InitInstance();
    *released = true;
    EXPECT_TRUE(onScreen.Fired());
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_EQ(panel.runs, 0);
    EXPECT_EQ(controlPort.Connections(), ++stops);
    ASSERT_TRUE(PumpUntil([] { return startup::BackgroundWork::Running() == 0; }));
    EXPECT_FALSE(Exists("quelmin"));
  }
  {
    SCOPED_TRACE("SIGINT during the login");
    // First login: stays on screen (after asking a configuration server that is not there).
    WriteLogin({"127.0.0.5"}, {"8001"}, "secret", 1, 1, 0);
    gui_testing::MessageBoxRecorder boxes;
    WhenShown<LoginDialog> onScreen([](LoginDialog&) { std::raise(SIGINT); });
    PanelRecord panel;
    PhoneApp app(RecordingPanel(panel), CountingTest().Function());
    app.InitInstance();
    EXPECT_TRUE(onScreen.Fired());
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_EQ(panel.runs, 0);
    EXPECT_EQ(controlPort.Connections(), ++stops);
  }
  {
    SCOPED_TRACE("SIGHUP during the panel");
    WriteLogin({"127.0.0.5"}, {"8001"}, "secret", 1, 0, 0);
    PanelRecord panel;
    PhoneApp app(RecordingPanel(
                     panel, [](gui::Session&) { QTimer::singleShot(50, [] { std::raise(SIGHUP); }); }, true),
                 CountingTest().Function());
    app.InitInstance();
    EXPECT_EQ(panel.runs, 1);
    EXPECT_EQ(panel.closes, 1);
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_EQ(controlPort.Connections(), ++stops);
  }
}

// A signal while a message box is open over the login ends the box and the login alike.
TEST_F(PhoneAppTest, ATerminationSignalEndsABoxOverTheLoginAndTheLogin)
{
  WriteProfile(0);
  WhenShown<LoginDialog> onLogin([](LoginDialog& d) {
    d.findChild<QComboBox*>(QLatin1String(LoginDialog::kGatekeeperBox))->setEditText(QString());
    d.findChild<QPushButton*>(QLatin1String(LoginDialog::kOkButton))->click();  // a real box
  });
  WhenShown<QMessageBox> onBox([](QMessageBox&) { std::raise(SIGTERM); });
  PanelRecord panel;
  PhoneApp app(RecordingPanel(panel));
  app.InitInstance();
  EXPECT_TRUE(onLogin.Fired());
  EXPECT_TRUE(onBox.Fired());
  EXPECT_EQ(app.ExitCode(), 0);
  EXPECT_EQ(panel.runs, 0);
  EXPECT_FALSE(Exists("config.ini"));
}

TEST_F(PhoneAppTest, ASecondCopyInTheSameFolderSaysSoAndSendsNothing)
{
  SKIP_UNLESS_FREE(SOCK_STREAM, 5200);
  WriteProfile(1);
  ControlPortWatch controlPort;
  ASSERT_TRUE(controlPort.Start());
  std::optional<FolderLock> first = FolderLock::TryAcquire(Folder());
  ASSERT_TRUE(first);
  CountingTest test;
  PanelRecord panel;
  PhoneApp app(RecordingPanel(panel), test.Function());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(app.InitInstance());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(app.ExitCode(), PhoneApp::kExitFolderLocked);
  EXPECT_NE(said.find("another copy"), std::string::npos) << said;
  EXPECT_EQ(*test.calls, 0);
  EXPECT_EQ(panel.runs, 0);
  EXPECT_EQ(controlPort.Connections(), 0);
  EXPECT_FALSE(Exists("config.ini"));
}

TEST_F(PhoneAppTest, WithoutAProfileTheNetworkTestRunsAgainstTheBuiltInHost)
{
  SKIP_UNLESS_FREE(SOCK_STREAM, 5200);
  WriteLogin({"127.0.0.5"}, {"8001"}, "secret", 1, 0, 0);
  gui::NatTestAddress = "changed";
  CountingTest test;
  PanelRecord panel;
  PhoneApp app(RecordingPanel(panel), test.Function());
  app.InitInstance();
  EXPECT_EQ(*test.calls, 1);
  EXPECT_TRUE(panel.session.useAgent);
  EXPECT_EQ(gui::NatTestAddress, ui::DefaultNatTestAddress());
  EXPECT_EQ(panel.runs, 1);
}

}  // namespace
