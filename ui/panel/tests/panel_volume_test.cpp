// The sliders and the volume controls behind them, on a fake sound card: the knobs follow the
// mixer (not while the speakers are muted), a drag sets the level, a card that goes away leaves
// the sliders still; and the real ALSA mixer on a machine without a sound card.
#include "panel_test_support.h"

#include <mixer/volume_control.h>

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace panel;
using mixer_testing::CaptureElement;
using mixer_testing::FakeMixerBackend;
using mixer_testing::PlaybackElement;
using panel_test::ManualClock;
using panel_test::OfflineServices;
using panel_test::PumpUntil;

constexpr auto kSpeaker = MainPanelDialog::SPEAKER;
constexpr auto kMicrophone = MainPanelDialog::MICROPHONE;

class PanelVolume : public testing::Test {
protected:
    PanelVolume()
    {
        master = card.Add(PlaybackElement("Master", 0, 65535, 32767));
        card.Add(CaptureElement("Line", 0, 31, 10));
        mic = card.Add(CaptureElement("Mic", 0, 100, 50));
    }
    std::unique_ptr<MainPanelDialog> Open()
    {
        auto panel = std::make_unique<MainPanelDialog>(nullptr, OfflineServices(clock));
        panel->show();
        return panel;
    }
    long Level(int element, MixerDirection side) { return card.Element(element).side[int(side)].values[0]; }
    void Drag(MainPanelDialog& panel, const QRect& track, int fromOffset, int toOffset)
    {
        const int y = track.top() + 5;
        QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(track.left() + fromOffset, y));
        QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(track.left() + toOffset, y));
    }

    panel_test::ProgramFolder folder;
    FakeMixerBackend backend;
    mixer_testing::FakeMixerCard& card = *backend.card;
    mixer_testing::ScopedMixerBackend scope{backend};
    ManualClock clock;
    int master = -1;
    int mic = -1;
};

TEST_F(PanelVolume, KnobsStartAtTheMixersLevels)
{
    auto panel = Open();
    ASSERT_NE(panel->OutputVolume(), nullptr);
    ASSERT_NE(panel->InputVolume(), nullptr);
    EXPECT_TRUE(panel->OutputVolume()->IsAvailable());
    EXPECT_TRUE(panel->InputVolume()->IsAvailable());
    EXPECT_EQ(panel->KnobOffset(kSpeaker), 41) << "32767 of 65535: 41.99 truncated";
    EXPECT_EQ(panel->KnobOffset(kMicrophone), 42);
    EXPECT_FALSE(panel->OutputVolume()->IsMuted()) << "enabling the line turns it on";
}

TEST_F(PanelVolume, KnobsFollowChangesMadeOutsideTheProgram)
{
    auto panel = Open();
    card.ChangeVolume(master, MixerDirection::kPlayback, 65535);
    EXPECT_TRUE(PumpUntil([&] { return panel->KnobOffset(kSpeaker) == 84; }));
    card.ChangeVolume(mic, MixerDirection::kCapture, 0);
    EXPECT_TRUE(PumpUntil([&] { return panel->KnobOffset(kMicrophone) == 0; }));
}

TEST_F(PanelVolume, AMutedSpeakerLineKeepsItsKnob)
{
    auto panel = Open();
    card.ChangeSwitch(master, MixerDirection::kPlayback, false);
    card.ChangeVolume(master, MixerDirection::kPlayback, 0);
    QTest::qWait(100);
    EXPECT_EQ(panel->KnobOffset(kSpeaker), 41);
    // Unmuted, the knob follows the next change the line reports.
    card.ChangeSwitch(master, MixerDirection::kPlayback, true);
    card.ChangeVolume(master, MixerDirection::kPlayback, 16384);
    EXPECT_TRUE(PumpUntil([&] { return panel->KnobOffset(kSpeaker) == 21; }));
}

TEST_F(PanelVolume, ADragSetsTheLevelAtTheReleaseAndTheKnobShowsWhatTheMixerHolds)
{
    auto panel = Open();
    Drag(*panel, MainPanelDialog::outputTrack, 10, 42);
    EXPECT_EQ(Level(master, MixerDirection::kPlayback), 32767);
    // The mixer's 32767 puts the knob one pixel left of where it was dragged.
    EXPECT_TRUE(PumpUntil([&] { return panel->KnobOffset(kSpeaker) == 41; }));
    Drag(*panel, MainPanelDialog::outputTrack, 10, 300);
    EXPECT_EQ(Level(master, MixerDirection::kPlayback), 65535);
    Drag(*panel, MainPanelDialog::inputTrack, 50, -20);
    EXPECT_EQ(Level(mic, MixerDirection::kCapture), 0);
    EXPECT_TRUE(PumpUntil([&] { return panel->KnobOffset(kMicrophone) == 0; }));
}

TEST_F(PanelVolume, ACardThatGoesAwayLeavesTheSlidersStill)
{
    auto panel = Open();
    card.Remove();
    EXPECT_TRUE(PumpUntil([&] { return !panel->OutputVolume()->IsAvailable(); }));
    const int writes = card.volumeWrites;
    Drag(*panel, MainPanelDialog::outputTrack, 10, 70);
    EXPECT_EQ(panel->KnobOffset(kSpeaker), 70) << "only the stored offset changes";
    EXPECT_EQ(card.volumeWrites, writes);
    panel->UpdateVolumeSliders(true);
    EXPECT_EQ(panel->KnobOffset(kSpeaker), 70);
}

TEST_F(PanelVolume, WithoutAMicrophoneThereIsNoInputControl)
{
    FakeMixerBackend headphones;
    headphones.card->Add(PlaybackElement("Master", 0, 100, 100));
    mixer_testing::ScopedMixerBackend other(headphones);
    auto panel = Open();
    EXPECT_EQ(panel->InputVolume(), nullptr);
    EXPECT_EQ(panel->KnobOffset(kSpeaker), 84);
    Drag(*panel, MainPanelDialog::inputTrack, 10, 20);
    EXPECT_EQ(panel->KnobOffset(kMicrophone), 20);
}

TEST_F(PanelVolume, AFailedReadLeavesTheKnobs)
{
    auto panel = Open();
    card.failReads = true;
    panel->UpdateVolumeSliders(true);
    EXPECT_EQ(panel->KnobOffset(kSpeaker), 41);
    EXPECT_EQ(panel->KnobOffset(kMicrophone), 42);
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
    MainPanelDialog panel(nullptr, OfflineServices(clock));
    ASSERT_NE(panel.OutputVolume(), nullptr);
    EXPECT_FALSE(panel.OutputVolume()->IsAvailable());
    EXPECT_EQ(panel.InputVolume(), nullptr);
    EXPECT_EQ(panel.KnobOffset(kSpeaker), 0);
    EXPECT_EQ(panel.KnobOffset(kMicrophone), 0);
}

}  // namespace
