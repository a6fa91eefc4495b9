// The call controller without any widget or display (a QCoreApplication only): a fake endpoint
// that notes what it is asked, the test's clock, and tables of events in and states, status
// texts, endpoint calls and window requests out, driving whole calls.
#include "panel_test_basics.h"

#include "panel/call_controller.h"

#include "gui/session.h"
#include "gui/gbk_validator.h"

#include <platform/wav_player.h>

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <test_audio.h>

#include <filesystem>
#include <functional>
#include <mutex>

namespace {

using namespace panel;

std::string Gbk(const char* utf8)
{
  return gui::ToGbk(QString::fromUtf8(utf8));
}

QByteArray GbkBytes(const char* utf8)
{
  return QByteArray::fromStdString(Gbk(utf8));
}

// What the fake endpoint answers, and what it was asked, in order (the answering thread
// writes too).
struct EndpointScript {
  bool registers = true;
  bool applies = true;
  int busyPort = -1;
  bool callStarts = true;
  bool hasConnection = true;  // a connection exists for the current call

  std::vector<std::string> Take()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(asked_, {});
  }
  void Note(std::string what)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back(std::move(what));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

class FakeEndpoint final : public CallEndpoint {
 public:
  explicit FakeEndpoint(std::shared_ptr<EndpointScript> script) : script_(std::move(script)) {}

  bool Initialise(const EndpointParams& params) override
  {
    script_->Note(std::string("Initialise ") + params.aliases[0] + " at " + params.gatekeeperAddress);
    return script_->registers;
  }
  bool ApplyParams(const EndpointParams&) override
  {
    script_->Note("ApplyParams");
    return script_->applies;
  }
  int UnopenedListenerPort() const override { return script_->busyPort; }
  bool MakeCall(const std::string& party) override
  {
    script_->Note("MakeCall " + party);
    return script_->callStarts;
  }
  bool AnswerCurrentCall() override
  {
    script_->Note("Answer");
    return script_->hasConnection;
  }
  void ClearCurrentCall() override { script_->Note("ClearCurrentCall"); }
  bool SendUserInput(const std::string& text) override
  {
    script_->Note("SendUserInput " + text);
    return script_->hasConnection;
  }
  void SetVideoEnabled(bool on) override { script_->Note(on ? "Video on" : "Video off"); }
  void ClearAllCalls() override { script_->Note("ClearAllCalls"); }

 private:
  std::shared_ptr<EndpointScript> script_;
};

class CallControllerTest : public testing::Test {
 protected:
  void SetUp() override
  {
    SavedWaveVolume = 0;
    session_.gatekeeper = "127.0.0.7";
    session_.number = "8001";
    session_.password = "secret";
    WavPlayer::SetDefaultDevice("null");
    std::filesystem::create_directories(folder_ / "wave");
    ASSERT_TRUE(test_audio::WriteWav(folder_ / "wave/ring.wav", test_audio::Tone(700, 8000, 8000)));
    panel_test::WriteDirectory(folder_, {{1, Gbk("王五"), "8002"}, {2, Gbk("张三"), "1001"}});
    folder_.WriteConfig("PhoneNumberCount=1\nPhoneNumber0=8001\n");
    MakeController();
  }

  void TearDown() override
  {
    controller_.reset();
    WavPlayer::SetDefaultDevice("");
  }

  void MakeController()
  {
    controller_.reset();
    script->Take();
    PanelServices services;
    services.now = [this] { return clock_.now; };
    services.makeCallEndpoint = [script = script] { return std::make_unique<FakeEndpoint>(script); };
    directory_.Load();  // as the panel loads it before its controller works
    controller_ = std::make_unique<CallController>(std::move(services), session_, PanelStores{config_, directory_});
    CallController* c = controller_.get();
    const auto note = [this](std::string what) { return [this, what] { requests_.push_back(what); }; };
    QObject::connect(c, &CallController::endpointCreated, note("endpoint made"));
    QObject::connect(c, &CallController::aboutToBlock, note("show before blocking"));
    QObject::connect(c, &CallController::closeChatRequested, note("close chat"));
    QObject::connect(c, &CallController::previewCloseRequested, note("close preview"));
    QObject::connect(c, &CallController::previewDestroyRequested, note("destroy preview"));
    QObject::connect(c, &CallController::closeRequested, note("close panel"));
    QObject::connect(c, &CallController::messageRequested, [this](const QString& text, const QString&, unsigned) {
      requests_.push_back("message " + text.toStdString());
    });
    QObject::connect(c, &CallController::dialButtonEnabled, [this](bool on) { dialButton_ = on; });
    QObject::connect(c, &CallController::redialButtonEnabled, [this](bool on) { redialButton_ = on; });
  }

  // The endpoint made and registered, as the start-up timer's tick does.
  void Register()
  {
    controller_->OnStartupTick();
    script->Take();
    requests_.clear();
  }

  // Delivers what the controller posted to itself (a hang-up's cleared call, an answer).
  void DeliverPosted() { QCoreApplication::sendPostedEvents(controller_.get()); }

  void Type(const std::string& characters)
  {
    for (char c : characters)
      controller_->PressCharacter(c);
  }

  void Dial(const std::string& number)
  {
    Type(number);
    controller_->OnDial();
  }

  // The housekeeping timer's tick, `later` after the clock's time.
  void HousekeepingAfter(std::chrono::seconds later)
  {
    clock_.Advance(later);
    controller_->OnHousekeepingTick();
  }

  // One row of a call: what happens, then what the controller shows, asks of the endpoint and
  // asks of the panel.
  struct Step {
    const char* what;
    std::function<void()> act;
    PanelState state;
    const char* status;  // UTF-8
    bool ringing;
    std::vector<std::string> asked;     // of the endpoint
    std::vector<std::string> requests;  // of the panel
  };

  // The engine's end of a call: the cleared call, then its reason (UTF-8), shown for 5 s.
  std::vector<Step> ClearedWithReason(const char* reason)
  {
    return {
        {"cleared", [this] { controller_->OnCleared(); }, PANEL_IDLE, "空  闲", false, {}, {"close chat"}},
        {"the reason",
         [this, reason] { controller_->OnStatusText(GbkBytes(reason)); },
         PANEL_IDLE,
         reason,
         false,
         {},
         {}},
        {"4 s later", [this] { HousekeepingAfter(std::chrono::seconds(4)); }, PANEL_IDLE, reason, false, {}, {}},
        {"5 s later", [this] { HousekeepingAfter(std::chrono::seconds(1)); }, PANEL_IDLE, "空  闲", false, {}, {}},
    };
  }

  void Run(const std::vector<Step>& steps)
  {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.act();
      EXPECT_EQ(controller_->State(), step.state);
      EXPECT_EQ(controller_->StatusText(), QString::fromUtf8(step.status));
      EXPECT_EQ(controller_->RingPlayer().IsPlaying(), step.ringing);
      EXPECT_EQ(script->Take(), step.asked);
      EXPECT_EQ(std::exchange(requests_, {}), step.requests);
    }
  }

  panel_test::ProgramFolder folder_;
  panel_test::ManualClock clock_;
  gui::Session session_;
  ui::ConfigStore config_;
  ui::PhoneDirectory directory_;
  std::shared_ptr<EndpointScript> script = std::make_shared<EndpointScript>();
  std::unique_ptr<CallController> controller_;
  std::vector<std::string> requests_;
  std::optional<bool> dialButton_;
  std::optional<bool> redialButton_;
};

TEST_F(CallControllerTest, RegistrationAtStartShowsTheResult)
{
  const struct {
    bool registers;
    int busyPort;
    PanelState state;
    const char* status;
    const char* message;  // UTF-8 start of the box's text, null for none
  } cases[] = {
      {true, -1, PANEL_IDLE, "空  闲", nullptr},
      {false, -1, PANEL_OFFLINE, "注册网守失败", "注册网守失败，请检查您的用户名和密码是否正确！"},
      {false, 1720, PANEL_OFFLINE, "注册网守失败", "呼叫端口 1720 (TCP) 已被占用"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    script->registers = c.registers;
    script->busyPort = c.busyPort;
    MakeController();
    requests_.clear();
    EXPECT_EQ(controller_->State(), PANEL_OFFLINE);
    controller_->OnStartupTick();
    EXPECT_EQ(controller_->State(), c.state);
    EXPECT_EQ(controller_->StatusText(), QString::fromUtf8(c.status));
    EXPECT_EQ(controller_->SteadyStatusText(), QString::fromUtf8(c.status));
    EXPECT_EQ(controller_->IsRegistered(), c.registers);
    EXPECT_EQ(controller_->OwnNumber(), c.registers ? "8001" : "");
    EXPECT_EQ(script->Take(), (std::vector<std::string>{"Video on", "Initialise 8001 at 127.0.0.7"}));
    ASSERT_GE(requests_.size(), 2u);
    EXPECT_EQ(requests_[0], "endpoint made");
    EXPECT_EQ(requests_[1], "show before blocking");
    if (c.message != nullptr) {
      ASSERT_EQ(requests_.size(), 3u);
      EXPECT_EQ(requests_[2].rfind(std::string("message ") + c.message, 0), 0u) << requests_[2];
    } else {
      EXPECT_EQ(requests_.size(), 2u);
    }
    // The endpoint is made once per process.
    controller_->OnStartupTick();
    EXPECT_TRUE(script->Take().empty());
  }
}

TEST_F(CallControllerTest, AnOutgoingCallFromDialToClearedWithItsEndReason)
{
  Register();
  Run({
      {"typing the number", [&] { Type("1001"); }, PANEL_IDLE, "1001", false, {}, {}},
      {"dialling",
       [&] { controller_->OnDial(); },
       PANEL_CALLING,
       "正在呼叫 张三",
       true,
       {"MakeCall 1001"},
       {"destroy preview"}},
      {"the far end rings",
       [&] { controller_->OnRemoteRinging(GbkBytes("张三 1001")); },
       PANEL_CALLING,
       "正在呼叫 张三",
       true,
       {},
       {}},
      {"connected", [&] { controller_->OnConnected(GbkBytes("张三 1001")); }, PANEL_IN_CALL, "张三", false, {}, {}},
      {"digits typed and entered",
       [&] {
         Type("12#");
         controller_->OnEnter();
       },
       PANEL_IN_CALL,
       "12#",
       false,
       {"SendUserInput 12#"},
       {}},
  });
  Run(ClearedWithReason("对方挂断电话"));
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"1001"}));
  EXPECT_EQ(controller_->LastNumber(), "1001");
  EXPECT_EQ(controller_->PartyNumber(), "");
  EXPECT_EQ(dialButton_, std::optional<bool>(false));
}

TEST_F(CallControllerTest, TheCallClockRunsFromConnectedToCleared)
{
  Register();
  controller_->OnConnected("8002");
  EXPECT_TRUE(controller_->CallClockOn());
  EXPECT_EQ(controller_->CallSeconds(), 0);
  for (int i = 0; i < 3661; ++i)
    controller_->OnCallClockTick();
  EXPECT_EQ(controller_->CallSeconds(), 3661);
  controller_->OnCleared();
  EXPECT_FALSE(controller_->CallClockOn());
  EXPECT_FALSE(controller_->CallingTimerOn());
  EXPECT_EQ(controller_->CallSeconds(), 3661) << "the last call's length stays until the next one";
  controller_->OnConnected("8002");
  EXPECT_EQ(controller_->CallSeconds(), 0);
}

// A busy or refusing far end: the engine reports the cleared call and then its reason.
TEST_F(CallControllerTest, ARefusedCallEndsWithTheReasonForFiveSeconds)
{
  Register();
  const Step dialling{"dialling a number the directory does not know",
                      [&] { Dial("5555"); },
                      PANEL_CALLING,
                      "正在呼叫 5555",
                      true,
                      {"MakeCall 5555"},
                      {"destroy preview"}};
  Run({dialling});
  Run(ClearedWithReason("对方不接受你的呼叫"));
  // A call that cannot even start ends as a hang-up would.
  script->callStarts = false;
  Run({dialling, {"ended at once", [&] { DeliverPosted(); }, PANEL_IDLE, "空  闲", false, {}, {"close chat"}}});
}

TEST_F(CallControllerTest, AnIncomingCallAnsweredByTheDialButton)
{
  Register();
  Run({
      {"a known caller",
       [&] { controller_->OnIncoming(GbkBytes("王五 8002 (ip$127.0.0.1)")); },
       PANEL_RINGING,
       "王五呼叫你",
       true,
       {},
       {"close preview"}},
      {"answered",
       [&] {
         controller_->OnDial();
         EXPECT_TRUE(panel_test::PumpUntil([&] { return controller_->State() == PANEL_IN_CALL; }));
       },
       PANEL_IN_CALL,
       "王五呼叫你",
       true,
       {"Answer"},
       {}},
      {"connected", [&] { controller_->OnConnected(GbkBytes("王五 8002")); }, PANEL_IN_CALL, "王五", false, {}, {}},
      {"hung up here",
       [&] { controller_->OnHangUp(); },
       PANEL_IN_CALL,
       "王五",
       false,
       {"ClearCurrentCall"},
       {"close chat"}},
      {"cleared at once", [&] { DeliverPosted(); }, PANEL_IDLE, "空  闲", false, {}, {"close chat"}},
      {"the engine's cleared repeats it",
       [&] { controller_->OnCleared(); },
       PANEL_IDLE,
       "空  闲",
       false,
       {},
       {"close chat"}},
  });
  EXPECT_TRUE(panel_test::CallHistory().empty()) << "an answered call is not dialled";
}

TEST_F(CallControllerTest, AnAnswerWithoutAConnectionLeavesTheCallRinging)
{
  Register();
  script->hasConnection = false;
  controller_->OnIncoming("9009");
  controller_->OnDial();
  controller_->DestroyEndpoint();  // waits for the answering thread
  QCoreApplication::processEvents();
  EXPECT_EQ(controller_->State(), PANEL_RINGING);
  EXPECT_EQ(script->Take(), (std::vector<std::string>{"Answer", "ClearAllCalls"}));
}

// With automatic answering the engine reports the call as connected, without an incoming call.
TEST_F(CallControllerTest, AnAutomaticallyAnsweredCallIsConnectedAtOnce)
{
  Register();
  const struct {
    const char* text;
    const char* status;
    const char* number;
  } cases[] = {
      {"王五 8002 (ip$127.0.0.1)", "王五", "8002"},
      {"9009", "9009", "9009"},
      {"", "陌生人", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    controller_->OnConnected(GbkBytes(c.text));
    EXPECT_EQ(controller_->State(), PANEL_IN_CALL);
    EXPECT_EQ(controller_->StatusText(), QString::fromUtf8(c.status));
    EXPECT_EQ(controller_->PartyNumber(), c.number);
    EXPECT_EQ(controller_->RingPlayer().GetVolume(), kCallVolume);
    EXPECT_TRUE(controller_->CallClockOn());
    controller_->OnCleared();
    EXPECT_EQ(controller_->State(), PANEL_IDLE);
  }
}

TEST_F(CallControllerTest, HangingUpARingingCallRestoresTheRingGain)
{
  Register();
  Run({
      {"an unknown caller",
       [&] { controller_->OnIncoming(""); },
       PANEL_RINGING,
       "[陌生人] 呼叫你",
       true,
       {},
       {"close preview"}},
  });
  EXPECT_EQ(controller_->RingPlayer().GetVolume(), kRingVolume);
  Run({
      {"refused here",
       [&] { controller_->OnHangUp(); },
       PANEL_RINGING,
       "[陌生人] 呼叫你",
       false,
       {"ClearCurrentCall"},
       {"close chat"}},
      {"cleared", [&] { DeliverPosted(); }, PANEL_IDLE, "空  闲", false, {}, {"close chat"}},
  });
  EXPECT_EQ(controller_->RingPlayer().GetVolume(), WavPlayer::kFullVolume);
  EXPECT_EQ(SavedWaveVolume, WavPlayer::kFullVolume);
}

TEST_F(CallControllerTest, RedialCallsTheLastNumberWithoutANewHistoryEntry)
{
  Register();
  EXPECT_EQ(redialButton_, std::nullopt);
  controller_->OnRedial();
  EXPECT_TRUE(script->Take().empty()) << "no last number: nothing";
  Dial("8002");
  controller_->OnHangUp();
  DeliverPosted();
  script->Take();
  requests_.clear();
  Type("9");
  EXPECT_EQ(redialButton_, std::optional<bool>(true));
  Run({
      {"redial", [&] { controller_->OnRedial(); }, PANEL_CALLING, "正在呼叫 王五", true, {"MakeCall 8002"}, {}},
  });
  EXPECT_EQ(controller_->TypedDigits(), "");
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"8002"}));
}

TEST_F(CallControllerTest, HistoryEntriesAreDialledByTheirNumbers)
{
  Register();
  for (const char* number : {"7777", "1001", "8002"}) {
    Dial(number);
    controller_->OnCleared();
  }
  script->Take();
  requests_.clear();
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"8002", "1001", "7777"}));
  EXPECT_EQ(controller_->HistoryMenuTexts(),
            (QStringList{QStringLiteral("王五"), QStringLiteral("张三"), QStringLiteral("7777")}));
  Run({
      {"the second entry",
       [&] { controller_->DialHistoryItem(1); },
       PANEL_CALLING,
       "正在呼叫 张三",
       true,
       {"MakeCall 1001"},
       {"destroy preview"}},
      {"not while calling", [&] { controller_->DialHistoryItem(0); }, PANEL_CALLING, "正在呼叫 张三", true, {}, {}},
  });
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"1001", "8002", "7777"}));
}

TEST_F(CallControllerTest, TypedDigitsAreSentAfterFiveSecondsWithoutAKey)
{
  Register();
  controller_->OnConnected("8002");
  Type("12");
  clock_.Advance(std::chrono::seconds(4));
  controller_->OnHousekeepingTick();
  EXPECT_TRUE(script->Take().empty());
  Type("3");
  clock_.Advance(std::chrono::seconds(4));
  controller_->OnHousekeepingTick();
  EXPECT_TRUE(script->Take().empty()) << "the last key restarts the wait";
  clock_.Advance(std::chrono::seconds(1));
  controller_->OnHousekeepingTick();
  EXPECT_EQ(script->Take(), (std::vector<std::string>{"SendUserInput 123"}));
  EXPECT_EQ(controller_->TypedDigits(), "");
  EXPECT_EQ(controller_->StatusText(), QStringLiteral("123")) << "the status line keeps showing them";
  EXPECT_EQ(controller_->SendUserInput("x"), 0);
  script->hasConnection = false;
  EXPECT_EQ(controller_->SendUserInput("x"), -1);
}

TEST_F(CallControllerTest, NumberEntryKeepsSixteenCharactersInIdleAndInCallOnly)
{
  Register();
  Type("12345678901234567");
  EXPECT_EQ(controller_->TypedDigits(), "1234567890123456");
  EXPECT_EQ(controller_->PartyNumber(), "1234567890123456");
  EXPECT_EQ(dialButton_, std::optional<bool>(true));
  for (int i = 0; i < 16; ++i)
    controller_->RemoveLastDigit();
  EXPECT_EQ(controller_->StatusText(), QStringLiteral("空  闲"));
  EXPECT_EQ(dialButton_, std::optional<bool>(false));
  controller_->SetState(PANEL_CALLING);
  Type("1");
  EXPECT_EQ(controller_->TypedDigits(), "");
}

TEST_F(CallControllerTest, TheOptionsRegisterAnewOrReapplyTheSettings)
{
  Register();
  const struct {
    const char* what;
    LoginTexts edited;
    bool applies;
    std::vector<std::string> asked;
    const char* message;
  } cases[] = {
      {"unchanged login", {"127.0.0.7", "8001", "secret"}, true, {"ApplyParams"}, nullptr},
      {"settings refused", {"127.0.0.7", "8001", "secret"}, false, {"ApplyParams"}, "    初始化参数错误!"},
      {"new number", {"127.0.0.7", "8003", "secret"}, true, {"Initialise 8003 at 127.0.0.7"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script->applies = c.applies;
    ASSERT_TRUE(controller_->CanChangeSettings());
    controller_->ApplySettings(c.edited);
    EXPECT_EQ(script->Take(), c.asked);
    EXPECT_EQ(controller_->State(), PANEL_IDLE);
    const bool boxShown = std::find(requests_.begin(), requests_.end(),
                                    std::string("message ") + (c.message ? c.message : "")) != requests_.end();
    EXPECT_EQ(boxShown, c.message != nullptr);
    requests_.clear();
  }
  controller_->SetState(PANEL_IN_CALL);
  EXPECT_FALSE(controller_->CanChangeSettings());
}

TEST_F(CallControllerTest, TheCloseButtonDuringACallClosesOnceItIsCleared)
{
  Register();
  controller_->OnConnected("8002");
  script->Take();
  requests_.clear();
  Run({
      {"close during a call",
       [&] { controller_->OnCloseButton(); },
       PANEL_CLOSING,
       "王五",
       false,
       {"ClearCurrentCall"},
       {"close chat"}},
      {"cleared", [&] { DeliverPosted(); }, PANEL_CLOSING, "空  闲", false, {}, {"close chat", "close panel"}},
  });
  controller_->PrepareToClose();
  controller_->DestroyEndpoint();
  EXPECT_EQ(script->Take(), (std::vector<std::string>{"ClearAllCalls"}));
  EXPECT_NE(folder_.Config().find("LastNumber="), std::string::npos);
}

TEST_F(CallControllerTest, ThePreviewShowsItsStateAndLeavesItByTheRegistration)
{
  Register();
  controller_->PreviewOpened();
  EXPECT_EQ(controller_->State(), PANEL_PREVIEW);
  EXPECT_EQ(controller_->StatusText(), QStringLiteral("本地预览"));
  controller_->PreviewClosed();
  EXPECT_EQ(controller_->State(), PANEL_IDLE);
  EXPECT_EQ(controller_->StatusText(), QStringLiteral("空  闲"));
}

TEST_F(CallControllerTest, TheVideoSwitchReachesTheEndpoint)
{
  controller_->ToggleVideo();  // before the endpoint: only the switch
  EXPECT_FALSE(controller_->VideoOn());
  controller_->OnStartupTick();
  EXPECT_EQ(script->Take().front(), "Video off");
  controller_->ToggleVideo();
  EXPECT_EQ(script->Take(), (std::vector<std::string>{"Video on"}));
}

}  // namespace

// Widget-free: a core application only, so a widget made by mistake aborts the test.
int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
