// The sound channel's own devices ("null", "wav:") and the default-device rules. The machine
// may have no sound hardware, so ALSA is only checked for failing cleanly.
#include <ptlib/pthread.h>
#include <ptlib/sound.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "blocked_thread.h"
#include "eventually.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change to the wall clock can neither shorten nor lengthen a measured
// wait.
double SecondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process id keeps files apart between test processes that run at once. For example, pid 4242
// and "mic.wav" give ".../sound-test-4242-mic.wav".
std::string TempPath(const char *name)
{
  return std::string(ORVANE_BINARY_DIR) + "/sound-test-" + std::to_string(getpid()) + "-" + name;
}

// Appends the low `bytes` bytes of value, least significant first. For example, 8000 (0x1F40) with
// 4 bytes appends 40 1F 00 00.
void PutLe(std::string &out, uint32_t value, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    out += char((value >> (8 * i)) & 0xFF);
}

// Writes a WAV file of 16-bit samples, with an extra chunk before the data as many tools write.
void WriteWav(const std::string &path, const std::vector<int16_t> &samples, uint32_t rate = 8000, uint16_t channels = 1)
{
  std::string data(reinterpret_cast<const char *>(samples.data()), samples.size() * 2);
  // The LIST chunk is a 4-byte id, a size of 5, five payload bytes and one pad byte, 14 bytes in
  // all. A reader must skip the pad, which the size does not count, to find the data chunk.
  std::string list = "LIST";
  PutLe(list, 5, 4);
  list += "INFOx";
  list += '\0';  // pad to an even size
  std::string wav = "RIFF";
  // Counts every byte after this field: "WAVE" (4), the fmt chunk (8 + 16), the LIST chunk (14),
  // the data header (8) and the samples. For 8000 samples this is 4 + 24 + 14 + 8 + 16000 = 16050.
  PutLe(wav, uint32_t(4 + 24 + list.size() + 8 + data.size()), 4);
  wav += "WAVEfmt ";
  PutLe(wav, 16, 4);
  PutLe(wav, 1, 2);
  PutLe(wav, channels, 2);
  PutLe(wav, rate, 4);
  // Byte rate and block align follow from the 2-byte samples. Mono 8 kHz gives 8000 * 1 * 2 =
  // 16000 bytes per second and a block align of 2.
  PutLe(wav, rate * channels * 2, 4);
  PutLe(wav, channels * 2, 2);
  PutLe(wav, 16, 2);
  wav += list;
  wav += "data";
  PutLe(wav, uint32_t(data.size()), 4);
  wav += data;
  // The temporary stream closes the file at the end of this statement, so the file is complete
  // once WriteWav returns.
  std::ofstream(path, std::ios::binary) << wav;
}

std::string ReadFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  // The braces give the default end-of-stream iterator. A file that cannot be opened yields an
  // empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The uint8_t casts stop bytes above 0x7F from sign-extending where char is signed. The caller
// must keep at + 3 inside s.
uint32_t Le32At(const std::string &s, size_t at)
{
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// Collects the command's standard output in 255-character pieces, so a long line is still joined
// whole. If popen fails, the result is empty.
std::string RunCommand(const std::string &command)
{
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return output;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), pipe) != nullptr)
    output += buf;
  pclose(pipe);
  return output;
}

// Neighbouring samples differ by 37 until the value wraps. Because of this, a lost, repeated or
// reordered block fails the comparison.
std::vector<int16_t> Ramp(size_t count)
{
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i)
    samples[i] = int16_t((i * 37) % 30000 - 15000);
  return samples;
}

// Every path made through NewFile is removed in TearDown, even when an assertion ends the test
// early. Removing a file that was never written just fails quietly.
class SoundTest : public testing::Test {
 protected:
  void TearDown() override
  {
    for (const std::string &path : files)
      std::remove(path.c_str());
  }
  std::string NewFile(const char *name)
  {
    files.push_back(TempPath(name));
    return files.back();
  }
  std::vector<std::string> files;
};

// Reads block by block from a WAV file and checks both the samples and the pacing against a steady
// clock.
TEST_F(SoundTest, WavRecorderGivesTheFileInRealTimeThenSilence)
{
  std::string path = NewFile("mic.wav");
  std::vector<int16_t> samples = Ramp(8000);  // 1 s at 8 kHz
  WriteWav(path, samples);

  PSoundChannel mic;
  // Opens at the file's own format: mono, 8000 Hz, 16-bit.
  ASSERT_TRUE(mic.Open("wav:" + path, PSoundChannel::Recorder, 1, 8000, 16)) << mic.GetErrorText();
  EXPECT_EQ(mic.GetName(), "wav:" + path);
  EXPECT_EQ(mic.GetDirection(), PSoundChannel::Recorder);

  std::vector<int16_t> got;
  // 160 samples at 8 kHz last 20 ms, so 50 reads cover the 8000-sample file exactly.
  int16_t block[160];  // 20 ms
  auto start = Clock::now();
  double atHalf = 0;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(mic.Read(block, sizeof(block)));
    ASSERT_EQ(mic.GetLastReadCount(), PINDEX(sizeof(block)));
    got.insert(got.end(), block, block + 160);
    // If the first block comes at once, block i is due at i * 20 ms. That puts the 25th block at
    // 0.48 s and the 50th at 0.98 s, the two bounds checked below.
    if (i == 24)
      atHalf = SecondsSince(start);
  }
  double elapsed = SecondsSince(start);
  EXPECT_EQ(got, samples);
  // Paced against the clock: half-way after half a second, all of it after one.
  EXPECT_GE(atHalf, 0.48);
  EXPECT_GE(elapsed, 0.98);

  // After the end of the file: silence, still paced.
  ASSERT_TRUE(mic.Read(block, sizeof(block)));
  for (int16_t s : block)
    EXPECT_EQ(s, 0);
  // The 51st block is due at 50 * 20 ms = 1.0 s.
  EXPECT_GE(SecondsSince(start), 1.0);
}

TEST_F(SoundTest, WavPlayerWritesAFileThatToolsRead)
{
  std::string path = NewFile("speaker.wav");
  std::vector<int16_t> samples = Ramp(2400);  // 0.3 s
  {
    PSoundChannel speaker;
    ASSERT_TRUE(speaker.Open("wav:" + path, PSoundChannel::Player)) << speaker.GetErrorText();
    auto start = Clock::now();
    // Each write is 240 samples, 480 bytes, 30 ms. Ten writes make the 0.3 s of sound that the
    // elapsed-time check expects.
    for (size_t i = 0; i < samples.size(); i += 240) {
      ASSERT_TRUE(speaker.Write(&samples[i], 480));
      EXPECT_EQ(speaker.GetLastWriteCount(), 480);
    }
    EXPECT_GE(SecondsSince(start), 0.29);
    // Closed before the file is read, because the checks below need the header complete.
    ASSERT_TRUE(speaker.Close());
  }

  std::string file = ReadFile(path);
  // 44 bytes is the 12-byte RIFF header, the 24-byte fmt chunk and the 8-byte data header. For
  // 2400 samples the file is 44 + 4800 = 4844 bytes.
  ASSERT_EQ(file.size(), 44 + samples.size() * 2);
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32At(file, 4), file.size() - 8);
  EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
  // Offset 24 is the sample-rate field: 12 bytes of RIFF header, 8 of chunk header, then 2 for the
  // format tag and 2 for the channel count.
  EXPECT_EQ(Le32At(file, 24), 8000u);
  EXPECT_EQ(file.substr(36, 4), "data");
  EXPECT_EQ(Le32At(file, 40), samples.size() * 2);
  EXPECT_EQ(std::memcmp(file.data() + 44, samples.data(), samples.size() * 2), 0);

  // The recorder reads back what the player wrote.
  PSoundChannel mic("wav:" + path, PSoundChannel::Recorder);
  ASSERT_TRUE(mic.IsOpen());
  std::vector<int16_t> back(samples.size());
  ASSERT_TRUE(mic.Read(back.data(), PINDEX(back.size() * 2)));
  EXPECT_EQ(back, samples);

  // sox reads the header as a complete 8 kHz mono 16-bit file of 2400 samples.
  auto soxInfo = [&](const char *option) {
    // Standard error is merged into the output, so a missing or failing sox yields a message that
    // fails the comparison.
    return RunCommand(std::string("sox --i ") + option + " '" + path + "' 2>&1");
  };
  EXPECT_EQ(soxInfo("-r"), "8000\n");
  EXPECT_EQ(soxInfo("-c"), "1\n");
  EXPECT_EQ(soxInfo("-b"), "16\n");
  EXPECT_EQ(soxInfo("-s"), "2400\n");
  EXPECT_EQ(soxInfo("-e"), "Signed Integer PCM\n");
}

TEST_F(SoundTest, WavRecorderRefusesOtherFormatsAndMissingFiles)
{
  std::string wide = NewFile("wide.wav");
  WriteWav(wide, Ramp(100), 16000);
  PSoundChannel mic;
  // A rate that differs from the file's is refused with BadParameter, not resampled.
  EXPECT_FALSE(mic.Open("wav:" + wide, PSoundChannel::Recorder, 1, 8000));
  EXPECT_EQ(mic.GetErrorCode(), PChannel::BadParameter);
  // The same channel opens after a failed open once the rate matches.
  EXPECT_TRUE(mic.Open("wav:" + wide, PSoundChannel::Recorder, 1, 16000)) << mic.GetErrorText();

  std::string notWav = NewFile("text.wav");
  std::ofstream(notWav) << "not a sound file at all";
  // A file that exists but has no WAV header gives BadParameter, which keeps it apart from the
  // NotFound of a missing file.
  EXPECT_FALSE(mic.Open("wav:" + notWav, PSoundChannel::Recorder));
  EXPECT_EQ(mic.GetErrorCode(), PChannel::BadParameter);

  // This name never goes through NewFile, so the file is never created.
  EXPECT_FALSE(mic.Open("wav:" + TempPath("missing.wav"), PSoundChannel::Recorder));
  EXPECT_EQ(mic.GetErrorCode(), PChannel::NotFound);
  EXPECT_FALSE(mic.IsOpen());
  EXPECT_FALSE(mic.Open("wav:", PSoundChannel::Recorder));
  EXPECT_FALSE(mic.Open("null", PSoundChannel::Recorder, 1, 8000, 8));  // 16-bit only
}

TEST_F(SoundTest, NullDeviceRecordsSilenceAndSwallowsPlayInRealTime)
{
  PSoundChannel mic("null", PSoundChannel::Recorder);
  ASSERT_TRUE(mic.IsOpen());
  // The block is pre-filled with 123, so zeros afterwards show the device overwrote every sample.
  // 800 samples are 1600 bytes, or 100 ms.
  std::vector<int16_t> block(800, 123);  // 100 ms
  auto start = Clock::now();
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(mic.Read(block.data(), 1600));
  EXPECT_GE(SecondsSince(start), 0.39);
  for (int16_t s : block)
    ASSERT_EQ(s, 0);

  PSoundChannel speaker("null", PSoundChannel::Player);
  ASSERT_TRUE(speaker.IsOpen());
  start = Clock::now();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(speaker.Write(block.data(), 1600));
  EXPECT_GE(SecondsSince(start), 0.29);

  // A caller that stalls far beyond the buffering is not given a burst to catch up with.
  PThread::Sleep(1000);
  start = Clock::now();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(speaker.Write(block.data(), 1600));
  EXPECT_GE(SecondsSince(start), 0.29);

  // Each direction only does its own transfer.
  EXPECT_FALSE(speaker.Read(block.data(), 1600));
  EXPECT_EQ(speaker.GetErrorCode(PChannel::LastReadError), PChannel::BadParameter);

  unsigned volume = 0;
  EXPECT_TRUE(speaker.SetVolume(40));
  EXPECT_TRUE(speaker.GetVolume(volume));
  EXPECT_EQ(volume, 40u);
}

TEST_F(SoundTest, CloseEndsAPacedReadAtOnce)
{
  PSoundChannel mic("null", PSoundChannel::Recorder);
  std::atomic<int> result{-1};
  std::atomic<pid_t> readerId{0};
  std::thread reader([&] {
    readerId = test_support::CurrentThreadId();
    // Ten minutes of sound: a read that Close did not end would succeed, much later.
    std::vector<char> tenMinutes(8000 * 2 * 600);
    result = mic.Read(tenMinutes.data(), PINDEX(tenMinutes.size()));
  });
  // Closed only once the reader sleeps in its paced wait.
  ASSERT_TRUE(test_support::Eventually([&] { return readerId != 0; }));
  EXPECT_TRUE(test_support::EventuallyBlockedIn(readerId, test_support::kFutexWait));
  EXPECT_TRUE(mic.Close());
  // If Close did not wake the reader, this join would wait out the full ten minutes.
  reader.join();
  EXPECT_EQ(result, FALSE);
  EXPECT_FALSE(mic.IsOpen());
}

TEST(SoundDevices, DefaultDeviceRules)
{
  // With the variable cleared, the fallback depends only on which devices can be opened.
  unsetenv("ORVANE_SOUND_RECORDER");
  PString fallback = PSoundChannel::GetDefaultDevice(PSoundChannel::Recorder);
  PStringList names = PSoundChannel::GetDeviceNames(PSoundChannel::Recorder);
  EXPECT_NE(names.GetStringsIndex("null"), P_MAX_INDEX);
  if (names.GetStringsIndex("default") == P_MAX_INDEX)
    EXPECT_EQ(fallback, "null");  // ALSA cannot open its default device here
  else
    EXPECT_EQ(fallback, "default");

  // Priority runs from the value set by SetDefaultDevice, then the environment variable, then the
  // fallback. An empty string clears the set value. The test restores both the variable and the
  // set value before it ends.
  setenv("ORVANE_SOUND_RECORDER", "wav:/tmp/from-env.wav", 1);
  EXPECT_EQ(PSoundChannel::GetDefaultDevice(PSoundChannel::Recorder), "wav:/tmp/from-env.wav");
  PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "null");
  EXPECT_EQ(PSoundChannel::GetDefaultDevice(PSoundChannel::Recorder), "null");
  PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "");
  EXPECT_EQ(PSoundChannel::GetDefaultDevice(PSoundChannel::Recorder), "wav:/tmp/from-env.wav");
  unsetenv("ORVANE_SOUND_RECORDER");
  EXPECT_EQ(PSoundChannel::GetDefaultDevice(PSoundChannel::Recorder), fallback);
}

TEST(SoundDevices, MissingAlsaDeviceFailsCleanly)
{
  PSoundChannel channel;
  EXPECT_FALSE(channel.Open("plughw:CARD=NoSuchCard,DEV=0", PSoundChannel::Player));
  EXPECT_NE(channel.GetErrorCode(), PChannel::NoError);
  EXPECT_FALSE(channel.IsOpen());
  char buf[4];
  // The failed open leaves the channel closed, so a later Write reports NotOpen.
  EXPECT_FALSE(channel.Write(buf, 4));
  EXPECT_EQ(channel.GetErrorCode(PChannel::LastWriteError), PChannel::NotOpen);

  // When "default" is not listed, opening it must fail too.
  if (PSoundChannel::GetDeviceNames(PSoundChannel::Player).GetStringsIndex("default") == P_MAX_INDEX) {
    EXPECT_FALSE(channel.Open("default", PSoundChannel::Player));
    EXPECT_FALSE(channel.IsOpen());
  }
}

}  // namespace
