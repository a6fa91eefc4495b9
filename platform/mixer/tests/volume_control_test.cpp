// The volume controls against a card in memory: line selection, bounds, reads and writes, the
// mute of each kind, the recording sources, change notices through the socket notifiers, a
// card or line that goes away.
#include "mixer/volume_control.h"

#include "mixer_testing/fake_mixer.h"

#include "core_application.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <climits>

namespace {

using mixer_testing::CaptureElement;
using mixer_testing::CaptureSwitchOnly;
using mixer_testing::FakeMixerBackend;
using mixer_testing::PlaybackElement;
using mixer_testing::ScopedMixerBackend;

// Short names for the two directions used by the card calls below.
constexpr auto kPlayback = MixerDirection::kPlayback;
constexpr auto kCapture = MixerDirection::kCapture;

// What the callback heard.
struct Heard {
  std::vector<int> values;
  // Matches the control's callback signature; the user pointer is the Heard itself.
  static void Record(int value, void *user) { static_cast<Heard *>(user)->values.push_back(value); }
};

class VolumeControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mixer_test::EnsureCoreApplication(); }

  // Runs the event loop until `done` or a second has passed.
  template <typename Done>
  static bool Until(Done done)
  {
    QDeadlineTimer deadline(1000);
    // Each round processes events for at most 10 ms. The final check makes a timeout return false,
    // so the ASSERT around it fails.
    while (!done() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }

  // Lets every pending notice arrive.
  static void Settle()
  {
    // Until cannot wait for something that never comes, so this gives queued activations five
    // short rounds before a test checks that nothing more arrived.
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  FakeMixerBackend backend_;
  // Refers to the backend's card, so elements added here are seen by every mixer the backend
  // opens.
  mixer_testing::FakeMixerCard &card_ = *backend_.card;
};

void ExpectUnavailable(const VolumeControl &control)
{
  EXPECT_FALSE(control.IsAvailable());
  EXPECT_EQ(control.GetSteps(), -1);
  EXPECT_EQ(control.GetMinimum(), -1);
  EXPECT_EQ(control.GetMaximum(), -1);
  EXPECT_EQ(control.GetValue(), -1);
  // An unavailable control never reports muted.
  EXPECT_FALSE(control.IsMuted());
}

TEST_F(VolumeControlTest, NoCardGivesUnavailableControlsAndNoSources)
{
  card_.Add(PlaybackElement("Master", 0, 100, 50));
  card_.Add(CaptureElement("Mic", 0, 31, 20));
  // The elements exist, but with no card the backend is never asked to open.
  backend_.cards = 0;
  OutputVolumeControl output("", backend_);
  InputVolumeControl input(0, "", backend_);
  ExpectUnavailable(output);
  ExpectUnavailable(input);
  output.SetValue(10);
  output.SetMute(true);
  output.EnableLine();
  input.SetMute(true);
  // Setters on unavailable controls write nothing to the card.
  EXPECT_EQ(card_.volumeWrites + card_.switchWrites, 0);
  int found = -1;
  EXPECT_FALSE(EnumInputSources(MicrophoneSourceFilter, &found, "", backend_));
  EXPECT_EQ(found, -1);
  // EnumInputSources opened nothing either.
  EXPECT_EQ(card_.OpenMixers(), 0);
}

TEST_F(VolumeControlTest, AMixerThatCannotBeOpenedOrHasNoLineGivesUnavailableControls)
{
  backend_.failOpen = true;
  OutputVolumeControl unopened("", backend_);
  ExpectUnavailable(unopened);
  EXPECT_FALSE(unopened.IsOpened());

  backend_.failOpen = false;
  // The mixer opens, but with no playback volume no line is found.
  card_.Add(CaptureElement("Mic", 0, 31, 20));  // no playback volume at all
  OutputVolumeControl noLine("", backend_);
  ExpectUnavailable(noLine);
  EXPECT_FALSE(noLine.IsOpened());               // the mixer is closed again
  // There is a single capture source, so index 3 is past the end.
  InputVolumeControl noSource(3, "", backend_);  // index past the sources
  ExpectUnavailable(noSource);
  EXPECT_FALSE(noSource.IsOpened());
  EXPECT_EQ(card_.OpenMixers(), 0);
}

TEST_F(VolumeControlTest, OutputTakesTheMasterLineElseTheFirstPlaybackVolume)
{
  // Master is added after PCM and is still chosen, by its name.
  card_.Add(CaptureElement("Capture", 0, 63, 40));
  card_.Add(PlaybackElement("PCM", 0, 255, 200));
  int master = card_.Add(PlaybackElement("Master", 0, 87, 60, 2));
  OutputVolumeControl output("hw:1", backend_);
  EXPECT_EQ(backend_.lastDevice, "hw:1");
  ASSERT_TRUE(output.IsAvailable());
  EXPECT_EQ(output.GetMinimum(), 0);
  EXPECT_EQ(output.GetMaximum(), 87);
  // Steps are 87 - 0.
  EXPECT_EQ(output.GetSteps(), 87);
  EXPECT_EQ(output.GetValue(), 60);
  EXPECT_EQ(output.Channels(), 2);
  output.SetValue(30);
  // One write sets both channels.
  EXPECT_EQ(card_.Element(master).Playback().values, (std::vector<long>{30, 30}));

  FakeMixerBackend other;
  other.card->Add(CaptureElement("Capture", 0, 63, 40));
  other.card->Add(PlaybackElement("PCM", 0, 255, 200));
  // Without Master, the first playback volume is PCM; the capture element before it has none.
  OutputVolumeControl pcm("", other);
  EXPECT_EQ(other.lastDevice, "default");
  EXPECT_EQ(pcm.GetMaximum(), 255);
}

TEST_F(VolumeControlTest, LevelsOutsideTheRangeChangeNothing)
{
  int master = card_.Add(PlaybackElement("Master", 10, 90, 50));
  OutputVolumeControl output("", backend_);
  // Every level here lies outside 10..90, including the int extremes.
  for (int level : {9, 91, -1, INT_MIN, INT_MAX})
    output.SetValue(level);
  EXPECT_EQ(card_.volumeWrites, 0);
  // Both bounds are accepted: the range is inclusive.
  output.SetValue(10);
  output.SetValue(90);
  EXPECT_EQ(card_.volumeWrites, 2);
  EXPECT_EQ(card_.Element(master).Playback().values.front(), 90);
}

TEST_F(VolumeControlTest, AFailedReadGivesMinusOne)
{
  card_.Add(PlaybackElement("Master", 0, 100, 50));
  OutputVolumeControl output("", backend_);
  // Availability was settled at selection, so later read failures leave it true.
  card_.failReads = true;
  EXPECT_TRUE(output.IsAvailable());
  EXPECT_EQ(output.GetValue(), -1);
  // The switch read fails too, which counts as not muted.
  EXPECT_FALSE(output.IsMuted());
}

TEST_F(VolumeControlTest, ARangeOfOneValueIsAvailable)
{
  // A range of one value is accepted; only min > max is rejected.
  card_.Add(PlaybackElement("Master", 5, 5, 5));
  OutputVolumeControl output("", backend_);
  EXPECT_TRUE(output.IsAvailable());
  EXPECT_EQ(output.GetSteps(), 0);
  EXPECT_EQ(output.GetMinimum(), output.GetMaximum());
}

TEST_F(VolumeControlTest, OutputMuteIsTheLinesSwitchAndEnablingUnmutes)
{
  int master = card_.Add(PlaybackElement("Master", 0, 100, 50));
  OutputVolumeControl output("", backend_);
  EXPECT_EQ(output.GetMuteControlId(), MixerSwitchId(master, kPlayback));
  EXPECT_FALSE(output.IsMuted());
  output.SetMute(true);
  // Muting turns the switch off.
  EXPECT_FALSE(card_.Element(master).Playback().on);
  EXPECT_TRUE(output.IsMuted());
  // Enabling turns the switch on and unmutes the line; disabling mutes it again.
  output.EnableLine();
  EXPECT_FALSE(output.IsMuted());
  output.DisableLine();
  EXPECT_TRUE(output.IsMuted());
  output.SetMute(false);
  EXPECT_FALSE(output.IsMuted());

  FakeMixerBackend noSwitch;
  // The last argument drops the switch.
  noSwitch.card->Add(PlaybackElement("Master", 0, 100, 50, 2, false));
  OutputVolumeControl plain("", noSwitch);
  EXPECT_EQ(plain.GetMuteControlId(), -1);
  plain.SetMute(true);
  plain.EnableLine();
  EXPECT_FALSE(plain.IsMuted());
  // Without a switch nothing is ever written and the line never reads as muted.
  EXPECT_EQ(noSwitch.card->switchWrites, 0);
}

TEST_F(VolumeControlTest, InputMuteSavesTheLevelAndUnmuteRestoresItOrTheMiddle)
{
  int mic = card_.Add(CaptureElement("Mic", 0, 31, 20));
  InputVolumeControl input(0, "", backend_);
  ASSERT_TRUE(input.IsAvailable());
  // Muting saves 20 and writes the minimum, 0.
  input.SetMute(true);
  EXPECT_EQ(input.SavedLevel(), 20);
  EXPECT_EQ(input.GetValue(), 0);
  EXPECT_TRUE(input.IsMuted());
  input.SetMute(true);  // already muted: the saved level stays
  EXPECT_EQ(input.SavedLevel(), 20);
  input.SetMute(false);
  EXPECT_EQ(input.GetValue(), 20);

  // The level is lowered to the minimum elsewhere, so the control already reads as muted.
  card_.ChangeVolume(mic, kCapture, 0);  // muted elsewhere: unmuting restores the saved level
  input.SetMute(true);                   // already at the minimum: nothing happens
  EXPECT_EQ(input.SavedLevel(), 20);
  input.SetMute(false);
  EXPECT_EQ(input.GetValue(), 20);

  card_.ChangeVolume(mic, kCapture, 0);  // a control that never saved a level: the middle
  // A new control has saved nothing, so unmuting picks (0 + 31) / 2 = 15.
  InputVolumeControl fresh(0, "", backend_);
  EXPECT_TRUE(fresh.IsMuted());
  fresh.SetMute(false);
  EXPECT_EQ(fresh.GetValue(), 15);

  FakeMixerBackend wide;
  // A range that spans almost all of int: (-2000000000 + 2000000001) / 2 = 0.
  wide.card->Add(CaptureElement("Mic", -2000000000, 2000000001, -2000000000));
  InputVolumeControl huge(0, "", wide);
  huge.SetMute(false);  // the middle of a range as wide as 32 bits
  EXPECT_EQ(huge.GetValue(), 0);
}

TEST_F(VolumeControlTest, RecordingSourcesAndTheMicrophoneFilter)
{
  card_.Add(PlaybackElement("Master", 0, 100, 50));
  card_.Add(CaptureElement("Line", 0, 31, 10));
  card_.Add(CaptureSwitchOnly("CD"));
  card_.Add(CaptureElement("Mic", 0, 31, 20));
  card_.Add(CaptureElement("Front Mic", 0, 31, 20));
  // Playback only, so it is no recording source, just like Master.
  card_.Add(PlaybackElement("Mic Boost", 0, 3, 1));

  struct Walk {
    std::vector<std::string> names;
    std::vector<unsigned> types;
    int stopAfter = 100;
    static bool Filter(int index, const MixerLineInfo &line, void *user)
    {
      auto *walk = static_cast<Walk *>(user);
      walk->names.push_back(line.name);
      walk->types.push_back(line.componentType);
      // The walk continues while fewer than stopAfter sources have been seen.
      return index + 1 < walk->stopAfter;
    }
  } walk;
  EXPECT_TRUE(EnumInputSources(&Walk::Filter, &walk, "", backend_));
  // The sources come in element order; Master and Mic Boost have no capture side.
  EXPECT_EQ(walk.names, (std::vector<std::string>{"Line", "CD", "Mic", "Front Mic"}));
  // CD matches on its whole name, and Front Mic matches on "mic" anywhere in it.
  EXPECT_EQ(walk.types,
            (std::vector<unsigned>{MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC,
                                   MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE}));
  Walk shortWalk;
  shortWalk.stopAfter = 2;
  // An early stop still returns true.
  EXPECT_TRUE(EnumInputSources(&Walk::Filter, &shortWalk, "", backend_));
  EXPECT_EQ(shortWalk.names.size(), 2u);
  EXPECT_FALSE(EnumInputSources(nullptr, nullptr, "", backend_));

  int found = -1;
  EXPECT_TRUE(EnumInputSources(MicrophoneSourceFilter, &found, "", backend_));
  // Mic is source 2, though it is element 3 on the card.
  EXPECT_EQ(found, 2);
  InputVolumeControl input(found, "", backend_);
  EXPECT_EQ(input.GetValue(), 20);
  EXPECT_EQ(input.GetMaximum(), 31);

  // a source with only a switch is selected but offers no level
  InputVolumeControl cd(1, "", backend_);
  EXPECT_TRUE(cd.IsLineSelected());
  // CD has only a switch, so it is selected but unavailable.
  ExpectUnavailable(cd);
  // Each walk's mixer closed when EnumInputSources returned.
  EXPECT_EQ(card_.OpenMixers(), 2);  // input and cd; the walks closed theirs
}

TEST_F(VolumeControlTest, WithoutAMicrophoneNoSourceIsFoundUnlessCaptureIsTheOnlyLevel)
{
  card_.Add(CaptureElement("Line", 0, 31, 10));
  int found = -1;
  EXPECT_TRUE(EnumInputSources(MicrophoneSourceFilter, &found, "", backend_));
  // Line is no microphone, and there is no "Capture" element to promote.
  EXPECT_EQ(found, -1);

  FakeMixerBackend headset;
  headset.card->Add(PlaybackElement("PCM", 0, 100, 50));
  headset.card->Add(CaptureElement("Capture", 0, 16, 8));
  // PCM has no capture side, so Capture is source 0 and gets promoted.
  EXPECT_TRUE(EnumInputSources(MicrophoneSourceFilter, &found, "", headset));
  EXPECT_EQ(found, 0);
}

TEST_F(VolumeControlTest, OutsideChangesReachTheCallbackOncePerNotice)
{
  int master = card_.Add(PlaybackElement("Master", 0, 100, 50));
  int pcm = card_.Add(PlaybackElement("PCM", 0, 100, 50));
  OutputVolumeControl output("", backend_);
  Heard heard;
  output.SetCallback(&Heard::Record, &heard);

  // The notice travels through the eventfd and the socket notifier to OnNotice, and the callback
  // gets the value read back.
  card_.ChangeVolume(master, kPlayback, 70);
  ASSERT_TRUE(Until([&] { return heard.values.size() == 1; }));
  EXPECT_EQ(heard.values.front(), 70);

  // other controls of the same mixer: its switch, another line
  card_.ChangeSwitch(master, kPlayback, false);
  // Neither notice carries the Master volume's id, so both are ignored.
  card_.ChangeVolume(pcm, kPlayback, 10);
  Settle();
  EXPECT_EQ(heard.values.size(), 1u);

  // the program's own change is reported the same way
  output.SetValue(20);
  // The fake also notifies the writer's own mixer, so the program's own write comes back as a
  // notice.
  ASSERT_TRUE(Until([&] { return heard.values.size() == 2; }));
  EXPECT_EQ(heard.values.back(), 20);

  // a notice while reads fail is dropped
  card_.failReads = true;
  // A notice with no change of value: the read fails and the notice is dropped.
  card_.Notify(MixerVolumeId(master, kPlayback), master);
  Settle();
  EXPECT_EQ(heard.values.size(), 2u);
}

TEST_F(VolumeControlTest, InputNoticesComeForTheSelectedSourceOnly)
{
  card_.Add(CaptureElement("Line", 0, 31, 10));
  int mic = card_.Add(CaptureElement("Mic", 0, 31, 20));
  // Index 1 is Mic.
  InputVolumeControl input(1, "", backend_);
  Heard heard;
  input.SetCallback(&Heard::Record, &heard);
  card_.ChangeVolume(0, kCapture, 5);
  card_.ChangeVolume(mic, kCapture, 25);
  ASSERT_TRUE(Until([&] { return !heard.values.empty(); }));
  Settle();
  // Only the Mic change arrived; the Line change before it was ignored.
  EXPECT_EQ(heard.values, std::vector<int>{25});
}

TEST_F(VolumeControlTest, ACardThatGoesAwayLeavesUnavailableControls)
{
  int master = card_.Add(PlaybackElement("Master", 0, 100, 50));
  card_.Add(CaptureElement("Mic", 0, 31, 20));
  OutputVolumeControl output("", backend_);
  InputVolumeControl input(0, "", backend_);
  Heard heard;
  output.SetCallback(&Heard::Record, &heard);
  input.SetCallback(&Heard::Record, &heard);
  ASSERT_TRUE(output.IsAvailable());
  ASSERT_TRUE(input.IsAvailable());

  // Both mixers receive kDeviceGone, and each control closes on its own notice.
  card_.Remove();
  ASSERT_TRUE(Until([&] { return !output.IsAvailable() && !input.IsAvailable(); }));
  ExpectUnavailable(output);
  ExpectUnavailable(input);
  EXPECT_FALSE(output.IsOpened());
  EXPECT_EQ(card_.OpenMixers(), 0);
  output.SetValue(10);
  output.SetMute(true);
  output.EnableLine();
  input.SetMute(true);
  EXPECT_EQ(card_.volumeWrites + card_.switchWrites, 0);
  // With no mixer open, this broadcast reaches nobody.
  card_.Notify(MixerVolumeId(master, kPlayback), master);
  Settle();
  EXPECT_TRUE(heard.values.empty());

  // a control made after the removal finds no mixer
  OutputVolumeControl later("", backend_);
  // Open refuses a removed card.
  ExpectUnavailable(later);
}

TEST_F(VolumeControlTest, ALineThatGoesAwayEndsOnlyItsControl)
{
  int master = card_.Add(PlaybackElement("Master", 0, 100, 50));
  int mic = card_.Add(CaptureElement("Mic", 0, 31, 20));
  OutputVolumeControl output("", backend_);
  InputVolumeControl input(0, "", backend_);
  // Both mixers hear of the removal, but only the input control's element matches.
  card_.RemoveElement(mic);
  ASSERT_TRUE(Until([&] { return !input.IsAvailable(); }));
  Settle();
  EXPECT_TRUE(output.IsAvailable());
  EXPECT_EQ(output.GetValue(), 50);
  (void)master;
}

TEST_F(VolumeControlTest, ReleasingAControlClosesItsMixer)
{
  card_.Add(PlaybackElement("Master", 0, 100, 50));
  {
    OutputVolumeControl output("", backend_);
    EXPECT_EQ(card_.OpenMixers(), 1);
  }
  // The destructor closed the mixer.
  EXPECT_EQ(card_.OpenMixers(), 0);
  // With no open mixer the broadcast goes nowhere, and Settle only lets any stray activation run.
  card_.ChangeVolume(0, kPlayback, 10);  // nobody listens any more
  Settle();
}

}  // namespace
