// G.729A in the terminal capability set the endpoint sends: g729AnnexA with its frames per
// packet, checked by our decoder and by an independent one (tshark).
#include <engine/simple_endpoint.h>

#include <h323/h245.h>
#include <h323/h323pdu.h>
#include <h323/tpkt.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "pcap_util.h"
#include "tshark_util.h"

namespace {

// The H.245 messages are written to this TCP port, and tshark is told with -d to decode that port
// as H.245.
constexpr uint16_t kH245Port = 30000;

std::vector<uint8_t> CapabilitySetMessage(SimpleH323EndPoint& endpoint)
{
  // BuildPDU takes a connection, so one is made and then freed when the function returns.
  std::unique_ptr<H323Connection> connection(endpoint.CreateConnection(1));
  H245_MultimediaSystemControlMessage pdu;
  H245_TerminalCapabilitySet& tcs =
      pdu.Select<H245_RequestMessage>(H245_MultimediaSystemControlMessage::e_request)
          .Select<H245_TerminalCapabilitySet>(H245_RequestMessage::e_terminalCapabilitySet);
  tcs.m_sequenceNumber = 1;
  H323SetH245ProtocolIdentifier(tcs.m_protocolIdentifier);
  endpoint.GetCapabilities().BuildPDU(*connection, tcs);
  std::vector<uint8_t> bytes;
  PER_Error error;
  // If encoding fails, the bytes may be empty, and SetUp's assertion stops the test there.
  EXPECT_TRUE(pdu.Encode(bytes, &error)) << error.ToString();
  return bytes;
}

class G729AOnTheWire : public testing::Test {
 protected:
  void SetUp() override
  {
    // Zero-initialised, so G.729A is the only codec switched on. CapabilityTableEntry's count of 1
    // relies on this.
    EndpointParams block{};
    block.enableG729A = 1;
    endpoint.LoadCapabilities(block);
    bytes = CapabilitySetMessage(endpoint);
    ASSERT_FALSE(bytes.empty());
  }
  SimpleH323EndPoint endpoint;
  std::vector<uint8_t> bytes;
};

TEST_F(G729AOnTheWire, CapabilityTableEntry)
{
  H245_MultimediaSystemControlMessage pdu;
  PER_Error error;
  ASSERT_TRUE(pdu.Decode(bytes, &error)) << error.ToString();
  const auto& tcs = pdu.GetAs<H245_RequestMessage>().GetAs<H245_TerminalCapabilitySet>();
  int found = 0;
  // Non-audio entries are skipped. Every audio entry must be g729AnnexA carrying 24, the receive
  // frames per packet.
  for (const auto& entry : tcs.m_capabilityTable) {
    const H245_Capability& cap = entry.m_capability;
    if (cap.GetTag() != H245_Capability::e_receiveAudioCapability &&
        cap.GetTag() != H245_Capability::e_receiveAndTransmitAudioCapability)
      continue;
    const auto& audio = cap.GetAs<H245_AudioCapability>();
    ASSERT_EQ(audio.GetTag(), H245_AudioCapability::e_g729AnnexA) << audio.GetTagName();
    EXPECT_STREQ(audio.GetTagName(), "g729AnnexA");
    EXPECT_EQ(audio.GetAs<PASN_Integer>().GetValue(), 24);
    ++found;
  }
  EXPECT_EQ(found, 1);
}

TEST_F(G729AOnTheWire, TsharkReadsIt)
{
  if (!HaveTshark())
    GTEST_SKIP() << "tshark is not installed";
  PcapWriter pcap;
  // The message is wrapped in TPKT framing, as H.245 travels over TCP.
  pcap.AddTcp(40001, kH245Port, TPKT_Encode(bytes));
  // The process id keeps concurrent runs from sharing one capture file.
  const std::string path = testing::TempDir() + "engine_g729a_" + std::to_string(::getpid()) + ".pcap";
  ASSERT_TRUE(pcap.Save(path));
  // Sequence analysis is turned off and stderr is merged in, so tshark's errors show up in the
  // checked text.
  const std::string text = CommandOutput("tshark -n -r '" + path + "' -V -d tcp.port==" + std::to_string(kH245Port) +
                                         ",h245 -o tcp.analyze_sequence_numbers:FALSE 2>&1");
  // The file is removed before the checks, so a failing expectation does not leave it behind.
  std::remove(path.c_str());
  EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
  EXPECT_EQ(text.find("Severity level: Error"), std::string::npos) << text;
  EXPECT_NE(text.find("terminalCapabilitySet"), std::string::npos) << text;
  EXPECT_NE(text.find("g729AnnexA: 24"), std::string::npos) << text;
}

}  // namespace
