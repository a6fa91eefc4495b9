// The sliders and the volume controls behind them, on a fake sound card: the knobs follow the
// mixer (not while the speakers are muted), a knob follows its drag as it happens and the drag
// sets the level, a slider without an available control looks disabled and takes no drag; and
// the real ALSA mixer on a machine without a sound card.
#include "panel_test_support.h"

#include <mixer/volume_control.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gui_testing/gui_testing.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace panel;
using mixer_testing::CaptureElement;
using mixer_testing::FakeMixerBackend;
using mixer_testing::PlaybackElement;
using panel_test::ManualClock;
using panel_test::OfflineServices;
using panel_test::PaintedKnob;
using panel_test::PumpUntil;

constexpr auto kSpeaker = MainPanelDialog::SPEAKER;
constexpr auto kMicrophone = MainPanelDialog::MICROPHONE;

class PanelVolume : public testing::Test {
 protected:
  PanelVolume()
  {
    master_ = card_.Add(PlaybackElement("Master", 0, 65535, 32767));
    card_.Add(CaptureElement("Line", 0, 31, 10));
    mic_ = card_.Add(CaptureElement("Mic", 0, 100, 50));
  }
  std::unique_ptr<MainPanelDialog> Open()
  {
    auto panel = std::make_unique<MainPanelDialog>(session_, nullptr, OfflineServices(clock_));
    panel->show();
    return panel;
  }
  long Level(int element, MixerDirection side) { return card_.Element(element).side[int(side)].values[0]; }
  void Drag(MainPanelDialog& panel, const QRect& track, int fromOffset, int toOffset)
  {
    const int y = track.top() + 5;
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(track.left() + fromOffset, y));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(track.left() + toOffset, y));
  }

  static void MoveWithButtonHeld(MainPanelDialog& panel, const QRect& track, int offset)
  {
    const QPointF at(track.left() + offset, track.top() + 5);
    QMouseEvent move(QEvent::MouseMove, at, panel.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &move);
  }
  panel_test::ProgramFolder folder_;
  FakeMixerBackend backend_;
  mixer_testing::FakeMixerCard& card_ = *backend_.card;
  mixer_testing::ScopedMixerBackend scope_{backend_};
  ManualClock clock_;
  gui::Session session_;
  int master_ = -1;
  int mic_ = -1;
};

TEST_F(PanelVolume, KnobsStartAtTheMixersLevels)
{
  card_.Element(master_).Playback().on = false;
  auto panel = Open();
  EXPECT_EQ(card_.OpenMixers(), 2) << "a control for each slider, each with its mixer";
  EXPECT_TRUE(panel->SliderEnabled(kSpeaker));
  EXPECT_TRUE(panel->SliderEnabled(kMicrophone));
  EXPECT_EQ(PaintedKnob(*panel, kSpeaker), 41) << "32767 of 65535: 41.99 truncated";
  EXPECT_EQ(PaintedKnob(*panel, kMicrophone), 42);
  EXPECT_TRUE(card_.Element(master_).Playback().on) << "enabling the line turns it on";
}

TEST_F(PanelVolume, KnobsFollowChangesMadeOutsideTheProgram)
{
  auto panel = Open();
  card_.ChangeVolume(master_, MixerDirection::kPlayback, 65535);
  EXPECT_TRUE(PumpUntil([&] { return PaintedKnob(*panel, kSpeaker) == 84; }));
  card_.ChangeVolume(mic_, MixerDirection::kCapture, 0);
  EXPECT_TRUE(PumpUntil([&] { return PaintedKnob(*panel, kMicrophone) == 0; }));
}

TEST_F(PanelVolume, AMutedSpeakerLineKeepsItsKnob)
{
  auto panel = Open();
  card_.ChangeSwitch(master_, MixerDirection::kPlayback, false);
  card_.ChangeVolume(master_, MixerDirection::kPlayback, 0);
  ASSERT_TRUE(PumpUntil([&] { return card_.UnhandledNotices() == 0; })) << "the controls took both notices";
  EXPECT_EQ(PaintedKnob(*panel, kSpeaker), 41);
  // Unmuted, the knob follows the next change the line reports.
  card_.ChangeSwitch(master_, MixerDirection::kPlayback, true);
  card_.ChangeVolume(master_, MixerDirection::kPlayback, 16384);
  EXPECT_TRUE(PumpUntil([&] { return PaintedKnob(*panel, kSpeaker) == 21; }));
}

TEST_F(PanelVolume, ADragSetsTheLevelAtTheReleaseAndTheKnobShowsWhatTheMixerHolds)
{
  auto panel = Open();
  Drag(*panel, MainPanelDialog::outputTrack, 10, 42);
  EXPECT_EQ(Level(master_, MixerDirection::kPlayback), 32767);
  // The mixer's 32767 puts the knob one pixel left of where it was dragged.
  EXPECT_TRUE(PumpUntil([&] { return PaintedKnob(*panel, kSpeaker) == 41; }));
  Drag(*panel, MainPanelDialog::outputTrack, 10, 300);
  EXPECT_EQ(Level(master_, MixerDirection::kPlayback), 65535);
  Drag(*panel, MainPanelDialog::inputTrack, 50, -20);
  EXPECT_EQ(Level(mic_, MixerDirection::kCapture), 0);
  EXPECT_TRUE(PumpUntil([&] { return PaintedKnob(*panel, kMicrophone) == 0; }));
}

// While the drag lasts the knob is drawn under the pointer at each move, and the mixer's own
// reports do not pull it away; after the release it shows what the mixer holds.
TEST_F(PanelVolume, AnAvailableKnobFollowsTheDragAsItHappens)
{
  auto panel = Open();
  const auto slider = kSpeaker;
  const QRect track = MainPanelDialog::outputTrack;
  ASSERT_TRUE(panel->SliderEnabled(kSpeaker));
  EXPECT_EQ(PaintedKnob(*panel, slider), 41);
  QTest::mousePress(panel.get(), Qt::LeftButton, {}, QPoint(track.left() + 41, track.top() + 5));
  for (int offset : {50, 60, 70, 20}) {
    MoveWithButtonHeld(*panel, track, offset);
    EXPECT_EQ(PaintedKnob(*panel, slider), offset) << "drawn at once";
    EXPECT_EQ(Level(master_, MixerDirection::kPlayback), 65535LL * offset / 84) << "set at once";
    // The mixer's report of the new level has arrived and been handled.
    ASSERT_TRUE(PumpUntil([&] { return card_.UnhandledNotices() == 0; }));
    EXPECT_EQ(PaintedKnob(*panel, kSpeaker), offset) << "still under the pointer";
  }
  gui_testing::SaveScreenshot(panel.get(), QStringLiteral("panel_slider_dragged"));
  QTest::mouseRelease(panel.get(), Qt::LeftButton, {}, QPoint(track.left() + 42, track.top() + 5));
  EXPECT_EQ(Level(master_, MixerDirection::kPlayback), 32767);
  EXPECT_TRUE(PumpUntil([&] { return PaintedKnob(*panel, slider) == 41; })) << "the mixer's 32767";
}

// A slider whose control went away, was never found, or finds no sound card is drawn faded and
// ignores a drag: the knob stays where it was, before and after the next full repaint, and
// nothing is written to the mixer.
TEST_F(PanelVolume, ASliderWithoutAnAvailableControlLooksDisabledAndIgnoresDrags)
{
  struct Case {
    const char* name;
    // The sound card the panel opens on (null: the fixture's, removed once the panel is open).
    std::function<void(FakeMixerBackend&)> card;
    MainPanelDialog::Slider slider;
    int knob;  // where the knob stays
  };
  const Case cases[] = {
      {"card removed", nullptr, kSpeaker, 41},
      {"no microphone", [](FakeMixerBackend& b) { b.card->Add(PlaybackElement("Master", 0, 100, 100)); }, kMicrophone,
       0},
      {"no sound card", [](FakeMixerBackend& b) { b.cards = 0; }, kSpeaker, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMixerBackend own;
    const bool removeLater = !c.card;
    std::optional<mixer_testing::ScopedMixerBackend> other;
    if (c.card) {
      c.card(own);
      other.emplace(own);
    }
    auto panel = Open();
    if (removeLater) {
      card_.Remove();
      EXPECT_TRUE(PumpUntil([&] { return !panel->SliderEnabled(c.slider); }));
    }
    EXPECT_FALSE(panel->SliderEnabled(c.slider));
    const QRect track = c.slider == kSpeaker ? MainPanelDialog::outputTrack : MainPanelDialog::inputTrack;
    EXPECT_EQ(PaintedKnob(*panel, c.slider), -1) << "faded";
    const QImage before = panel->grab(track).toImage();
    const int writes = card_.volumeWrites + own.card->volumeWrites;
    QTest::mousePress(panel.get(), Qt::LeftButton, {}, QPoint(track.left() + 10, track.top() + 5));
    MoveWithButtonHeld(*panel, track, 70);
    QTest::mouseRelease(panel.get(), Qt::LeftButton, {}, QPoint(track.left() + 70, track.top() + 5));
    EXPECT_EQ(PaintedKnob(*panel, c.slider, true), c.knob);
    panel->UpdateVolumeSliders();
    panel->repaint();
    EXPECT_EQ(PaintedKnob(*panel, c.slider, true), c.knob);
    EXPECT_EQ(panel->grab(track).toImage(), before);
    EXPECT_EQ(card_.volumeWrites + own.card->volumeWrites, writes);
    if (c.slider == kMicrophone) {
      EXPECT_EQ(own.card->OpenMixers(), 1) << "no microphone control: only the speaker's holds a mixer";
    }
    gui_testing::SaveScreenshot(panel.get(), QStringLiteral("panel_slider_disabled_") +
                                                 QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
  }
}

TEST_F(PanelVolume, AFailedReadLeavesTheKnobs)
{
  auto panel = Open();
  card_.failReads = true;
  panel->UpdateVolumeSliders();
  EXPECT_EQ(PaintedKnob(*panel, kSpeaker), 41);
  EXPECT_EQ(PaintedKnob(*panel, kMicrophone), 42);
}

// The real ALSA mixer: on a machine without a sound card the controls are unavailable and the
// sliders stay where they are.
TEST(PanelVolumeAlsa, WithoutASoundCardTheControlsAreUnavailable)
{
  ASSERT_EQ(SetMixerBackend(nullptr), nullptr) << "no test backend left behind";
  if (CurrentMixerBackend().CardCount() > 0)
    GTEST_SKIP() << "this machine has a sound card";
  panel_test::ProgramFolder folder;
  ManualClock clock;
  gui::Session session;
  MainPanelDialog panel(session, nullptr, OfflineServices(clock));
  EXPECT_FALSE(panel.SliderEnabled(kSpeaker));
  EXPECT_FALSE(panel.SliderEnabled(kMicrophone));
  EXPECT_EQ(PaintedKnob(panel, kSpeaker, true), 0);
  EXPECT_EQ(PaintedKnob(panel, kMicrophone, true), 0);
}

}  // namespace
