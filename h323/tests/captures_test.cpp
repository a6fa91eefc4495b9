// The packets captured from real H.323 terminals decode and re-encode to the same octets.
#include <gtest/gtest.h>

#include "h323/h225.h"
#include "h323/h245.h"
#include "h323/q931.h"
#include "h323/tpkt.h"
#include "pcap_util.h"

namespace {

// The capture must hold exactly one TCP packet. If it has none, an empty payload is returned and
// the later decoding fails as an expectation instead of indexing past the end.
std::vector<uint8_t> TcpPayload(const std::string& file)
{
  auto packets = ReadPcap(std::string(ORVANE_TEST_DATA_DIR) + "/" + file);
  EXPECT_EQ(packets.size(), 1u) << file;
  if (packets.empty())
    return {};
  EXPECT_TRUE(packets[0].tcp);
  return packets[0].payload;
}

// The whole TCP payload must be exactly one TPKT frame, with no octets left buffered in the
// reader.
std::vector<uint8_t> Unframe(const std::vector<uint8_t>& stream)
{
  TPKT_StreamReader reader;
  reader.Feed(stream.data(), stream.size());
  std::vector<uint8_t> payload;
  EXPECT_EQ(reader.Next(payload), TPKT_StreamReader::Frame) << reader.GetError();
  EXPECT_EQ(reader.Buffered(), 0u);
  return payload;
}

// A capture file, the Q.931 message type it must decode to, and the h323_message_body tag its
// user-user PDU must carry.
struct SignallingCase {
  const char* file;
  Q931::MsgTypes type;
  unsigned body;
};

class CapturedSignalling : public testing::TestWithParam<SignallingCase> {};

// Checks exact re-encoding at three levels: the Q.931 message, the TPKT framing around it, and the
// PER-encoded user-user PDU.
TEST_P(CapturedSignalling, DecodesAndReencodesExactly)
{
  const auto& c = GetParam();
  std::vector<uint8_t> stream = TcpPayload(c.file);
  std::vector<uint8_t> q931bytes = Unframe(stream);
  Q931 q931;
  std::string error;
  ASSERT_TRUE(q931.Decode(q931bytes, &error)) << error;
  EXPECT_EQ(q931.GetMessageType(), c.type);
  EXPECT_EQ(q931.Encode(), q931bytes);
  // TPKT_Encode of the re-encoded Q.931 message must reproduce the whole TCP payload, header
  // included.
  EXPECT_EQ(TPKT_Encode(q931.Encode()), stream);

  std::vector<uint8_t> uu;
  ASSERT_TRUE(q931.GetUserUser(uu));
  H225_H323_UserInformation uuie;
  PER_Error perr;
  ASSERT_TRUE(uuie.Decode(uu, &perr)) << perr.ToString();
  EXPECT_EQ(uuie.m_h323_uu_pdu.m_h323_message_body.GetTag(), c.body);
  std::vector<uint8_t> again;
  ASSERT_TRUE(uuie.Encode(again, &perr)) << perr.ToString();
  // Compared as hex so that a mismatch prints readable octet strings.
  EXPECT_EQ(ToHex(again), ToHex(uu));
}

INSTANTIATE_TEST_SUITE_P(Captures, CapturedSignalling,
                         testing::Values(SignallingCase{"h.225.cs.setup.pcap", Q931::SetupMsg,
                                                        H225_H323_UU_PDU_h323_message_body::e_setup},
                                         SignallingCase{"h.225.cs.connect.pcap", Q931::ConnectMsg,
                                                        H225_H323_UU_PDU_h323_message_body::e_connect}));

// Reads fields back from the setup capture and compares them with the values it is known to carry.
TEST(CapturedSignalling, SetupFieldsReadBack)
{
  Q931 q931;
  ASSERT_TRUE(q931.Decode(Unframe(TcpPayload("h.225.cs.setup.pcap"))));
  EXPECT_EQ(q931.GetCallReference(), 0x77f4);
  EXPECT_EQ(q931.GetDisplayName(), "m.jemec");
  Q931::InformationTransferCapability cap;
  unsigned rate, layer1;
  ASSERT_TRUE(q931.GetBearerCapability(cap, rate, layer1));
  EXPECT_EQ(cap, Q931::TransferSpeech);
  EXPECT_EQ(rate, 1u);
  EXPECT_EQ(layer1, 5u);
  H225_H323_UserInformation uuie;
  ASSERT_TRUE(q931.GetH225(uuie));
  const H225_Setup_UUIE& setup = uuie.m_h323_uu_pdu.m_h323_message_body;
  EXPECT_EQ(setup.m_protocolIdentifier.AsString(), "0.0.8.2250.0.4");
  ASSERT_TRUE(setup.HasOptionalField(H225_Setup_UUIE::e_sourceAddress));
  const PASN_BMPString& id = setup.m_sourceAddress[0];
  EXPECT_EQ(id.AsUtf8(), "m.jemec");
  const H225_TransportAddress_ipAddress& dest = setup.m_destCallSignalAddress;
  EXPECT_EQ(ToHex(dest.m_ip.GetValue()), "0a010612");
  EXPECT_EQ(dest.m_port, 1720);
  EXPECT_EQ(ToHex(setup.m_callIdentifier.m_guid.GetValue()), "c0fef93ecd9ed6119ab2000476222017");
}

// A capture file and the RequestMessage tag its H.245 PDU must carry.
struct ControlCase {
  const char* file;
  unsigned request;
};

class CapturedControl : public testing::TestWithParam<ControlCase> {};

TEST_P(CapturedControl, DecodesAndReencodesExactly)
{
  std::vector<uint8_t> pdu = Unframe(TcpPayload(GetParam().file));
  H245_MultimediaSystemControlMessage msg;
  PER_Error error;
  ASSERT_TRUE(msg.Decode(pdu, &error)) << error.ToString();
  ASSERT_EQ(msg.GetTag(), H245_MultimediaSystemControlMessage::e_request);
  // The reference to the request is bound only after the tag check above has confirmed that the
  // request alternative is selected.
  const H245_RequestMessage& req = msg;
  EXPECT_EQ(req.GetTag(), GetParam().request);
  std::vector<uint8_t> again;
  ASSERT_TRUE(msg.Encode(again, &error)) << error.ToString();
  EXPECT_EQ(ToHex(again), ToHex(pdu));
}

INSTANTIATE_TEST_SUITE_P(
    Captures, CapturedControl,
    testing::Values(ControlCase{"h.245.openLogicalChannel.pcap", H245_RequestMessage::e_openLogicalChannel},
                    ControlCase{"h.245.terminalCpabilitySet.pcap", H245_RequestMessage::e_terminalCapabilitySet}));

// The logical channel's addresses are H.245 addresses (unicastAddress / iPAddress), not H.225.0 ones.
TEST(CapturedControl, OpenLogicalChannelAddress)
{
  H245_MultimediaSystemControlMessage msg;
  ASSERT_TRUE(msg.Decode(Unframe(TcpPayload("h.245.openLogicalChannel.pcap"))));
  const H245_OpenLogicalChannel& olc = msg.GetAs<H245_RequestMessage>().GetAs<H245_OpenLogicalChannel>();
  EXPECT_EQ(olc.m_forwardLogicalChannelNumber, 101);
  const H245_H2250LogicalChannelParameters& p = olc.m_forwardLogicalChannelParameters.m_multiplexParameters;
  EXPECT_EQ(p.m_sessionID, 1);
  ASSERT_TRUE(p.HasOptionalField(H245_H2250LogicalChannelParameters::e_mediaControlChannel));
  // The tag is asserted before the unicast address is read through it.
  ASSERT_EQ(p.m_mediaControlChannel.GetTag(), H245_TransportAddress::e_unicastAddress);
  const H245_UnicastAddress& ua = p.m_mediaControlChannel;
  const H245_UnicastAddress_iPAddress& ip = ua;
  EXPECT_EQ(ToHex(ip.m_network.GetValue()), "0a01038f");
  EXPECT_EQ(ip.m_tsapIdentifier, 5001);
}

}  // namespace
