// Number entry (dial pad and keyboard) and the panel's timers, on the test clock.
#include "panel_test_support.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace panel;
using namespace std::chrono_literals;
using panel_test::ManualClock;
using panel_test::OfflineServices;
using panel_test::PostState;

// Members are built in declaration order, so panel_ comes last and its initializer can use clock_,
// session_ and the folder and sound-card fixtures made before it; moving panel_ above any of them
// would hand it unbuilt objects.
class PanelEntry : public testing::Test {
 protected:
  // Calls the button's click() directly, which takes the same signal path as a user's click but
  // leaves the keyboard focus where it was.
  void Click(int id) { panel_.Button(id)->click(); }
  // Sends the key to the dialog widget itself; the Space test instead sends to the window handle
  // so that keys pass through whichever child has the focus.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&panel_, key, modifiers); }
  // One tick of the controller's housekeeping timer (typed-digit sending, status expiry).
  void Housekeeping()
  {
    // Calls the tick directly instead of waiting for a real timer, so only clock_ decides how much
    // time has passed.
    panel_.Controller().OnHousekeepingTick();
    // Pumps so that anything the tick posted has run before the test reads the controller.
    panel_test::Pump();
  }

  panel_test::ProgramFolder folder_;
  panel_test::NoSoundCard noSoundCard_;
  ManualClock clock_;
  gui::Session session_;
  MainPanelDialog panel_{session_, nullptr, OfflineServices(clock_)};
};

TEST_F(PanelEntry, TheDialPadCollectsSixteenCharactersInIdle)
{
  PostState(panel_, PANEL_IDLE);
  EXPECT_FALSE(panel_.Button(IDC_DIAL)->isEnabled());
  // i % 10 cycles through the digits, so sixteen presses give 0–9 and then 0–5.
  for (int i = 0; i < 16; ++i)
    Click(IDC_DIGIT_0 + (i % 10));
  EXPECT_EQ(panel_.Controller().TypedDigits(), "0123456789012345");
  EXPECT_TRUE(panel_.Button(IDC_DIAL)->isEnabled());
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("0123456789012345"));
  EXPECT_EQ(panel_.Controller().PartyNumber(), "0123456789012345");

  // Time passes before the seventeenth press, so the cap is checked after the clock has moved and
  // not only during a burst of presses.
  clock_.Advance(3s);
  Click(IDC_DIGIT_9);
  EXPECT_EQ(panel_.Controller().TypedDigits(), "0123456789012345") << "the 17th is dropped";
}

TEST_F(PanelEntry, RemovingCharactersAndDialButtons)
{
  PostState(panel_, PANEL_IDLE);
  EXPECT_TRUE(panel_.Button(IDC_REDIAL)->isEnabled()) << "the state's rule";
  Click(IDC_DIGIT_1);
  EXPECT_TRUE(panel_.Button(IDC_DIAL)->isEnabled());
  // The button table enables redial in idle, but once a digit is typed it is turned off again
  // because LastNumber is empty.
  EXPECT_FALSE(panel_.Button(IDC_REDIAL)->isEnabled()) << "refined: no last number";
  Click(IDC_DIGIT_2);
  Click(IDC_DIGIT_3);
  Click(IDC_DELETE_DIGIT);
  EXPECT_EQ(panel_.Controller().PartyNumber(), "12");
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("12"));
  Click(IDC_DELETE_DIGIT);
  Click(IDC_DELETE_DIGIT);
  EXPECT_FALSE(panel_.Button(IDC_DIAL)->isEnabled());
  // Deleting the last character brings back the idle text and disables dial.
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("空  闲"));
  Click(IDC_DELETE_DIGIT);  // nothing left: nothing happens
  EXPECT_EQ(panel_.Controller().TypedDigits(), "");
}

TEST_F(PanelEntry, HashDuringACallBecomesThePartysName)
{
  PostState(panel_, PANEL_IN_CALL);
  Click(IDC_DIGIT_4);
  Click(IDC_KEY_HASH);
  EXPECT_EQ(panel_.Controller().PartyName(), QStringLiteral("4#"));
  Click(IDC_KEY_STAR);
  // The three deletes empty the typed "4#*", yet the status still shows the party's name that the
  // '*' press set.
  for (int i = 0; i < 3; ++i)
    Click(IDC_DELETE_DIGIT);
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("4#*")) << "the party's name as the '*' left it";
}

TEST_F(PanelEntry, OtherStatesIgnoreTheDialPadAndTheKeys)
{
  // Every state except idle and in-call; none of them may keep a dial-pad press or a key.
  for (PanelState state :
       {PANEL_OFFLINE, PANEL_REGISTERING, PANEL_CALLING, PANEL_RINGING, PANEL_PREVIEW, PANEL_CLOSING}) {
    PostState(panel_, state);
    Click(IDC_DIGIT_5);
    Click(IDC_KEY_HASH);
    Key(Qt::Key_7);
    EXPECT_EQ(panel_.Controller().TypedDigits(), "") << state;
  }
}

TEST_F(PanelEntry, Keys)
{
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Each case starts from "1", so the expected text shows whether the key appended, removed or
    // was ignored.
    const char* typed;  // what typedDigits holds afterwards, starting from "1"
  } cases[] = {
      {Qt::Key_5, Qt::NoModifier, "15"},        // main row
      {Qt::Key_5, Qt::KeypadModifier, "15"},    // keypad with NumLock on
      {Qt::Key_End, Qt::KeypadModifier, "1"},   // keypad 1 with NumLock off
      {Qt::Key_Down, Qt::KeypadModifier, "1"},  // keypad 2 with NumLock off
      {Qt::Key_NumberSign, Qt::NoModifier, "1#"}, {Qt::Key_Asterisk, Qt::KeypadModifier, "1*"},
      {Qt::Key_Space, Qt::NoModifier, "1"},       {Qt::Key_Backspace, Qt::NoModifier, ""},
      {Qt::Key_A, Qt::NoModifier, "1"},
  };
  PostState(panel_, PANEL_IDLE);
  for (const Case& c : cases) {
    // Deleting everything first gives every case the same "1" to start from.
    while (!panel_.Controller().TypedDigits().empty())
      Click(IDC_DELETE_DIGIT);
    Click(IDC_DIGIT_1);
    Key(c.key, c.modifiers);
    EXPECT_EQ(panel_.Controller().TypedDigits(), c.typed) << c.key;
  }
  while (!panel_.Controller().TypedDigits().empty())
    Click(IDC_DELETE_DIGIT);
  // With nothing typed, Backspace must not disturb the idle status text.
  Key(Qt::Key_Backspace);  // nothing typed: swallowed
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("空  闲"));
}

TEST_F(PanelEntry, TheSeventeenthKeyDoesNothingWhileTheSeventeenthPressCountsAsAKey)
{
  PostState(panel_, PANEL_IN_CALL);
  for (int i = 0; i < 16; ++i)
    Key(Qt::Key_8);
  clock_.Advance(4s);
  Key(Qt::Key_9);
  // The seventeenth key is dropped, and its time does not count as a new press.
  EXPECT_EQ(panel_.Controller().TypedDigits(), std::string(16, '8'));
  clock_.Advance(1s);
  Housekeeping();
  // The tick comes 5 s after the sixteenth key (4 s + 1 s), so the digits are sent.
  EXPECT_EQ(panel_.Controller().TypedDigits(), "") << "the key did not restart the wait";

  for (int i = 0; i < 16; ++i)
    Click(IDC_DIGIT_8);
  clock_.Advance(4s);
  // A seventeenth button press is also dropped as a character, but it restarts the quiet wait.
  Click(IDC_DIGIT_9);
  clock_.Advance(1s);
  Housekeeping();
  // Only 1 s has passed since that press, so nothing is sent yet.
  EXPECT_EQ(panel_.Controller().TypedDigits(), std::string(16, '8')) << "the press restarted it";
}

TEST_F(PanelEntry, EnterSendsTheTypedDigitsInACallAndNeverClosesThePanel)
{
  panel_.show();
  PostState(panel_, PANEL_IDLE);
  Key(Qt::Key_Return);
  EXPECT_TRUE(panel_.isVisible()) << "Enter does not end the program";
  // A result of 0 means neither accept() nor reject() ran.
  EXPECT_EQ(panel_.result(), 0);

  PostState(panel_, PANEL_IN_CALL);
  Key(Qt::Key_4);
  Key(Qt::Key_2);
  Key(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(panel_.Controller().TypedDigits(), "");
  // Sending empties TypedDigits but keeps the digits on the status line.
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("42")) << "the sent digits stay shown";
  Key(Qt::Key_Return);
  EXPECT_TRUE(panel_.isVisible());
}

TEST_F(PanelEntry, TypedDigitsGoAfterFiveQuietSecondsInACall)
{
  PostState(panel_, PANEL_IN_CALL);
  Click(IDC_DIGIT_7);
  // 1 ms short of five seconds, so the 7 stays.
  clock_.Advance(4999ms);
  Housekeeping();
  EXPECT_EQ(panel_.Controller().TypedDigits(), "7");
  Click(IDC_DIGIT_8);  // a key restarts the wait
  // The total is now 8999 ms, but only 4 s since the 8, and the wait is measured from the last
  // press.
  clock_.Advance(4s);
  Housekeeping();
  EXPECT_EQ(panel_.Controller().TypedDigits(), "78");
  // Exactly 5 s after the 8: both digits go, and the status keeps showing "78".
  clock_.Advance(1s);
  Housekeeping();
  EXPECT_EQ(panel_.Controller().TypedDigits(), "");
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("78"));
}

TEST_F(PanelEntry, InIdleTypedDigitsStay)
{
  PostState(panel_, PANEL_IDLE);
  Click(IDC_DIGIT_7);
  // In idle no tick sends digits, however long the wait.
  clock_.Advance(60s);
  Housekeeping();
  EXPECT_EQ(panel_.Controller().TypedDigits(), "7");
}

TEST_F(PanelEntry, AStatusTextShowsForFiveSeconds)
{
  PostState(panel_, PANEL_IDLE);
  // The registration first puts the idle text back, so the expiry later returns to that text.
  panel_test::PostEvent(panel_, PHONE_EVENT_REGISTERED);
  panel_test::PostEvent(panel_, PHONE_EVENT_STATUS_TEXT,
                        "\xb6\xd4\xb7\xbd\xd2\xd1\xb9\xd2\xb6\xcf");  // "对方已挂断" in GBK
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("对方已挂断"));
  // At 4 s the text is still within its five seconds.
  clock_.Advance(4s);
  Housekeeping();
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("对方已挂断"));
  // At the fifth second the housekeeping tick replaces it with the idle text.
  clock_.Advance(1s);
  Housekeeping();
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("空  闲"));

  // An empty text changes nothing.
  panel_test::PostEvent(panel_, PHONE_EVENT_STATUS_TEXT, "");
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("空  闲"));
}

TEST_F(PanelEntry, TheStatusExpiryFollowsTheMonotonicClockOnly)
{
  PostState(panel_, PANEL_IDLE);
  panel_test::PostEvent(panel_, PHONE_EVENT_STATUS_TEXT, "x");
  // Real time passes beyond the text's five seconds, the panel's clock does not: the text stays.
  const auto start = std::chrono::steady_clock::now();
  // About 5 s of real time passes while clock_ stays put, so expiry must read the injected clock
  // to leave "x" shown.
  ASSERT_TRUE(panel_test::PumpUntil([&] { return std::chrono::steady_clock::now() > start + 5s; }));
  Housekeeping();
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("x"));
}

TEST_F(PanelEntry, RegistrationEventsAndUnknownCodes)
{
  PostState(panel_, PANEL_IDLE);
  Click(IDC_DIGIT_3);
  // Even with a digit typed, the registered event sets the idle text.
  panel_test::PostEvent(panel_, PHONE_EVENT_REGISTERED);
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("空  闲"));
  EXPECT_EQ(panel_.Controller().State(), PANEL_IDLE);
  for (unsigned code : {unsigned(PHONE_EVENT_REGISTER_FAILED), 7u, 8u, 9u, 13u})
    panel_test::PostEvent(panel_, code);
  EXPECT_EQ(panel_.Controller().StatusText(), QStringLiteral("空  闲"));
  EXPECT_EQ(panel_.Controller().State(), PANEL_IDLE);
}

TEST_F(PanelEntry, TheCallClockCountsTicks)
{
  PostState(panel_, PANEL_IN_CALL);
  for (int i = 0; i < 3; ++i)
    panel_test::CallOf(panel_.Controller()).OnClockTick();
  EXPECT_EQ(panel_.Controller().CallSeconds(), 3);
}

// A clicked button takes the keyboard focus; Space, which would click that button again, does
// nothing in any state. The keys reach the panel through the window, as the user's keys do.
TEST_F(PanelEntry, SpaceNeverClicksTheLastClickedButton)
{
  struct Case {
    PanelState state;
    int button;
  };
  const Case cases[] = {
      {PANEL_IDLE, IDC_DIGIT_5},         {PANEL_IN_CALL, IDC_DIGIT_5},          {PANEL_IDLE, IDC_VIDEO_SWITCH},
      {PANEL_OFFLINE, IDC_VIDEO_SWITCH}, {PANEL_REGISTERING, IDC_VIDEO_SWITCH}, {PANEL_PREVIEW, IDC_DIGIT_5},
  };
  panel_.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << ", button " << c.button);
    PostState(panel_, c.state);
    QAbstractButton* button = panel_.Button(c.button);
    // The first click may change which buttons are enabled (the dial and redial rules),
    // and a button that is disabled hands the focus on; the second keeps it.
    QTest::mouseClick(button, Qt::LeftButton);
    // The first click may disable the button and move the focus on; the second click leaves the
    // focus on it.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(panel_.focusWidget(), button) << "a click takes the focus";
    const std::string typed = panel_.Controller().TypedDigits();
    const bool videoOn = panel_.Controller().VideoOn();
    for (int i = 0; i < 3; ++i)
      QTest::keyClick(panel_.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(panel_.Controller().TypedDigits(), typed) << "Space typed nothing";
    EXPECT_EQ(panel_.Controller().VideoOn(), videoOn) << "Space clicked nothing";
    // The keys the panel does use still reach it through the focused button.
    if (c.state == PANEL_IDLE || c.state == PANEL_IN_CALL) {
      // The dial keys the panel uses still arrive while a button holds the focus.
      QTest::keyClick(panel_.windowHandle(), Qt::Key_7);
      EXPECT_EQ(panel_.Controller().TypedDigits(), typed + "7");
      QTest::keyClick(panel_.windowHandle(), Qt::Key_Backspace);
      EXPECT_EQ(panel_.Controller().TypedDigits(), typed) << "one Backspace, one character";
    }
    // Emptying the digits gives the next case a clean start; in states that ignore the pad,
    // TypedDigits is already empty.
    while (!panel_.Controller().TypedDigits().empty())
      Click(IDC_DELETE_DIGIT);
  }
}

}  // namespace
