// The call controller without any widget or display (a QCoreApplication only): a fake endpoint
// that notes what it is asked and answers nothing by itself (the test delivers each result as
// the engine's event when it chooses, so nothing waits), the test's clock and ring player, and
// tables of events in and states, status texts, endpoint calls and window requests out, driving
// whole calls through the controller and the classes it runs.
#include "fake_call_endpoint.h"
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
  // Produces the GBK bytes that the directory file and the engine's status events carry, using the
  // GUI's own converter.
  return gui::ToGbk(QString::fromUtf8(utf8));
}

QByteArray GbkBytes(const char* utf8)
{
  // Wrapped as a QByteArray, the form OnStatusText takes.
  return QByteArray::fromStdString(Gbk(utf8));
}

// The party of a call's event as the engine makes it from what the stack says about the far end.
CallParty Party(const char* stackName, const char* callId = "call-1")
{
  return PartyFromStack(callId, stackName);
}

using panel_test::EndpointScript;
using panel_test::FakeEndpoint;

class CallControllerTest : public testing::Test {
 protected:
  void SetUp() override
  {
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
    // The controller goes first, while the null sound device is still the default.
    controller_.reset();
    WavPlayer::SetDefaultDevice("");
  }

  void MakeController()
  {
    // Each call starts over with an offline controller. Take discards anything the previous fake
    // endpoint noted.
    controller_.reset();
    script->Take();
    ringPlayer_ = std::make_shared<WavPlayer>();
    PanelServices services;
    // The controller's time is read from clock_, so Advance moves it without waiting.
    services.now = [this] { return clock_.now; };
    services.ringPlayer = ringPlayer_;
    // The factory copies the shared script pointer. Every fake endpoint it makes therefore notes
    // into the list the test reads.
    services.makeCallEndpoint = [script = script] { return std::make_unique<FakeEndpoint>(script); };
    directory_.Load();  // as the panel loads it before its controller works
    controller_ = std::make_unique<CallController>(std::move(services), session_, PanelStores{config_, directory_});
    CallController* c = controller_.get();
    // Each signal is noted as a short word in emission order. The Step rows compare against these
    // words.
    const auto note = [this](std::string what) { return [this, what] { requests_.push_back(what); }; };
    QObject::connect(c, &CallController::endpointCreated, note("endpoint made"));
    QObject::connect(c, &CallController::closeChatRequested, note("close chat"));
    QObject::connect(c, &CallController::previewCloseRequested, note("close preview"));
    QObject::connect(c, &CallController::previewDestroyRequested, note("destroy preview"));
    QObject::connect(c, &CallController::closeRequested, note("close panel"));
    // Captures the state and status at the moment the box is asked for. Tests can then check the
    // panel changed before the box appeared.
    QObject::connect(c, &CallController::messageRequested, [this](const QString& text, const QString&, unsigned) {
      requests_.push_back("message " + text.toStdString());
      // What the panel shows behind the box.
      stateAtBox_ = controller_->State();
      statusAtBox_ = controller_->StatusText();
    });
    // The optionals stay empty until a signal fires, which tells "never emitted" apart from false.
    QObject::connect(c, &CallController::dialButtonEnabled, [this](bool on) { dialButton_ = on; });
    QObject::connect(c, &CallController::redialButtonEnabled, [this](bool on) { redialButton_ = on; });
  }

  // The endpoint made and registered, as the start-up timer's tick and the engine's answer do.
  void Register()
  {
    // The tick makes the endpoint and starts registration. OnRegistered stands in for the engine,
    // because the fake answers nothing by itself.
    controller_->OnStartupTick();
    controller_->OnRegistered();
    // Drops the start-up's calls and requests, so the next check sees only its own.
    script->Take();
    requests_.clear();
  }

  void Type(const std::string& characters)
  {
    // One PressCharacter per character, as if the keys were typed one by one.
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
    // The clock moves first, so the tick's time rules see the elapsed seconds.
    clock_.Advance(later);
    controller_->OnHousekeepingTick();
  }

  // One row of a call: what happens, then what the controller shows, asks of the endpoint and
  // asks of the panel.
  struct Step {
    const char* what;
    // Runs first; every field after it is checked once it has run.
    std::function<void()> act;
    PanelState state;
    const char* status;  // UTF-8
    // Whether the ring player is playing after the act.
    bool ringing;
    std::vector<std::string> asked;     // of the endpoint
    std::vector<std::string> requests;  // of the panel
  };

  // The engine's end of a call: the cleared call, then its reason (UTF-8), shown for 5 s.
  std::vector<Step> ClearedWithReason(const char* reason, const char* callId = "call-1")
  {
    // Example with "对方挂断电话": the reason shows right after the cleared event and at the 4 s tick.
    // The last row adds only 1 s, so the status returns to "空  闲" exactly at 5 s.
    return {
        {"cleared",
         [this, callId] { controller_->OnCleared(callId); },
         PANEL_IDLE,
         "空  闲",
         false,
         {},
         {"close chat"}},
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
    // Take and std::exchange empty both lists, so each row sees only what its own act caused.
    // SCOPED_TRACE names the row in any failure.
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.act();
      EXPECT_EQ(controller_->State(), step.state);
      EXPECT_EQ(controller_->StatusText(), QString::fromUtf8(step.status));
      EXPECT_EQ(ringPlayer_->IsPlaying(), step.ringing);
      EXPECT_EQ(script->Take(), step.asked);
      EXPECT_EQ(std::exchange(requests_, {}), step.requests);
    }
  }

  panel_test::ProgramFolder folder_;
  panel_test::ManualClock clock_;
  gui::Session session_;
  ui::ConfigStore config_;
  ui::PhoneDirectory directory_;
  // Take returns the endpoint calls noted so far and empties the list.
  std::shared_ptr<EndpointScript> script = std::make_shared<EndpointScript>();
  std::shared_ptr<WavPlayer> ringPlayer_;  // the controller's ring
  std::unique_ptr<CallController> controller_;
  std::vector<std::string> requests_;
  std::optional<bool> dialButton_;
  std::optional<bool> redialButton_;
  // Set only by the message handler, at the moment the box is requested.
  std::optional<PanelState> stateAtBox_;
  QString statusAtBox_;
};

// The request returns at once with the panel registering; the engine's answer, delivered
// later, decides. A failure sets the state and the status line before its box, which names the
// cause.
TEST_F(CallControllerTest, RegistrationAtStartShowsTheResultWithItsCause)
{
  // Reason 6 is the undefined-reason index and -1 means no port. The gatekeeper is the session's,
  // so the boxes name 127.0.0.7.
  const auto failed = [](RegisterFailure::Cause cause, unsigned reason = 6, int port = -1) {
    RegisterFailure failure{cause, "127.0.0.7"};
    failure.rejectReason = reason;
    failure.port = port;
    return std::optional<RegisterFailure>(failure);
  };
  const struct {
    const char* what;
    std::optional<RegisterFailure> failure;  // none: registered
    const char* message;                     // UTF-8 start of the box's text, null for none
    const char* absent;                      // a word the box must not have
  } cases[] = {
      {"registered", std::nullopt, nullptr, nullptr},
      {"no answer", failed(RegisterFailure::NoAnswer), "网守 127.0.0.7 没有应答，注册失败。", "密码"},
      {"wrong number or password", failed(RegisterFailure::SecurityDenied),
       "注册网守失败，请检查您的用户名和密码是否正确！", nullptr},
      {"refused for another reason", failed(RegisterFailure::Rejected, 4),
       "网守 127.0.0.7 拒绝注册：号码已被其他终端注册。", "密码"},
      {"port taken", failed(RegisterFailure::PortUnavailable, 6, 1720), "呼叫端口 1720 (TCP) 已被占用", "密码"},
      {"sound device refused", failed(RegisterFailure::SetupRefused), "注册网守失败，请检查您的用户名和密码是否正确！",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh controller per case, because each case needs the start-up path again.
    MakeController();
    requests_.clear();
    stateAtBox_.reset();
    EXPECT_EQ(controller_->State(), PANEL_OFFLINE);
    controller_->OnStartupTick();
    EXPECT_EQ(controller_->State(), PANEL_REGISTERING);
    EXPECT_EQ(controller_->StatusText(), QStringLiteral("正在向网守注册..."));
    // Video comes before registration in the endpoint's calls.
    EXPECT_EQ(script->Take(), (std::vector<std::string>{"Video on", "Register 8001 at 127.0.0.7"}));
    EXPECT_EQ(std::exchange(requests_, {}), (std::vector<std::string>{"endpoint made"}));

    if (c.failure)
      controller_->OnRegisterFailed(*c.failure);
    else
      controller_->OnRegistered();
    // Every failure, whatever its cause, leaves the same offline state and status line. Only the
    // box differs.
    const PanelState state = c.failure ? PANEL_OFFLINE : PANEL_IDLE;
    const QString status = QString::fromUtf8(c.failure ? "注册网守失败" : "空  闲");
    EXPECT_EQ(controller_->State(), state);
    EXPECT_EQ(controller_->StatusText(), status);
    EXPECT_EQ(controller_->OwnNumber(), c.failure ? "" : "8001");
    if (c.message != nullptr) {
      ASSERT_EQ(requests_.size(), 1u);
      // rfind at position 0 checks that the box text starts with the expected words; more may
      // follow.
      EXPECT_EQ(requests_[0].rfind(std::string("message ") + c.message, 0), 0u) << requests_[0];
      if (c.absent != nullptr)
        EXPECT_EQ(requests_[0].find(c.absent), std::string::npos) << requests_[0];
      EXPECT_EQ(stateAtBox_, std::optional<PanelState>(PANEL_OFFLINE)) << "offline before the box";
      EXPECT_EQ(statusAtBox_, status) << "the status line before the box";
    } else {
      EXPECT_TRUE(requests_.empty());
    }
    // A second answer (a registration lost or regained later) opens no box.
    requests_.clear();
    // A default-made failure stands in for any later report. The state check confirms it is
    // ignored entirely.
    controller_->OnRegisterFailed(RegisterFailure{});
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(controller_->State(), state);
    // A second start-up tick makes no endpoint and registers nothing.
    controller_->OnStartupTick();
    EXPECT_TRUE(script->Take().empty());
    EXPECT_TRUE(requests_.empty());
  }
}

TEST_F(CallControllerTest, AnOutgoingCallFromDialToClearedWithItsEndReason)
{
  // A full outgoing call follows. The ring plays from the dial until the connection, and the
  // status names the directory entry for 1001.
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
      {"the dial's id", [&] { controller_->OnCallPlaced("call-1"); }, PANEL_CALLING, "正在呼叫 张三", true, {}, {}},
      {"the far end rings",
       [&] { controller_->OnRemoteRinging(Party("张三 1001")); },
       PANEL_CALLING,
       "正在呼叫 张三",
       true,
       {},
       {}},
      {"connected", [&] { controller_->OnConnected(Party("张三 1001")); }, PANEL_IN_CALL, "张三", false, {}, {}},
      {"digits typed and entered",
       [&] {
         // "#" is kept like a digit during a call; Enter sends the typed string at once.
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
  // The dialled number goes to the history and becomes the last number. No digits remain typed, so
  // the dial button is off.
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"1001"}));
  EXPECT_EQ(controller_->LastNumber(), "1001");
  EXPECT_EQ(controller_->PartyNumber(), "");
  EXPECT_EQ(dialButton_, std::optional<bool>(false));
}

TEST_F(CallControllerTest, TheCallClockRunsFromConnectedToCleared)
{
  Register();
  controller_->OnConnected(Party("8002"));
  // Gives the test the controller's current call, so it can tick the call clock directly instead
  // of waiting for a timer.
  CurrentCall& call = panel_test::CallOf(*controller_);
  EXPECT_TRUE(call.ClockOn());
  EXPECT_EQ(controller_->CallSeconds(), 0);
  std::vector<int> shown;
  QObject::connect(controller_.get(), &CallController::callSecondsChanged,
                   [&](int seconds) { shown.push_back(seconds); });
  call.OnClockTick();
  // Each tick sends the new second count through callSecondsChanged.
  EXPECT_EQ(shown, std::vector<int>{1}) << "each tick is shown";
  // Clearing stops both the call clock and the calling timer.
  controller_->OnCleared("call-1");
  EXPECT_FALSE(call.ClockOn());
  EXPECT_FALSE(panel_test::TimerOn(*controller_, "callingTimer"));
  EXPECT_EQ(controller_->CallSeconds(), 1) << "the last call's length stays until the next one";
  controller_->OnConnected(Party("8002", "call-2"));
  // A new connection starts the count again at 0.
  EXPECT_EQ(controller_->CallSeconds(), 0);
}

// A busy or refusing far end: the engine reports the cleared call and then its reason.
TEST_F(CallControllerTest, ARefusedCallEndsWithTheReasonForFiveSeconds)
{
  Register();
  // 5555 has no directory entry, so the status shows the number itself.
  const Step dialling{"dialling a number the directory does not know",
                      [&] { Dial("5555"); },
                      PANEL_CALLING,
                      "正在呼叫 5555",
                      true,
                      {"MakeCall 5555"},
                      {"destroy preview"}};
  Run({dialling});
  // Gives the dial its id, so the later cleared event for call-1 matches the call on screen.
  controller_->OnCallPlaced("call-1");
  Run(ClearedWithReason("对方不接受你的呼叫"));
  // A call that cannot even start comes back without an id, and ends as a hang-up would.
  Run({dialling,
       {"not started", [&] { controller_->OnCallPlaced(""); }, PANEL_IDLE, "空  闲", false, {}, {"close chat"}}});
}

TEST_F(CallControllerTest, AnIncomingCallAnsweredByTheDialButton)
{
  Register();
  // Answering with the dial button asks the endpoint but keeps ringing until the engine's answered
  // event. The ring and the caller text stay until the connection, which shows the name alone.
  Run({
      {"a known caller",
       [&] { controller_->OnIncoming(Party("王五 8002 (ip$127.0.0.1)")); },
       PANEL_RINGING,
       "王五呼叫你",
       true,
       {},
       {"close preview"}},
      {"answering", [&] { controller_->OnDial(); }, PANEL_RINGING, "王五呼叫你", true, {"Answer call-1"}, {}},
      {"answered", [&] { controller_->OnAnswered("call-1"); }, PANEL_IN_CALL, "王五呼叫你", true, {}, {}},
      {"connected", [&] { controller_->OnConnected(Party("王五 8002")); }, PANEL_IN_CALL, "王五", false, {}, {}},
      {"hung up here: cleared at once",
       [&] { controller_->OnHangUp(); },
       PANEL_IDLE,
       "空  闲",
       false,
       {"HangUp call-1"},
       {"close chat"}},
      {"the engine's cleared changes nothing more",
       [&] { controller_->OnCleared("call-1"); },
       PANEL_IDLE,
       "空  闲",
       false,
       {},
       {}},
  });
  EXPECT_TRUE(panel_test::CallHistory().empty()) << "an answered call is not dialled";
}

TEST_F(CallControllerTest, AnAnswerWithoutAConnectionLeavesTheCallRinging)
{
  Register();
  controller_->OnIncoming(Party("9009"));
  // An answer that never comes, then the endpoint closed.
  controller_->OnDial();  // the engine finds no call to answer: no answer comes
  // processEvents runs any queued work, so a late change of state would show. The endpoint sees
  // "Answer call-1" and then "Close", and the panel stays ringing.
  controller_->DestroyEndpoint();
  QCoreApplication::processEvents();
  EXPECT_EQ(controller_->State(), PANEL_RINGING);
  EXPECT_EQ(script->Take(), (std::vector<std::string>{"Answer call-1", "Close"}));
}

// With automatic answering the engine reports the call as connected, without an incoming call.
TEST_F(CallControllerTest, AnAutomaticallyAnsweredCallIsConnectedAtOnce)
{
  Register();
  const struct {
    const char* callId;
    const char* text;
    const char* status;
    const char* number;
  } cases[] = {
      {"call-1", "王五 8002 (ip$127.0.0.1)", "王五", "8002"},
      {"call-2", "9009", "9009", "9009"},
      {"call-3", "", "陌生人", ""},
  };
  // Each case connects and clears under its own id, so the next case starts idle.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    controller_->OnConnected(Party(c.text, c.callId));
    EXPECT_EQ(controller_->State(), PANEL_IN_CALL);
    EXPECT_EQ(controller_->StatusText(), QString::fromUtf8(c.status));
    EXPECT_EQ(controller_->PartyNumber(), c.number);
    // The connection sets the shared player to kCallVolume even though no ring was played.
    EXPECT_EQ(ringPlayer_->GetVolume(), kCallVolume);
    EXPECT_TRUE(panel_test::CallOf(*controller_).ClockOn());
    controller_->OnCleared(c.callId);
    EXPECT_EQ(controller_->State(), PANEL_IDLE);
  }
}

TEST_F(CallControllerTest, HangingUpARingingCallRestoresTheRingGain)
{
  Register();
  Run({
      {"an unknown caller",
       [&] { controller_->OnIncoming(Party("")); },
       PANEL_RINGING,
       "[陌生人] 呼叫你",
       true,
       {},
       {"close preview"}},
  });
  // While ringing, the player runs at kRingVolume.
  EXPECT_EQ(ringPlayer_->GetVolume(), kRingVolume);
  Run({
      {"refused here",
       [&] { controller_->OnHangUp(); },
       PANEL_IDLE,
       "空  闲",
       false,
       {"HangUp call-1"},
       {"close chat"}},
  });
  EXPECT_EQ(ringPlayer_->GetVolume(), WavPlayer::kFullVolume) << "the gain before the ring";
}

TEST_F(CallControllerTest, RedialCallsTheLastNumberWithoutANewHistoryEntry)
{
  Register();
  // The redial button's signal has not fired before any dial.
  EXPECT_EQ(redialButton_, std::nullopt);
  controller_->OnRedial();
  EXPECT_TRUE(script->Take().empty()) << "no last number: nothing";
  // Dialling 8002 and hanging up makes 8002 the last number. Take and clear then drop those calls
  // and requests.
  Dial("8002");
  controller_->OnHangUp();
  script->Take();
  requests_.clear();
  Type("9");
  // A typed digit enables redial.
  EXPECT_EQ(redialButton_, std::optional<bool>(true));
  Run({
      {"redial", [&] { controller_->OnRedial(); }, PANEL_CALLING, "正在呼叫 王五", true, {"MakeCall 8002"}, {}},
  });
  // Redial drops the typed "9" and dials 8002. The history keeps its single entry.
  EXPECT_EQ(controller_->TypedDigits(), "");
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"8002"}));
}

TEST_F(CallControllerTest, HistoryEntriesAreDialledByTheirNumbers)
{
  Register();
  // Each dial is placed and cleared under its own id. The history grows newest first.
  for (const std::string number : {"7777", "1001", "8002"}) {
    Dial(number);
    controller_->OnCallPlaced("call-" + number);
    controller_->OnCleared("call-" + number);
  }
  script->Take();
  requests_.clear();
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"8002", "1001", "7777"}));
  // Dialling entry 1 (1001) moves it to the front. A history dial during a call asks nothing and
  // leaves the order as it is.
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
  controller_->OnConnected(Party("8002"));
  Type("123");
  // Four seconds after the last key nothing is sent yet.
  clock_.Advance(std::chrono::seconds(4));
  controller_->OnHousekeepingTick();
  EXPECT_TRUE(script->Take().empty());
  // At exactly 5 s the typed digits are sent and emptied.
  clock_.Advance(std::chrono::seconds(1));
  controller_->OnHousekeepingTick();
  EXPECT_EQ(script->Take(), (std::vector<std::string>{"SendUserInput 123"}));
  EXPECT_EQ(controller_->TypedDigits(), "");
  EXPECT_EQ(controller_->StatusText(), QStringLiteral("123")) << "the status line keeps showing them";
  // SendUserInput returns 0 while a call is connected and -1 once it has been cleared.
  EXPECT_EQ(controller_->SendUserInput("x"), 0);
  controller_->OnCleared("call-1");
  EXPECT_EQ(controller_->SendUserInput("x"), -1) << "no call";
}

TEST_F(CallControllerTest, NumberEntryKeepsSixteenCharactersInIdleAndInCallOnly)
{
  Register();
  // Seventeen characters typed; only the first 16 are kept.
  Type("12345678901234567");
  EXPECT_EQ(controller_->TypedDigits(), "1234567890123456");
  EXPECT_EQ(controller_->PartyNumber(), "1234567890123456");
  EXPECT_EQ(dialButton_, std::optional<bool>(true));
  // Removing all 16 returns the status to the idle text and turns the dial button off.
  for (int i = 0; i < 16; ++i)
    controller_->RemoveLastDigit();
  EXPECT_EQ(controller_->StatusText(), QStringLiteral("空  闲"));
  EXPECT_EQ(dialButton_, std::optional<bool>(false));
  // While calling, typed characters are ignored.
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
    PanelState waiting;  // until the engine answers
    const char* message;
  } cases[] = {
      {"unchanged login", {"127.0.0.7", "8001", "secret"}, true, {"ApplySettings"}, PANEL_IDLE, nullptr},
      {"settings refused",
       {"127.0.0.7", "8001", "secret"},
       false,
       {"ApplySettings"},
       PANEL_IDLE,
       "    初始化参数错误!"},
      {"new number", {"127.0.0.7", "8003", "secret"}, true, {"Register 8003 at 127.0.0.7"}, PANEL_REGISTERING, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(controller_->CanChangeSettings());
    controller_->ApplySettings(c.edited);
    EXPECT_EQ(script->Take(), c.asked);
    EXPECT_EQ(controller_->State(), c.waiting);
    EXPECT_TRUE(requests_.empty());
    // The test delivers whichever answer the request awaits.
    if (c.waiting == PANEL_REGISTERING)
      controller_->OnRegistered();
    else
      controller_->OnSettingsApplied(c.applies);
    EXPECT_EQ(controller_->State(), PANEL_IDLE);
    // The box counts as shown only if a request equals the full expected "message " text.
    const bool boxShown = std::find(requests_.begin(), requests_.end(),
                                    std::string("message ") + (c.message ? c.message : "")) != requests_.end();
    EXPECT_EQ(boxShown, c.message != nullptr);
    requests_.clear();
  }
  controller_->SetState(PANEL_IN_CALL);
  // No settings change while in a call.
  EXPECT_FALSE(controller_->CanChangeSettings());
}

TEST_F(CallControllerTest, TheCloseButtonDuringACallHangsUpAndCloses)
{
  Register();
  controller_->OnConnected(Party("8002"));
  script->Take();
  requests_.clear();
  // Closing during a call hangs up, then requests both the chat's close and the panel's close. The
  // engine's later cleared event leaves the panel closing.
  Run({
      {"close during a call",
       [&] { controller_->OnCloseButton(); },
       PANEL_CLOSING,
       "空  闲",
       false,
       {"HangUp call-1"},
       {"close chat", "close panel"}},
      {"the engine's cleared", [&] { controller_->OnCleared("call-1"); }, PANEL_CLOSING, "空  闲", false, {}, {}},
  });
  // After preparing to close and destroying the endpoint, the endpoint has seen only "Close", and
  // the config holds a LastNumber entry.
  controller_->PrepareToClose();
  controller_->DestroyEndpoint();
  EXPECT_EQ(script->Take(), (std::vector<std::string>{"Close"}));
  EXPECT_NE(folder_.Config().find("LastNumber="), std::string::npos);
}

TEST_F(CallControllerTest, ThePreviewShowsItsStateAndLeavesItByTheRegistration)
{
  Register();
  controller_->PreviewOpened();
  EXPECT_EQ(controller_->State(), PANEL_PREVIEW);
  // Opening the preview shows its own state and status. Closing it returns the registered panel to
  // idle.
  EXPECT_EQ(controller_->StatusText(), QStringLiteral("本地预览"));
  controller_->PreviewClosed();
  EXPECT_EQ(controller_->State(), PANEL_IDLE);
  EXPECT_EQ(controller_->StatusText(), QStringLiteral("空  闲"));
}

// The panel shows one call, named by its id: the events of another call change nothing, and a
// call that has left the screen (hung up here, or cleared) changes nothing any more.
TEST_F(CallControllerTest, EventsOfOtherCallsChangeNothing)
{
  Register();
  // Expects call-1 still ringing, with nothing asked of the endpoint or the panel.
  const auto unchanged = [this](const char* what, std::function<void()> act) {
    return Step{what, std::move(act), PANEL_RINGING, "王五呼叫你", true, {}, {}};
  };
  // Call-1 is refused here, so its late cleared and connected events no longer count. The digits
  // typed meanwhile stay on the status line until call-3 rings.
  Run({
      {"call-1 comes in",
       [&] { controller_->OnIncoming(Party("王五 8002", "call-1")); },
       PANEL_RINGING,
       "王五呼叫你",
       true,
       {},
       {"close preview"}},
      unchanged("another call comes in", [&] { controller_->OnIncoming(Party("9009", "call-2")); }),
      unchanged("another call is connected", [&] { controller_->OnConnected(Party("9009", "call-2")); }),
      unchanged("another call rings", [&] { controller_->OnRemoteRinging(Party("9009", "call-2")); }),
      unchanged("another call is answered", [&] { controller_->OnAnswered("call-2"); }),
      unchanged("another call is cleared", [&] { controller_->OnCleared("call-2"); }),
      {"refused here",
       [&] { controller_->OnHangUp(); },
       PANEL_IDLE,
       "空  闲",
       false,
       {"HangUp call-1"},
       {"close chat"}},
      {"digits typed since", [&] { Type("12"); }, PANEL_IDLE, "12", false, {}, {}},
      {"the refused call's cleared", [&] { controller_->OnCleared("call-1"); }, PANEL_IDLE, "12", false, {}, {}},
      {"call-3 comes in",
       [&] { controller_->OnIncoming(Party("1001", "call-3")); },
       PANEL_RINGING,
       "张三呼叫你",
       true,
       {},
       {"close preview"}},
      {"the refused call, late",
       [&] { controller_->OnConnected(Party("王五 8002", "call-1")); },
       PANEL_RINGING,
       "张三呼叫你",
       true,
       {},
       {}},
      {"call-3 given up by its caller",
       [&] { controller_->OnCleared("call-3"); },
       PANEL_IDLE,
       "空  闲",
       false,
       {},
       {"close chat"}},
  });
}

// A dialled call's events can come before the dial's result names its id: they wait for it and
// then act, or not, as the call on screen decides. A dial given up before its id came changes
// nothing afterwards.
TEST_F(CallControllerTest, EventsThatComeBeforeTheirDialsIdWaitForIt)
{
  Register();
  const auto calling = [](const char* what, std::function<void()> act) {
    // Expects the second dial, to 8002 (王五), still calling.
    return Step{what, std::move(act), PANEL_CALLING, "正在呼叫 王五", true, {}, {}};
  };
  // The first dial is hung up before it has an id, so the endpoint is asked a bare "HangUp".
  // Connected events for both ids then wait. Call-1's id belongs to the abandoned dial and
  // releases nothing visible. Call-2's id releases its connection, and call-1's cleared event
  // later changes nothing.
  Run({
      {"dialling", [&] { Dial("1001"); }, PANEL_CALLING, "正在呼叫 张三", true, {"MakeCall 1001"}, {"destroy preview"}},
      {"given up before its id came",
       [&] { controller_->OnHangUp(); },
       PANEL_IDLE,
       "空  闲",
       false,
       {"HangUp"},
       {"close chat"}},
      {"dialling again",
       [&] { Dial("8002"); },
       PANEL_CALLING,
       "正在呼叫 王五",
       true,
       {"MakeCall 8002"},
       {"destroy preview"}},
      calling("the first call connects", [&] { controller_->OnConnected(Party("张三 1001", "call-1")); }),
      calling("the second call connects", [&] { controller_->OnConnected(Party("王五 8002", "call-2")); }),
      calling("the first dial's id", [&] { controller_->OnCallPlaced("call-1"); }),
      {"the second dial's id: its call is connected",
       [&] { controller_->OnCallPlaced("call-2"); },
       PANEL_IN_CALL,
       "王五",
       false,
       {},
       {}},
      {"the first call ends", [&] { controller_->OnCleared("call-1"); }, PANEL_IN_CALL, "王五", false, {}, {}},
  });
}

// The settings dialog was open while a call came in (ringing, or answered by itself): OK leaves
// the call as it is, answerable and ended by its keys, and the settings reach the endpoint once
// it has ended; a changed login registers anew then.
TEST_F(CallControllerTest, SettingsConfirmedDuringACallWaitForItsEnd)
{
  Register();
  const LoginTexts unchanged{"127.0.0.7", "8001", "secret"};
  const LoginTexts newNumber{"127.0.0.7", "8003", "secret"};
  // OK while ringing asks the endpoint nothing; the call is answered and connected as usual. Only
  // the hang-up is followed by ApplySettings.
  Run({
      {"a call rings while the dialog is open",
       [&] { controller_->OnIncoming(Party("王五 8002", "call-1")); },
       PANEL_RINGING,
       "王五呼叫你",
       true,
       {},
       {"close preview"}},
      {"OK", [&] { controller_->ApplySettings(unchanged); }, PANEL_RINGING, "王五呼叫你", true, {}, {}},
      {"the green key answers",
       [&] { controller_->OnDial(); },
       PANEL_RINGING,
       "王五呼叫你",
       true,
       {"Answer call-1"},
       {}},
      {"answered", [&] { controller_->OnAnswered("call-1"); }, PANEL_IN_CALL, "王五呼叫你", true, {}, {}},
      {"connected",
       [&] { controller_->OnConnected(Party("王五 8002", "call-1")); },
       PANEL_IN_CALL,
       "王五",
       false,
       {},
       {}},
      {"hung up: the settings follow",
       [&] { controller_->OnHangUp(); },
       PANEL_IDLE,
       "空  闲",
       false,
       {"HangUp call-1", "ApplySettings"},
       {"close chat"}},
      {"applied", [&] { controller_->OnSettingsApplied(true); }, PANEL_IDLE, "空  闲", false, {}, {}},
      {"answered by itself while the dialog is open",
       [&] { controller_->OnConnected(Party("9009", "call-2")); },
       PANEL_IN_CALL,
       "9009",
       false,
       {},
       {}},
      {"OK with a new number", [&] { controller_->ApplySettings(newNumber); }, PANEL_IN_CALL, "9009", false, {}, {}},
  });
  // The call that was answered by itself keeps running, clock and all, after OK.
  EXPECT_TRUE(panel_test::CallOf(*controller_).ClockOn());
  // Hanging up ends the call and then registers the new number 8003.
  Run({
      {"the red key ends it: the new login registers",
       [&] { controller_->OnHangUp(); },
       PANEL_REGISTERING,
       "正在向网守注册...",
       false,
       {"HangUp call-2", "Register 8003 at 127.0.0.7"},
       {"close chat"}},
      {"registered", [&] { controller_->OnRegistered(); }, PANEL_IDLE, "空  闲", false, {}, {}},
  });
  // The own number comes from the configuration's first number, noted when registering, not from
  // the new login's number.
  EXPECT_EQ(controller_->OwnNumber(), "8001") << "the configuration's first number";
}

// A request's result that comes during a call (the call came in while it was awaited) leaves the
// call's state alone; its box waits for the call's end, and the panel is then in the state the
// result gave.
TEST_F(CallControllerTest, ResultsThatComeDuringACallLeaveItsState)
{
  Register();
  const RegisterFailure refused{RegisterFailure::SecurityDenied, "127.0.0.7"};
  // The expected box is built with RegisterFailureMessage, so the test follows its exact wording.
  const std::string box = "message " + RegisterFailureMessage(refused).text.toStdString();
  // While ringing, a settings result and a late registration leave the call's state untouched. A
  // registration refused during the second call is held until that call is cleared. Only then does
  // the panel go offline, and the box comes after "close chat".
  Run({
      {"settings applied",
       [&] {
         controller_->ApplySettings({"127.0.0.7", "8001", "secret"});
       },
       PANEL_IDLE,
       "空  闲",
       false,
       {"ApplySettings"},
       {}},
      {"a call comes in meanwhile",
       [&] { controller_->OnIncoming(Party("王五 8002", "call-1")); },
       PANEL_RINGING,
       "王五呼叫你",
       true,
       {},
       {"close preview"}},
      {"applied", [&] { controller_->OnSettingsApplied(true); }, PANEL_RINGING, "王五呼叫你", true, {}, {}},
      {"registered again later", [&] { controller_->OnRegistered(); }, PANEL_RINGING, "王五呼叫你", true, {}, {}},
      {"given up by its caller",
       [&] { controller_->OnCleared("call-1"); },
       PANEL_IDLE,
       "空  闲",
       false,
       {},
       {"close chat"}},
      {"a new login",
       [&] {
         controller_->ApplySettings({"127.0.0.7", "8003", "secret"});
       },
       PANEL_REGISTERING,
       "正在向网守注册...",
       false,
       {"Register 8003 at 127.0.0.7"},
       {}},
      {"a call comes in meanwhile",
       [&] { controller_->OnIncoming(Party("1001", "call-2")); },
       PANEL_RINGING,
       "张三呼叫你",
       true,
       {},
       {"close preview"}},
      {"refused by the gatekeeper",
       [&] { controller_->OnRegisterFailed(refused); },
       PANEL_RINGING,
       "张三呼叫你",
       true,
       {},
       {}},
      {"given up by its caller: offline, then the box",
       [&] { controller_->OnCleared("call-2"); },
       PANEL_OFFLINE,
       "注册网守失败",
       false,
       {},
       {"close chat", box}},
  });
  EXPECT_EQ(stateAtBox_, std::optional<PanelState>(PANEL_OFFLINE)) << "offline before the box";
}

TEST_F(CallControllerTest, TheVideoSwitchReachesTheEndpoint)
{
  // The switch starts on, so this toggle turns it off.
  controller_->ToggleVideo();  // before the endpoint: only the switch
  EXPECT_FALSE(controller_->VideoOn());
  controller_->OnStartupTick();
  // The start-up tick passes the switch to the new endpoint before anything else.
  EXPECT_EQ(script->Take().front(), "Video off");
  controller_->ToggleVideo();
  // Once the endpoint exists, a toggle reaches it at once.
  EXPECT_EQ(script->Take(), (std::vector<std::string>{"Video on"}));
}

}  // namespace

// Widget-free: a core application only, so a widget made by mistake aborts the test.
int main(int argc, char** argv)
{
  // The application object comes first, so the controller's signals and processEvents have one to
  // run in.
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
