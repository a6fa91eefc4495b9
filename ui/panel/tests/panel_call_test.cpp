// The panel with its real endpoint in a call: the stand-in gatekeeper and tools/phone far ends
// on loopback (free ports), sound from and into WAV files. Dialling, the ring at its gain,
// the call clock, the microphone's tone at the far speaker, typed digits, hang-up, redial,
// answering, hang-up while ringing, closing during a call and a dial that starts no call.
#include "panel_test_support.h"

#include "phone_process.h"

#include "gui/session.h"
#include "gui/gbk_validator.h"
#include "gui_testing/gui_testing.h"
#include "store/config_store.h"

#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>
#include <widgets/skin_button.h>

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <functional>
#include <optional>

namespace {

using namespace panel;
using namespace std::chrono_literals;
using engine_test::PhoneProcess;

MYH323Process process;

const std::string kPhone = ORVANE_BINARY_DIR "/tools/phone/phone";
const std::string kGatekeeper = ORVANE_BINARY_DIR "/tools/gatekeeper/gatekeeper";

constexpr double kMicTone = 500;   // the panel's microphone
constexpr double kRingTone = 700;  // the ring file
constexpr double kRingAmplitude = 16000;

std::string Gbk(const char* utf8)
{
  return gui::ToGbk(QString::fromUtf8(utf8));
}

// The panel's endpoint, whose calls can be made to fail before they start.
class RefusingEndpoint : public SimpleH323EndPoint {
 public:
  H323Connection* CreateConnection(unsigned callReference) override
  {
    return refuse ? nullptr : SimpleH323EndPoint::CreateConnection(callReference);
  }
  std::atomic<bool> refuse{false};  // read on the endpoint's worker
};

class PanelCall : public testing::Test {
 protected:
  void SetUp() override
  {
    scratch_ = engine_test::MakeTempFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(engine_test::StartGatekeeper(kGatekeeper, Folder("gk"), gatekeeper_, gatekeeperAddress_));

    micWav_ = Folder("wav") + "/mic.wav";
    ASSERT_TRUE(engine_test::WriteToneWav(micWav_, kMicTone, 60, 8000));
    ringOut_ = Folder("wav") + "/ring-out.wav";
    std::filesystem::create_directories(folder_ / "wave");
    ASSERT_TRUE(test_audio::WriteWav(folder_ / "wave/ring.wav", test_audio::Tone(kRingTone, kRingAmplitude, 8000)));
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, PString("wav:" + micWav_));
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "null");
    WavPlayer::SetDefaultDevice("wav:" + ringOut_);

    panel_test::WriteDirectory(folder_, {{1, Gbk("张三"), "1001"}, {2, Gbk("李四"), "1002"}});
    folder_.WriteConfig("PhoneNumberCount=1\nPhoneNumber0=8001\n");
    session_.gatekeeper = gatekeeperAddress_;
    session_.number = "8001";
    session_.password = "pw8001";
  }

  void TearDown() override
  {
    panel_.reset();
    phones_.clear();
    gatekeeper_.reset();
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "");
    WavPlayer::SetDefaultDevice("");
    if (!HasFailure())
      std::filesystem::remove_all(scratch_);
  }

  std::string Folder(const std::string& name) const
  {
    const std::string path = scratch_ + "/" + name;
    std::filesystem::create_directories(path);
    return path;
  }

  // A far phone registered as `number`, with the extra options.
  PhoneProcess& Phone(const std::string& number, std::vector<std::string> extra)
  {
    std::vector<std::string> args = {"--gatekeeper", gatekeeperAddress_,
                                     "--number",     number,
                                     "--password",   "pw" + number,
                                     "--listen",     std::to_string(engine_test::FreePort(SOCK_STREAM)),
                                     "--codecs",     "g711u",
                                     "--no-video",   "--exit-after",
                                     "120"};
    args.insert(args.end(), extra.begin(), extra.end());
    phones_.push_back(std::make_unique<PhoneProcess>(kPhone, args, Folder(number)));
    PhoneProcess& phone = *phones_.back();
    EXPECT_TRUE(phone.WaitForCodes({4}, 30s)) << number << " did not register\n" << phone.Stdout() << phone.Stderr();
    return phone;
  }

  // The panel, registered as 8001. The options run `settings_` in place of the dialog (none:
  // the dialog is cancelled).
  void OpenPanel()
  {
    PanelServices services = DefaultPanelServices();
    services.listenerPort = engine_test::FreePort(SOCK_STREAM);
    services.now = [this] { return (frozenAt_ ? *frozenAt_ : PanelClock::now()) + clockOffset_; };
    services.runSettings = [this](QWidget*, gui::Session&, LoginTexts* edited) {
      return settings_ && settings_(edited);
    };
    services.ringPlayer = ring_;
    services.makeEndpoint = [this] {
      auto endpoint = std::make_unique<RefusingEndpoint>();
      endpoint_ = endpoint.get();
      return std::unique_ptr<SimpleH323EndPoint>(std::move(endpoint));
    };
    panel_ = std::make_unique<MainPanelDialog>(session_, nullptr, std::move(services));
    panel_->show();
    ASSERT_TRUE(Settles(PANEL_IDLE)) << panel_->Controller().State();
  }

  bool Settles(PanelState state, int ms = 30000)
  {
    return panel_test::PumpUntil([&] { return panel_->Controller().State() == state; }, ms);
  }

  void Type(const std::string& digits)
  {
    for (char c : digits)
      panel_->Button(IDC_DIGIT_0 + (c - '0'))->click();
  }

  void Click(int id) { panel_->Button(id)->click(); }

  static std::vector<std::string> TextsOf(const PhoneProcess& phone, int code)
  {
    std::vector<std::string> texts;
    for (const auto& e : phone.Events())
      if (e.code == code)
        texts.push_back(e.text.value_or(""));
    return texts;
  }

  std::string scratch_;
  panel_test::ProgramFolder folder_;
  panel_test::NoSoundCard noSoundCard_;
  std::unique_ptr<PhoneProcess> gatekeeper_;
  std::string gatekeeperAddress_;
  std::vector<std::unique_ptr<PhoneProcess>> phones_;
  std::string micWav_, ringOut_;
  PanelClock::duration clockOffset_{};
  std::optional<PanelClock::time_point> frozenAt_;  // set: the panel's clock stands there
  RefusingEndpoint* endpoint_ = nullptr;            // the panel's, once made
  std::function<bool(LoginTexts*)> settings_;
  std::shared_ptr<WavPlayer> ring_ = std::make_shared<WavPlayer>();  // the panel's ring
  gui::Session session_;
  std::unique_ptr<MainPanelDialog> panel_;
};

TEST_F(PanelCall, AnOutgoingCallFromDialToHangUp)
{
  const std::string farSpeaker = Folder("wav") + "/far-speaker.wav";
  PhoneProcess& far = Phone("1001", {"--auto-answer", "--speaker", farSpeaker});
  OpenPanel();

  Type("1001");
  Click(IDC_DIAL);
  EXPECT_EQ(panel_->Controller().State(), PANEL_CALLING);
  EXPECT_EQ(panel_->Controller().StatusText(), QStringLiteral("正在呼叫 张三"));
  EXPECT_TRUE(ring_->IsPlaying());
  EXPECT_EQ(ring_->GetVolume(), kRingVolume);
  gui_testing::SaveScreenshot(panel_.get(), "panel_calling");

  ASSERT_TRUE(Settles(PANEL_IN_CALL)) << far.Stdout();
  EXPECT_EQ(panel_->Controller().StatusText(), QStringLiteral("张三"));
  EXPECT_FALSE(ring_->IsPlaying());
  EXPECT_EQ(ring_->GetVolume(), kCallVolume);
  ASSERT_TRUE(far.WaitForCodes({2}, 30s)) << far.Stdout();
  // The clock runs.
  ASSERT_TRUE(panel_test::PumpUntil([&] { return panel_->Controller().CallSeconds() >= 3; }));
  gui_testing::SaveScreenshot(panel_.get(), "panel_in_call");

  // Typed digits: on Enter, and after 5 s without a key.
  Type("12");
  Click(IDC_ENTER);
  EXPECT_EQ(panel_->Controller().StatusText(), QStringLiteral("12"));
  EXPECT_EQ(panel_->Controller().TypedDigits(), "");
  ASSERT_TRUE(far.WaitFor([](const auto&) { return true; }));
  ASSERT_TRUE(panel_test::PumpUntil([&] { return TextsOf(far, 6).size() == 1; })) << far.Stdout();
  // The panel's clock stands still while the digit waits: 4 s after the key the housekeeping keeps
  // it, 6 s after the key it sends it.
  frozenAt_ = PanelClock::now();
  Type("3");
  clockOffset_ = 4s;
  panel_->Controller().OnHousekeepingTick();
  EXPECT_EQ(panel_->Controller().TypedDigits(), "3") << "not before the 5 s";
  EXPECT_TRUE(TextsOf(far, 6).size() == 1) << "not before the 5 s";
  clockOffset_ = 6s;
  ASSERT_TRUE(panel_test::PumpUntil([&] { return TextsOf(far, 6).size() == 2; })) << far.Stdout();
  EXPECT_EQ(TextsOf(far, 6), (std::vector<std::string>{"12", "3"}));
  frozenAt_.reset();
  clockOffset_ = {};

  Click(IDC_HANG_UP);
  panel_test::Pump();
  EXPECT_EQ(panel_->Controller().State(), PANEL_IDLE);
  // The end reason follows for a while, then the idle text is back.
  ASSERT_TRUE(panel_test::PumpUntil([&] { return panel_->Controller().StatusText() != QString::fromUtf8(kIdleText); }));
  EXPECT_FALSE(panel_->Controller().StatusText().isEmpty());
  clockOffset_ = 6s;
  EXPECT_TRUE(panel_test::PumpUntil([&] { return panel_->Controller().StatusText() == QString::fromUtf8(kIdleText); }));
  clockOffset_ = {};
  ASSERT_TRUE(far.WaitForCodes({3}, 30s)) << far.Stdout();
  EXPECT_EQ(ring_->GetVolume(), kCallVolume) << "the call's gain stays";
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"1001"}));
  EXPECT_EQ(panel_->Controller().LastNumber(), "1001");

  // The microphone's tone reached the far speaker.
  EXPECT_EQ(far.Stop(), 0);
  int blocks = 0;
  const double share = engine_test::ToneShare(engine_test::ReadWav(farSpeaker), kMicTone, blocks);
  EXPECT_GE(blocks, 20) << "less than 2 s of sound arrived";
  EXPECT_GT(share, 0.6);
}

TEST_F(PanelCall, TheRingPlaysAtTheReducedGainAndRedialLeavesTheHistory)
{
  PhoneProcess& far = Phone("1003", {});  // rings, never answers
  OpenPanel();
  {
    ui::ConfigStore config;
    config.Load();
    config.AddHistory("2002");
    ASSERT_TRUE(config.Save());
  }
  Type("1003");
  Click(IDC_DIAL);
  ASSERT_TRUE(far.WaitForCodes({1}, 30s)) << far.Stdout();
  ASSERT_TRUE(
      panel_test::PumpUntil([&] { return panel_->Controller().StatusText() == QStringLiteral("正在呼叫 1003"); }));
  // Half a second of ring has reached its output.
  ASSERT_TRUE(panel_test::PumpUntil([&] {
    std::error_code code;
    const auto bytes = std::filesystem::file_size(ringOut_, code);
    return !code && bytes >= 44 + 4000 * sizeof(std::int16_t);
  }));
  EXPECT_TRUE(ring_->IsPlaying());
  Click(IDC_HANG_UP);
  panel_test::Pump();
  EXPECT_EQ(panel_->Controller().State(), PANEL_IDLE);
  EXPECT_FALSE(ring_->IsPlaying());
  // The player's thread completes the file's header once it has stopped.
  std::vector<std::int16_t> ring;
  ASSERT_TRUE(panel_test::PumpUntil([&] {
    ring = test_audio::ReadWav(ringOut_);
    return ring.size() > 4000u;
  })) << "half a second of ring at least, read "
      << ring.size();
  int peak = 0;
  for (std::int16_t s : ring)
    peak = std::max(peak, std::abs(int(s)));
  const double expected = kRingAmplitude * 10000 / 65535;
  EXPECT_NEAR(peak, expected, expected * 0.05);
  ASSERT_TRUE(far.WaitForCodes({3}, 30s)) << far.Stdout();
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"1003", "2002"}));

  // Redial calls the last number again and leaves the history as it is.
  {
    ui::ConfigStore config;
    config.Load();
    config.AddHistory("2002");
    ASSERT_TRUE(config.Save());
  }
  ASSERT_TRUE(panel_->Button(IDC_REDIAL)->isEnabled());
  Click(IDC_REDIAL);
  EXPECT_EQ(panel_->Controller().State(), PANEL_CALLING);
  EXPECT_EQ(panel_->Controller().StatusText(), QStringLiteral("正在呼叫 1003"));
  ASSERT_TRUE(panel_test::PumpUntil([&] { return TextsOf(far, 1).size() == 2; }, 30000)) << far.Stdout();
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"2002", "1003"}));
  Click(IDC_HANG_UP);
  panel_test::Pump();
  EXPECT_EQ(panel_->Controller().State(), PANEL_IDLE);
}

TEST_F(PanelCall, AnIncomingCallIsAnsweredAndAnotherHungUpWhileRinging)
{
  OpenPanel();
  PhoneProcess& caller = Phone("1002", {"--call", "8001"});
  ASSERT_TRUE(Settles(PANEL_RINGING)) << caller.Stdout();
  EXPECT_EQ(panel_->Controller().StatusText(), QStringLiteral("李四呼叫你"));
  EXPECT_EQ(static_cast<widgets::SkinButton*>(panel_->Button(IDC_DIAL))->TipText(), QStringLiteral("接听"));
  EXPECT_TRUE(ring_->IsPlaying());
  EXPECT_EQ(ring_->GetVolume(), kRingVolume);
  gui_testing::SaveScreenshot(panel_.get(), "panel_incoming");
  Click(IDC_DIAL);
  ASSERT_TRUE(Settles(PANEL_IN_CALL));
  ASSERT_TRUE(caller.WaitForCodes({2}, 30s)) << caller.Stdout();
  ASSERT_TRUE(panel_test::PumpUntil([&] { return !ring_->IsPlaying(); }));
  Click(IDC_HANG_UP);
  ASSERT_TRUE(caller.WaitForCodes({3}, 30s)) << caller.Stdout();
  ASSERT_TRUE(Settles(PANEL_IDLE));

  // A second call, hung up while it rings: the ring stops and its gain is as before.
  PhoneProcess& stranger = Phone("1009", {"--call", "8001"});
  ASSERT_TRUE(Settles(PANEL_RINGING)) << stranger.Stdout();
  EXPECT_EQ(panel_->Controller().StatusText(), QStringLiteral("1009呼叫你"));
  Click(IDC_HANG_UP);
  EXPECT_FALSE(ring_->IsPlaying());
  EXPECT_EQ(ring_->GetVolume(), WavPlayer::kFullVolume) << "the gain before the ring";
  ASSERT_TRUE(stranger.WaitForCodes({3}, 30s)) << stranger.Stdout();
  ASSERT_TRUE(Settles(PANEL_IDLE));
}

// The settings dialog is open while a call comes in (the dialog's loop delivers the engine's
// events): after OK the call is still the panel's, ringing until the green key answers it, or
// answered by itself and ended by the red key. The settings the dialog saved reach the endpoint
// once the call has ended.
TEST_F(PanelCall, ACallThatCameInWhileTheSettingsWereOpenStaysThePanels)
{
  OpenPanel();
  const LoginTexts login{session_.gatekeeper, session_.number, session_.password};
  const struct {
    const char* what;
    const char* saved;  // config.ini as the dialog saves it
    PanelState during;  // the state the call brings while the dialog is open
    std::function<bool(const EndpointParams&)> applied;
  } rounds[] = {
      {"ringing", "AutoReceive=1\n", PANEL_RINGING, [](const EndpointParams& p) { return p.autoAnswer != 0; }},
      {"answered by itself", "AutoReceive=1\nEnableG711A=0\n", PANEL_IN_CALL,
       [](const EndpointParams& p) { return p.enableG711A == 0; }},
  };
  int round = 0;
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.what);
    const std::string number = "100" + std::to_string(5 + round++);
    PhoneProcess* caller = nullptr;
    settings_ = [&](LoginTexts* edited) {
      folder_.WriteConfig(std::string("PhoneNumberCount=1\nPhoneNumber0=8001\n") + r.saved);
      caller = &Phone(number, {"--call", "8001"});
      EXPECT_TRUE(Settles(r.during)) << caller->Stdout();
      *edited = login;
      return true;
    };
    Click(IDC_OPTIONS);
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(panel_->Controller().State(), r.during);
    EXPECT_FALSE(r.applied(endpoint_->GetParams())) << "not while the call is up";
    EXPECT_TRUE(panel_->Button(IDC_HANG_UP)->isEnabled());
    if (r.during == PANEL_RINGING) {
      EXPECT_EQ(panel_->Controller().StatusText(), QString::fromStdString(number) + QStringLiteral("呼叫你"));
      EXPECT_TRUE(panel_->Button(IDC_DIAL)->isEnabled());
      Click(IDC_DIAL);
      ASSERT_TRUE(Settles(PANEL_IN_CALL));
    } else {
      EXPECT_EQ(panel_->Controller().StatusText(), QString::fromStdString(number));
      EXPECT_TRUE(panel_test::CallOf(panel_->Controller()).ClockOn());
    }
    ASSERT_TRUE(caller->WaitForCodes({2}, 30s)) << caller->Stdout();
    Click(IDC_HANG_UP);
    EXPECT_EQ(panel_->Controller().State(), PANEL_IDLE);
    ASSERT_TRUE(caller->WaitForCodes({3}, 30s)) << caller->Stdout();
    EXPECT_TRUE(panel_test::PumpUntil([&] { return r.applied(endpoint_->GetParams()); }))
        << "applied once the call has ended";
    EXPECT_EQ(panel_->Controller().State(), PANEL_IDLE);
  }
}

TEST_F(PanelCall, ClosingDuringACallHangsUpThenClosesAndKeepsTheLastNumber)
{
  PhoneProcess& far = Phone("1001", {"--auto-answer"});
  OpenPanel();
  Type("1001");
  Click(IDC_DIAL);
  ASSERT_TRUE(Settles(PANEL_IN_CALL)) << far.Stdout();
  Click(IDC_CLOSE);
  EXPECT_EQ(panel_->Controller().State(), PANEL_CLOSING);
  ASSERT_TRUE(panel_test::PumpUntil([&] { return !panel_->isVisible(); }));
  ASSERT_TRUE(far.WaitForCodes({3}, 30s)) << far.Stdout();
  EXPECT_NE(folder_.Config().find("LastNumber=1001"), std::string::npos) << folder_.Config();
}

TEST_F(PanelCall, ADialThatStartsNoCallReturnsToIdle)
{
  OpenPanel();
  endpoint_->refuse = true;
  Type("1001");
  Click(IDC_DIAL);
  ASSERT_TRUE(Settles(PANEL_IDLE, 5000));
  EXPECT_FALSE(ring_->IsPlaying());
  EXPECT_EQ(panel_->Controller().StatusText(), QString::fromUtf8(kIdleText));

  // With the endpoint the video switch is handed on (on its worker).
  Click(IDC_VIDEO_SWITCH);
  EXPECT_FALSE(panel_->Controller().VideoOn());
  EXPECT_TRUE(panel_test::PumpUntil([&] { return !endpoint_->videoEnabled.load(); }));
  Click(IDC_VIDEO_SWITCH);
  EXPECT_TRUE(panel_test::PumpUntil([&] { return endpoint_->videoEnabled.load(); }));
}

}  // namespace
