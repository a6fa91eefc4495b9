// An independent decoder agrees with what goes over the wire: every RAS message of a session
// between the client and the stand-in gatekeeper (discovery, registration with a password hash,
// keep-alive, admission granted and refused, bandwidth, information request, disengage,
// unregistration both ways) goes into a capture, and tshark must dissect each without a
// malformed packet or an expert error.
#include <gtest/gtest.h>

#include "pcap_util.h"
#include "ras_test_util.h"
#include "tshark_util.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace rastest;

TEST(Capture, TsharkDissectsEveryRasMessage)
{
  // Without tshark there is nothing to dissect with, so the test is skipped rather than failed.
  if (!HaveTshark())
    GTEST_SKIP() << "tshark is not installed";

  struct Packet {
    bool received;
    std::vector<uint8_t> bytes;
    uint16_t peerPort;
  };
  std::mutex mutex;
  std::vector<Packet> packets;
  standin::GatekeeperOptions options;
  options.port = 0;
  // A time to live of 1 makes keep-alives due soon, so the wait below for two of them does not
  // take long.
  options.timeToLive = 1;
  // This account makes the caller's registration carry a password hash, which is then looked for
  // as cryptoEPPwdHash.
  options.accounts = {{"8001", "secret"}};
  standin::StandinGatekeeper gk(options);
  gk.SetPacketTap([&](bool received, const std::vector<uint8_t>& bytes, uint32_t, uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex);
    packets.push_back({received, bytes, port});
  });
  ASSERT_TRUE(gk.Start());
  const PString address = PString::psprintf("127.0.0.1:%u", gk.Port());

  {
    TestEndPoint caller({"8001", "secret"});
    caller.ListenOnLoopback();
    // The product name set here is one of the strings that must appear in tshark's output.
    caller.SetProductInfo("Orvane", "2.00");
    caller.SetGatekeeperPassword("secret");
    caller.SetGatekeeperDiscoveryAddress(H323TransportAddress(address));
    ASSERT_TRUE(caller.DiscoverGatekeeper());
    TestEndPoint callee({"8002"});
    callee.ListenOnLoopback();
    ASSERT_TRUE(callee.SetGatekeeper(address));
    ASSERT_TRUE(WaitUntil([&] { return gk.GetCounters().keepAlives >= 2; }));

    // The call to 8002, a registered alias, is admitted. The call to 9999 has no registered alias
    // and is refused. Connection 13 is admitted on the answering side.
    TestConnection call(caller, 11, "8002");
    TestConnection lost(caller, 12, "9999");
    TestConnection answered(callee, 13, "", true);
    H323Gatekeeper::AdmissionResponse response;
    ASSERT_TRUE(caller.GetGatekeeper()->AdmissionRequest(call, response));
    ASSERT_FALSE(caller.GetGatekeeper()->AdmissionRequest(lost, response));
    ASSERT_TRUE(callee.GetGatekeeper()->AdmissionRequest(answered, response));
    ASSERT_TRUE(caller.GetGatekeeper()->BandwidthRequest(call, 1280));
    H225_InfoRequestResponse irr;
    ASSERT_TRUE(gk.RequestInfo("8001", 0, &irr));
    ASSERT_TRUE(caller.GetGatekeeper()->DisengageRequest(call, 1));
    ASSERT_TRUE(gk.Unregister("8002"));
    ASSERT_TRUE(caller.RemoveGatekeeper());
    callee.RemoveGatekeeper();
  }
  gk.Stop();

  PcapWriter pcap;
  for (const Packet& p : packets) {
    if (p.received)
      pcap.AddUdp(p.peerPort, 1719, p.bytes);
    else
      pcap.AddUdp(1719, p.peerPort, p.bytes);
  }
  const std::string path = testing::TempDir() + "ras_session.pcap";
  ASSERT_TRUE(pcap.Save(path));
  // The options are: -n for no name lookups, -V for full detail, and 2>&1 so that tshark's own
  // errors land in the text being searched.
  const std::string text = CommandOutput("tshark -n -r '" + path + "' -V 2>&1");
  const std::vector<std::string> frames = SplitTsharkFrames(text);
  // Equal counts mean each datagram became exactly one frame. Otherwise the start of tshark's
  // output is shown to explain why.
  ASSERT_EQ(packets.size(), frames.size()) << text.substr(0, 2000);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_EQ(std::string::npos, frames[i].find("Malformed")) << frames[i];
    EXPECT_EQ(std::string::npos, frames[i].find("Severity level: Error")) << frames[i];
    EXPECT_NE(std::string::npos, frames[i].find("H.225.0 RAS")) << frames[i];
  }
  // Each message kind, field and value named here must appear somewhere in the whole dissection.
  for (const char* want : {"gatekeeperRequest", "gatekeeperConfirm", "registrationRequest", "keepAlive: True",
                           "registrationConfirm", "cryptoEPPwdHash", "admissionRequest", "admissionConfirm",
                           "admissionReject", "calledPartyNotRegistered", "bandwidthRequest", "infoRequestResponse",
                           "disengageRequest", "unregistrationRequest", "unregistrationConfirm", "Orvane"})
    EXPECT_NE(std::string::npos, text.find(want)) << want;
}

}  // namespace
