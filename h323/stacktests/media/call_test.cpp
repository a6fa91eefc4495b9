// Media in whole calls: two endpoints on loopback call each other through the stack's
// signalling and H.245, and a tone played into the caller's WAV-file microphone comes out of
// the called side's WAV-file speaker at the right frequency and level.
#include <gtest/gtest.h>

#include <h323/h323ep.h>

#include "audio_util.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace media_test;
using namespace std::chrono_literals;

class Phone : public H323EndPoint {
 public:
  Phone(const PString &recorder, const PString &player, H323Capability *audio, BOOL fastStart)
  {
    EXPECT_TRUE(SetSoundChannelRecordDevice(recorder));
    EXPECT_TRUE(SetSoundChannelPlayDevice(player));
    SetRtpIpPorts(0, 0);
    SetAudioJitterDelay(20, 60);
    DisableFastStart(!fastStart);
    SetCapability(0, 0, audio);
    AddAllUserInputCapabilities(0, 1);
  }
  ~Phone() { ClearAllCalls(H323Connection::EndedByLocalUser, TRUE); }

  void OnConnectionEstablished(H323Connection &, const PString &) override { ++established; }
  void OnConnectionCleared(H323Connection &, const PString &) override { ++cleared; }

  std::atomic<int> established{0}, cleared{0};
};

bool WaitFor(const std::function<bool()> &condition, std::chrono::seconds limit = 20s)
{
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Size of a file now (0 while it is not there).
uintmax_t FileSize(const std::string &path)
{
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

struct CallCase {
  const char *name;
  std::function<H323Capability *()> audio;
  BOOL fastStart;
};

class ToneInACall : public testing::TestWithParam<CallCase> {};

TEST_P(ToneInACall, ReachesTheCalledSide)
{
  const CallCase &c = GetParam();
  std::vector<int16_t> tone = Tone(1000, 8000, 8000);
  std::string microphone = TempPath("call_mic.wav"), speaker = TempPath("call_speaker.wav");
  ASSERT_TRUE(WriteWav(microphone, tone));
  {
    Phone callee("null", "wav:" + speaker, c.audio(), c.fastStart);
    Phone caller("wav:" + microphone, "null", c.audio(), c.fastStart);
    ASSERT_TRUE(callee.StartListener(new H323ListenerTCP(callee, PIPSocket::Address(127, 0, 0, 1), 0)));
    ASSERT_FALSE(callee.GetListenerAddresses().empty());

    PString token;
    ASSERT_NE(caller.MakeCall(callee.GetListenerAddresses()[0], token), nullptr);
    ASSERT_TRUE(WaitFor([&] { return caller.established > 0 && callee.established > 0; }))
        << "the call was not established";
    // The called side's speaker has played a second and a half of the call (16-bit samples at
    // 8 kHz after a 44-octet header; what sits in the file's buffer is not counted): the
    // one-second tone, which the microphone gives first, has been played out.
    EXPECT_TRUE(WaitFor([&] { return FileSize(speaker) >= 44 + 16000 * 3 / 2; }, 60s));
    caller.ClearCall(token);
    EXPECT_TRUE(WaitFor([&] { return caller.cleared > 0 && callee.cleared > 0; }));
  }
  std::vector<int16_t> heard = ReadWav(speaker);
  std::remove(microphone.c_str());
  std::remove(speaker.c_str());
  ExpectToneHeard(heard, tone, 1000, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToneInACall,
    testing::Values(
        CallCase{"G711ALawFastStart", [] { return new H323_G711Capability(H323_G711Capability::ALaw); }, TRUE},
        CallCase{"G711MuLawH245", [] { return new H323_G711Capability(H323_G711Capability::muLaw); }, FALSE},
        CallCase{"G726At16kFastStart", [] { return new H323_G726_Capability(H323_G726_Capability::e_16k); }, TRUE},
        CallCase{"G726At40kH245", [] { return new H323_G726_Capability(H323_G726_Capability::e_40k); }, FALSE}),
    [](const testing::TestParamInfo<CallCase> &info) { return info.param.name; });

}  // namespace
