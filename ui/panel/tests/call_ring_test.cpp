// The ring of calls through the player the test gives it: it loops at the gain it is started
// with, and hanging up gives back the gain the player had before the first change, however many
// rings came between.
#include "panel_test_basics.h"

#include "panel/call_ring.h"

#include <gtest/gtest.h>
#include <test_audio.h>

#include <memory>

namespace {

using namespace panel;

class CallRingTest : public testing::Test {
 protected:
  void SetUp() override
  {
    WavPlayer::SetDefaultDevice("null");
    ASSERT_TRUE(test_audio::WriteWav(folder_ / "ring.wav", test_audio::Tone(700, 8000, 800)));
    ring_.SetFile(folder_ / "ring.wav");
  }
  void TearDown() override { WavPlayer::SetDefaultDevice(""); }

  panel_test::ProgramFolder folder_;
  std::shared_ptr<WavPlayer> player_ = std::make_shared<WavPlayer>();
  CallRing ring_{player_};
};

TEST_F(CallRingTest, PlaysInALoopAtItsGain)
{
  ring_.Start(kRingVolume);
  EXPECT_TRUE(player_->IsPlaying());
  EXPECT_EQ(player_->GetVolume(), kRingVolume);
  ring_.Stop();
  EXPECT_FALSE(player_->IsPlaying());
}

TEST_F(CallRingTest, RestoresTheGainFoundBeforeTheFirstChange)
{
  player_->SetVolume(0x10001000);  // the player's gain before the panel rang
  ring_.Start(kRingVolume);
  ring_.SetGain(kCallVolume);
  ring_.Start(kRingVolume);
  ring_.Stop();
  ring_.RestoreGain();
  EXPECT_EQ(player_->GetVolume(), 0x10001000u);
}

TEST_F(CallRingTest, AFileThatCannotPlayRingsNot)
{
  ring_.SetFile(folder_ / "missing.wav");
  ring_.Start(kRingVolume);
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(player_->GetVolume(), kRingVolume);
}

TEST_F(CallRingTest, StopsWhenItGoes)
{
  {
    CallRing ring(player_);
    ring.SetFile(folder_ / "ring.wav");
    ring.Start(kRingVolume);
    EXPECT_TRUE(player_->IsPlaying());
  }
  EXPECT_FALSE(player_->IsPlaying());
}

}  // namespace
