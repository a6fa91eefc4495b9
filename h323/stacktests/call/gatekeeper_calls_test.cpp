// Calls by number through the stand-in gatekeeper, in every combination of fast start,
// H.245 tunnelling and H.245 in the SETUP, for every audio codec of the stack: a tone played
// into each side's WAV-file microphone reaches the other side's WAV-file speaker at its
// frequency and level. Also the numbers the gatekeeper does not know.
#include "call_support.h"
#include "eventually.h"
#include "gatekeeper_standin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <tuple>

namespace {

using namespace call_test;
typedef H323Connection C;

const double TonePeak = 8000;  // an RMS of about 5657
const double CallerTone = 1000;
const double CalleeTone = 600;

class Gatekeeper {
 public:
  Gatekeeper()
  {
    standin::GatekeeperOptions options;
    options.port = 0;
    server = std::make_unique<standin::StandinGatekeeper>(options);
    std::string error;
    started = server->Start(&error);
    EXPECT_TRUE(started) << error;
  }
  PString Address() const { return PString(server->Address()); }
  standin::StandinGatekeeper& Server() { return *server; }

 private:
  std::unique_ptr<standin::StandinGatekeeper> server;
  BOOL started = FALSE;
};

// The tone in the received audio: its level and how much of the signal it is.
struct Heard {
  double seconds = 0;   // of loud audio
  double toneRms = 0;   // of the expected frequency
  double otherRms = 0;  // of the other side's frequency (echo or crossed channels)
  double totalRms = 0;
};

Heard Listen(const std::string& path, double frequency, double other)
{
  Heard heard;
  std::vector<int16_t> samples = ReadWav(path);
  auto stretch = LoudStretch(samples, 1000);
  // The edges hold the channel starting and stopping.
  if (stretch.second < 1600)
    return heard;
  size_t first = stretch.first + 400, count = stretch.second - 800;
  heard.seconds = double(stretch.second) / 8000;
  heard.toneRms = ToneRms(samples, first, count, frequency);
  heard.otherRms = ToneRms(samples, first, count, other);
  heard.totalRms = Rms(samples, first, count);
  return heard;
}

typedef std::tuple<bool, bool, bool, std::string> Combination;

class GatekeeperCallTest : public ::testing::TestWithParam<Combination> {};

TEST_P(GatekeeperCallTest, ToneArrivesBothWays)
{
  auto [fastStart, tunnelling, h245InSetup, codec] = GetParam();
  std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(WriteWav(folder + "/caller-mic.wav", Tone(CallerTone, TonePeak, 8000 * 3)));
  ASSERT_TRUE(WriteWav(folder + "/callee-mic.wav", Tone(CalleeTone, TonePeak, 8000 * 3)));

  Gatekeeper gatekeeper;
  {
    EndpointOptions options;
    options.fastStart = fastStart;
    options.tunnelling = tunnelling;
    options.h245InSetup = h245InSetup;
    options.audio = {PString(codec)};

    options.alias = "8001";
    options.recordDevice = "wav:" + folder + "/caller-mic.wav";
    options.playDevice = "wav:" + folder + "/caller-speaker.wav";
    TestEndPoint caller(options);
    options.alias = "8002";
    options.recordDevice = "wav:" + folder + "/callee-mic.wav";
    options.playDevice = "wav:" + folder + "/callee-speaker.wav";
    TestEndPoint callee(options);

    ASSERT_TRUE(caller.Listen());
    ASSERT_TRUE(callee.Listen());
    ASSERT_TRUE(caller.Register(gatekeeper.Address()));
    ASSERT_TRUE(callee.Register(gatekeeper.Address()));

    PString callerToken;
    ASSERT_NE(caller.MakeCall("8002", callerToken), nullptr);
    PString calleeToken = callee.WaitIncoming();
    ASSERT_FALSE(calleeToken.IsEmpty());
    ASSERT_TRUE(caller.WaitEstablished(callerToken));
    ASSERT_TRUE(callee.WaitEstablished(calleeToken));
    CallRecord record = caller.GetRecord(callerToken);
    EXPECT_EQ(record.fastStart, fastStart);
    EXPECT_EQ(record.tunnelling, tunnelling);
    EXPECT_EQ(record.establishedName.Left(6), "8002 [");

    // Without fast start the channels open after the call is established, later the more
    // the machine is loaded: the tone is counted from the moment all four are open.
    ASSERT_TRUE(test_support::Eventually([&] {
      return !caller.ChannelFormat(callerToken, TRUE).IsEmpty() &&
             !caller.ChannelFormat(callerToken, FALSE).IsEmpty() &&
             !callee.ChannelFormat(calleeToken, TRUE).IsEmpty() && !callee.ChannelFormat(calleeToken, FALSE).IsEmpty();
    }));
    // Each side has taken in a second and a half of the other's audio (20 ms packets).
    EXPECT_TRUE(test_support::Eventually([&] {
      return SessionStatistics(caller, callerToken).packetsReceived >= 75 &&
             SessionStatistics(callee, calleeToken).packetsReceived >= 75;
    }));
    EXPECT_TRUE(caller.ClearCallSynchronous(callerToken));
    ASSERT_TRUE(callee.WaitCleared(calleeToken));
    EXPECT_EQ(callee.GetRecord(calleeToken).reason, C::EndedByRemoteUser);
    // Both ends were admitted, and both disengage once their call is over (after reporting it
    // cleared: the gatekeeper's answer holds up no call's end).
    EXPECT_EQ(gatekeeper.Server().GetCounters().admissions, 2u);
    EXPECT_TRUE(test_support::Eventually([&] { return gatekeeper.Server().GetCounters().disengages == 2; }))
        << gatekeeper.Server().GetCounters().disengages;
  }
  // The endpoints are gone: the speaker files are complete.
  for (const auto& [path, frequency, other] :
       {std::tuple<std::string, double, double>{folder + "/callee-speaker.wav", CallerTone, CalleeTone},
        std::tuple<std::string, double, double>{folder + "/caller-speaker.wav", CalleeTone, CallerTone}}) {
    SCOPED_TRACE(path);
    Heard heard = Listen(path, frequency, other);
    EXPECT_GE(heard.seconds, 0.8);
    // Level within 2 dB of what was played, the tone most of the signal, nothing of the other.
    double expected = TonePeak / std::sqrt(2.0);
    EXPECT_NEAR(20 * std::log10(heard.toneRms / expected), 0, 2.0);
    EXPECT_GT(heard.toneRms / heard.totalRms, 0.85);
    EXPECT_LT(heard.otherRms, expected * 0.05);
  }
  std::filesystem::remove_all(folder);
}

std::string CombinationName(const ::testing::TestParamInfo<Combination>& info)
{
  std::string codec = std::get<3>(info.param);
  std::string name;
  for (char c : codec.substr(0, codec.find('{')))
    if (std::isalnum(static_cast<unsigned char>(c)))
      name.push_back(c);
  return std::string(std::get<0>(info.param) ? "FastStart" : "NoFastStart") +
         (std::get<1>(info.param) ? "_Tunnel" : "_NoTunnel") +
         (std::get<2>(info.param) ? "_H245InSetup" : "_NoH245InSetup") + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, GatekeeperCallTest,
    ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool(),
                       ::testing::Values(std::string("G.711-ALaw-64k{sw}"), std::string("G.711-uLaw-64k{sw}"),
                                         std::string("G.726-16k{sw}"), std::string("G.726-24k{sw}"),
                                         std::string("G.726-32k{sw}"), std::string("G.726-40k{sw}"))),
    CombinationName);

TEST(GatekeeperCall, UnknownNumber)
{
  Gatekeeper gatekeeper;
  EndpointOptions options;
  TestEndPoint caller(options);
  ASSERT_TRUE(caller.Listen());
  ASSERT_TRUE(caller.Register(gatekeeper.Address()));

  PString token;
  ASSERT_NE(caller.MakeCall("8999", token), nullptr);
  ASSERT_TRUE(caller.WaitCleared(token));
  EXPECT_EQ(caller.GetRecord(token).reason, C::EndedByNoUser);
  EXPECT_EQ(caller.GetRecord(token).established, 0u);
  EXPECT_TRUE(caller.AllClearedOnce());
}

}  // namespace
