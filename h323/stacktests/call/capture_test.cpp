// A whole call captured on the loopback interface - registration, admission, signalling with
// fast start and tunnelled H.245, RTP both ways, user input, clearing, disengage - decodes in
// tshark without a malformed packet or an expert error. Needs dumpcap and the right to capture
// on lo (root); skipped with a message otherwise.
#include "call_support.h"
#include "eventually.h"
#include "gatekeeper_standin.h"
#include "tshark_util.h"

#include <gtest/gtest.h>

#include <platform/process.h>
#include <ptlib/sockets.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sys/stat.h>

namespace {

using namespace call_test;

// Whether the file holds the text (the capture file keeps packets' bytes as they were).
bool FileHolds(const std::string& path, const std::string& text)
{
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return bytes.find(text) != std::string::npos;
}

// Sends a datagram that the capture filter takes, to a port in its range, until the capture
// file holds it: dumpcap has then read and written everything it saw before it. The payload
// is plain text, not taken for RTP.
bool CaptureCaughtUp(const std::string& capture, WORD port)
{
  static int probes = 0;
  const std::string tag = "orvane capture probe " + std::to_string(++probes);
  PUDPSocket probe;
  if (!probe.Listen(PIPSocket::Address("127.0.0.1"), 0, 0))
    return false;
  return test_support::Eventually(
      [&] {
        probe.WriteTo(tag.data(), PINDEX(tag.size()), PIPSocket::Address("127.0.0.1"), port);
        return FileHolds(capture, tag);
      },
      test_support::kPatience, std::chrono::milliseconds(50));
}

size_t Count(const std::string& text, const std::string& what)
{
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

struct CaptureCase {
  BOOL tunnelling;
  const char* name;
};

void PrintTo(const CaptureCase& c, std::ostream* out)
{
  *out << c.name;
}

class CaptureTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTest, WholeCallDecodesCleanly)
{
  if (std::system("command -v dumpcap > /dev/null 2>&1 && command -v tshark > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "dumpcap or tshark is not installed; the capture check is skipped";
  std::string probe = CommandOutput("dumpcap -D 2>&1");
  if (probe.find("lo") == std::string::npos)
    GTEST_SKIP() << "capturing on lo is not permitted here: " << probe;

  std::string folder = TempFolder();
  std::string capture = folder + "/call.pcapng";

  standin::GatekeeperOptions gkOptions;
  gkOptions.port = 0;
  standin::StandinGatekeeper gatekeeper(gkOptions);
  ASSERT_TRUE(gatekeeper.Start());

  // RTP and H.245 on ports of this test only, so that the capture filter holds them.
  std::random_device seed;
  WORD rtpBase = WORD(40000 + (seed() % 200) * 100);
  EndpointOptions options;
  options.tunnelling = GetParam().tunnelling;
  options.alias = "8001";
  TestEndPoint caller(options);
  options.alias = "8002";
  TestEndPoint callee(options);
  caller.SetRtpIpPorts(rtpBase, WORD(rtpBase + 49));
  callee.SetRtpIpPorts(WORD(rtpBase + 50), WORD(rtpBase + 99));
  ASSERT_TRUE(caller.Listen());
  ASSERT_TRUE(callee.Listen());

  PIPSocket::Address ip;
  WORD callerPort, calleePort;
  ASSERT_TRUE(H323TransportAddress(caller.GetAddress()).GetIpAndPort(ip, callerPort));
  ASSERT_TRUE(H323TransportAddress(callee.GetAddress()).GetIpAndPort(ip, calleePort));
  // The separate H.245 connection runs between a port the callee picks and one the caller's
  // system picks: all TCP between the two ends of this test's signalling is taken.
  std::string filter = "udp port " + std::to_string(gatekeeper.Port()) + " or tcp port " + std::to_string(callerPort) +
                       " or tcp port " + std::to_string(calleePort) + " or udp portrange " + std::to_string(rtpBase) +
                       "-" + std::to_string(rtpBase + 99);
  if (!GetParam().tunnelling)
    filter = "(" + filter + ") or (tcp and host 127.0.0.1 and not port 22)";

  std::string error;
  auto dumpcap =
      ChildProcess::Start({"/usr/bin/env", "dumpcap", "-q", "-i", "lo", "-f", filter, "-w", capture}, folder, &error);
  ASSERT_NE(dumpcap, nullptr) << error;
  // Capturing once the file has its header.
  test_support::Eventually([&] {
    struct stat info {};
    return (stat(capture.c_str(), &info) == 0 && info.st_size > 0) || !dumpcap->IsRunning();
  });
  if (!dumpcap->IsRunning())
    GTEST_SKIP() << "dumpcap could not capture on lo (exit code " << dumpcap->ExitCode() << ")";
  const WORD probePort = WORD(rtpBase + 99);  // in the filter's range, used by neither end
  ASSERT_TRUE(CaptureCaughtUp(capture, probePort)) << "dumpcap writes nothing of what it captures";

  ASSERT_TRUE(caller.Register(gatekeeper.Address().c_str()));
  ASSERT_TRUE(callee.Register(gatekeeper.Address().c_str()));
  PString callerToken;
  ASSERT_NE(caller.MakeCall("8002", callerToken), nullptr);
  PString calleeToken = callee.WaitIncoming();
  ASSERT_TRUE(caller.WaitEstablished(callerToken));
  ASSERT_TRUE(callee.WaitEstablished(calleeToken));
  ASSERT_TRUE(caller.SendText(callerToken, "\xc4\xe3\xba\xc3"));
  ASSERT_TRUE(callee.WaitUserInput(1));
  // RTP both ways (20 ms packets) before the call ends.
  ASSERT_TRUE(test_support::Eventually([&] {
    return SessionStatistics(caller, callerToken).packetsReceived >= 15 &&
           SessionStatistics(callee, calleeToken).packetsReceived >= 15;
  }));
  caller.ClearCallSynchronous(callerToken);
  ASSERT_TRUE(callee.WaitCleared(calleeToken));
  caller.RemoveGatekeeper(-1);
  callee.RemoveGatekeeper(-1);
  // Everything up to the unregistrations is in the file before dumpcap is stopped.
  ASSERT_TRUE(CaptureCaughtUp(capture, probePort));

  dumpcap->Terminate();
  ASSERT_TRUE(dumpcap->Wait(10000));

  // RAS on the gatekeeper's port; TPKT with Q.931 is found by tshark's heuristics, and the
  // separate H.245 connection and RTP by what the signalling says.
  std::string decodeAs = " -d udp.port==" + std::to_string(gatekeeper.Port()) + ",h225";
  std::string text = CommandOutput("tshark -n -r '" + capture + "' -V" + decodeAs +
                                   " -o tcp.analyze_sequence_numbers:FALSE -o rtp.heuristic_rtp:TRUE 2>&1");
  SCOPED_TRACE(text.substr(0, 4000));
  EXPECT_EQ(Count(text, "Malformed"), 0u);
  EXPECT_EQ(Count(text, "Severity level: Error"), 0u);

  // Everything of the call is there and understood.
  std::string summary = CommandOutput("tshark -n -r '" + capture + "'" + decodeAs + " -o rtp.heuristic_rtp:TRUE 2>&1");
  SCOPED_TRACE(summary.substr(0, 6000));
  for (const char* seen : {"registrationRequest", "registrationConfirm", "admissionRequest", "admissionConfirm",
                           "disengageRequest", "unregistrationRequest"})
    EXPECT_NE(summary.find(seen), std::string::npos) << seen;
  for (const char* seen : {"CS: setup", "CS: connect", "CS: releaseComplete"})
    EXPECT_NE(summary.find(seen), std::string::npos) << seen;
  EXPECT_NE(summary.find("terminalCapabilitySet"), std::string::npos);
  EXPECT_NE(summary.find("userInput"), std::string::npos);
  EXPECT_GT(Count(summary, "RTP"), 20u);

  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Signalling, CaptureTest,
                         ::testing::Values(CaptureCase{TRUE, "Tunnelled"}, CaptureCase{FALSE, "SeparateH245"}),
                         [](const ::testing::TestParamInfo<CaptureCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
