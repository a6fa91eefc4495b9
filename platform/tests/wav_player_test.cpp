// The ring player against the sound channel's "wav:" device, whose output file shows exactly
// what was played: once or looped, at a gain, stopped by its owner alone.
#include "platform/wav_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "eventually.h"
#include "temp_folder.h"
#include "wav_test_files.h"

namespace {

using namespace std::chrono_literals;
using namespace wav_test;

using test_support::Eventually;

// A ramp of `frames` frames, different on each channel.
std::vector<int16_t> Ramp(std::size_t frames, unsigned channels)
{
  // Each sample is (i * 37) mod 20000, negated on every channel after the first, so it fits in
  // int16 and the channels differ; in stereo, frame 3 gives 111 and -111.
  std::vector<int16_t> samples;
  for (std::size_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < channels; ++c)
      samples.push_back(int16_t((i * 37 % 20000) * (c == 0 ? 1 : -1)));
  return samples;
}

// EXPECT rather than ASSERT: a file that cannot be loaded records a failure, and the caller goes
// on with an empty sound.
WavSound ReadBack(const std::string& path)
{
  WavSound sound;
  std::string error;
  EXPECT_TRUE(LoadWavFile(path, sound, &error)) << error;
  return sound;
}

// Each test gets a fresh TempFolder, removed with its files afterwards, to hold both the input and
// the wav: output.
class WavPlayerTest : public testing::Test {
 protected:
  std::string Input(const std::string& name, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data)
  {
    const std::string path = folder_ / name;
    EXPECT_TRUE(WriteFile(path, PcmFile(channels, rate, bits, data)));
    return path;
  }

  TempFolder folder_;
};

TEST_F(WavPlayerTest, PlaysOnceAtTheGainOfEachChannel)
{
  struct Case {
    const char* name;
    unsigned channels;
    uint32_t volume;
    // The stereo cases show how the gains are packed: the low 16 bits are the left gain and the
    // high 16 bits the right, so 0x40007FFF means left 0x7FFF and right 0x4000.
    int leftScale, rightScale;  // the gain as a fraction of 0xFFFF: numerator over 0xFFFF
  } cases[] = {
      {"mono, full", 1, WavPlayer::kFullVolume, 0xFFFF, 0xFFFF},
      {"mono, ring volume", 1, 0x27102710, 0x2710, 0x2710},
      {"stereo, left only", 2, 0x0000FFFF, 0xFFFF, 0},
      {"stereo, half and quarter", 2, 0x40007FFF, 0x7FFF, 0x4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> samples = Ramp(800, c.channels);  // 100 ms at 8 kHz
    const std::string input = Input("in.wav", uint16_t(c.channels), 8000, 16, Samples16(samples));
    const std::string output = folder_ / "out.wav";
    WavPlayer player;
    player.SetDevice("wav:" + output);
    player.SetVolume(c.volume);
    std::string error;
    ASSERT_TRUE(player.Play(input, false, &error)) << error;
    // Waiting for the sound to end and then calling Stop closes the device, so the output file is
    // complete before it is read back.
    ASSERT_TRUE(Eventually([&] { return !player.IsPlaying(); }));
    player.Stop();

    const WavSound heard = ReadBack(output);
    EXPECT_EQ(heard.channels, c.channels);
    EXPECT_EQ(heard.sampleRate, 8000u);
    ASSERT_EQ(heard.samples.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Frames are interleaved, so in stereo the even indexes are left; in mono i % 1 is 0 and the
      // left gain applies to all. Integer division truncates: 1000 at 0x7FFF gives 32767000 /
      // 65535 = 499.
      const int scale = i % c.channels == 0 ? c.leftScale : c.rightScale;
      ASSERT_EQ(heard.samples[i], int16_t(samples[i] * scale / 0xFFFF)) << "sample " << i;
    }
  }
}

TEST_F(WavPlayerTest, EightBitFilesPlayAsSixteenBits)
{
  const std::string input = Input("in8.wav", 2, 11025, 8, std::string("\x80\xFF\x00\x81", 4));
  const std::string output = folder_ / "out.wav";
  WavPlayer player;
  player.SetDevice("wav:" + output);
  ASSERT_TRUE(player.Play(input, false));
  ASSERT_TRUE(Eventually([&] { return !player.IsPlaying(); }));
  player.Stop();
  const WavSound heard = ReadBack(output);
  EXPECT_EQ(heard.channels, 2u);
  EXPECT_EQ(heard.sampleRate, 11025u);
  // The expected values are the plain widened samples, so without a SetVolume call the player
  // leaves the samples unscaled.
  EXPECT_EQ(heard.samples, (std::vector<int16_t>{0, 32512, -32768, 256}));
}

TEST_F(WavPlayerTest, LoopsUntilStoppedAndStopWaitsForTheThread)
{
  const std::vector<int16_t> samples = Ramp(400, 1);  // 50 ms
  const std::string input = Input("in.wav", 1, 8000, 16, Samples16(samples));
  const std::string output = folder_ / "out.wav";
  WavPlayer player;
  player.SetDevice("wav:" + output);
  ASSERT_TRUE(player.Play(input, true));
  // At least three rounds have reached the file.
  const std::uintmax_t threeRounds = 44 + 3 * samples.size() * 2;
  ASSERT_TRUE(Eventually([&] {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(output, error);
    return !error && size >= threeRounds;
  }));
  // Still playing after several rounds: a looped sound never ends on its own.
  EXPECT_TRUE(player.IsPlaying());
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());

  // Stop closed the device: the file is complete and holds the sound over and over.
  const WavSound heard = ReadBack(output);
  ASSERT_GE(heard.samples.size(), 3 * samples.size());
  // Comparing at i mod 400 means every round starts at the first sample with no gap between
  // rounds; the file may end partway through a round.
  for (std::size_t i = 0; i < heard.samples.size(); ++i)
    ASSERT_EQ(heard.samples[i], samples[i % samples.size()]) << "sample " << i;
}

TEST_F(WavPlayerTest, ASoundPlayedOnceIsPlayingFromPlayUntilStop)
{
  // Ten minutes: far longer than the checks take, so it cannot end by itself in between.
  const std::string input = Input("long.wav", 1, 8000, 16, Samples16(std::vector<int16_t>(8000 * 600)));
  WavPlayer player;
  player.SetDevice("null");
  ASSERT_TRUE(player.Play(input, false));
  // IsPlaying must be true straight after Play returns and false straight after Stop.
  EXPECT_TRUE(player.IsPlaying());
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
}

TEST_F(WavPlayerTest, ANewPlayReplacesTheSoundAndOtherPlayersGoOn)
{
  const std::string input = Input("in.wav", 1, 8000, 16, Samples16(Ramp(400, 1)));
  WavPlayer ring, preview;
  ring.SetDevice("null");
  preview.SetDevice("null");
  ASSERT_TRUE(ring.Play(input, true));
  ASSERT_TRUE(preview.Play(input, true));
  ASSERT_TRUE(preview.Play(input, true));  // replaces its own sound
  EXPECT_TRUE(preview.IsPlaying());
  preview.Stop();
  EXPECT_FALSE(preview.IsPlaying());
  EXPECT_TRUE(ring.IsPlaying()) << "stopping one player stopped another";
  // The gain changes while the sound plays.
  ring.SetVolume(0x10001000);
  EXPECT_EQ(ring.GetVolume(), 0x10001000u);
  ring.Stop();
  ring.Stop();  // twice is harmless
}

TEST_F(WavPlayerTest, FilesAndDevicesThatCannotPlayLeaveNothingPlaying)
{
  const std::string good = Input("in.wav", 1, 8000, 16, Samples16(Ramp(400, 1)));
  const std::string bad = folder_ / "bad.wav";
  ASSERT_TRUE(WriteFile(bad, "RIFF junk"));
  WavPlayer player;
  player.SetDevice("null");
  // A failed Play first stops what was playing: the good looped sound is gone even though the bad
  // file never started. A missing file and a device in a folder that does not exist fail the same
  // way.
  ASSERT_TRUE(player.Play(good, true));
  std::string error;
  EXPECT_FALSE(player.Play(bad, true, &error)) << "a bad file";
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(player.IsPlaying()) << "the failed play still stopped the sound before";
  EXPECT_FALSE(player.Play(folder_ / "missing.wav", false));
  player.SetDevice("wav:" + (folder_ / "no-such-folder/out.wav"));
  EXPECT_FALSE(player.Play(good, false, &error)) << "a device that cannot open";
  EXPECT_NE(error.find("cannot open sound device"), std::string::npos) << error;
  EXPECT_FALSE(player.IsPlaying());
}

TEST_F(WavPlayerTest, PlayAndStopFromTwoThreads)
{
  const std::string input = Input("in.wav", 1, 8000, 16, Samples16(Ramp(400, 1)));
  WavPlayer player;
  player.SetDevice("null");
  // Looped and one-time plays alternate, racing the main thread's Stop, SetVolume and IsPlaying.
  // Their results are ignored because which call wins varies from run to run; only the end state
  // is checked, after join and one last Stop.
  std::thread starter([&] {
    for (int i = 0; i < 20; ++i)
      player.Play(input, i % 2 == 0);
  });
  for (int i = 0; i < 20; ++i) {
    player.Stop();
    player.SetVolume(uint32_t(i) * 0x1000u);
    (void)player.IsPlaying();
  }
  starter.join();
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
}

TEST(WavPlayerDevice, OwnChoiceThenEnvironmentThenTheSoundChannelsDefault)
{
  // The device is chosen in this order: the SetDefaultDevice value if it is not empty, else
  // ORVANE_RING_PLAYER, else ORVANE_SOUND_PLAYER. A new player starts with that device, and
  // SetDevice overrides it for that player alone.
  WavPlayer::SetDefaultDevice("");
  setenv("ORVANE_SOUND_PLAYER", "null", 1);
  unsetenv("ORVANE_RING_PLAYER");
  EXPECT_EQ(WavPlayer::GetDefaultDevice(), "null");
  setenv("ORVANE_RING_PLAYER", "wav:/tmp/ring-out.wav", 1);
  EXPECT_EQ(WavPlayer::GetDefaultDevice(), "wav:/tmp/ring-out.wav");
  WavPlayer::SetDefaultDevice("null");
  EXPECT_EQ(WavPlayer::GetDefaultDevice(), "null");
  WavPlayer player;
  EXPECT_EQ(player.Device(), "null");
  player.SetDevice("wav:/tmp/x.wav");
  EXPECT_EQ(player.Device(), "wav:/tmp/x.wav");
  // The default device and these variables are process-wide, so they are reset for the tests that
  // follow.
  WavPlayer::SetDefaultDevice("");
  unsetenv("ORVANE_RING_PLAYER");
  unsetenv("ORVANE_SOUND_PLAYER");
}

}  // namespace
