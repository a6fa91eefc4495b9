// Q.931 information elements and the TPKT stream reader.
#include <gtest/gtest.h>

#include "h323/h225.h"
#include "h323/q931.h"
#include "h323/tpkt.h"
#include "pcap_util.h"
#include "sample_messages.h"

namespace {

// Sets every element the builder offers, round-trips the message, and checks the header and each
// element's fields.
TEST(Q931, ElementsReadBackAndKeepTheirCodes)
{
  Q931 q(Q931::SetupMsg, 0x1234, false);
  q.SetUserUser({0x01, 0x02});
  q.SetDisplayName("alice");
  q.SetCalledPartyNumber("8002", 1, 2);
  q.SetBearerCapability(Q931::TransferUnrestrictedDigital, 6);
  q.SetCallingPartyNumber("8001", 1, 0, 1, 3);
  q.SetProgressIndicator(8, 0, 1);
  q.SetCause(Q931::UserBusy, 0, 2);

  Q931 back;
  std::string error;
  ASSERT_TRUE(back.Decode(q.Encode(), &error)) << error;
  EXPECT_EQ(back.GetMessageType(), Q931::SetupMsg);
  EXPECT_EQ(back.GetCallReference(), 0x1234);
  EXPECT_FALSE(back.IsFromDestination());
  // elements are kept in ascending code order whatever order they were set in
  std::vector<uint8_t> codes;
  for (const auto& ie : back.GetIEs())
    codes.push_back(ie.id);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x04, 0x08, 0x1e, 0x28, 0x6c, 0x70, 0x7e}));

  EXPECT_EQ(back.GetDisplayName(), "alice");
  std::string digits;
  unsigned plan, type;
  int presentation, screening;
  ASSERT_TRUE(back.GetCalledPartyNumber(digits, &plan, &type));
  EXPECT_EQ(digits, "8002");
  EXPECT_EQ(type, 2u);
  ASSERT_TRUE(back.GetCallingPartyNumber(digits, &plan, &type, &presentation, &screening));
  EXPECT_EQ(digits, "8001");
  EXPECT_EQ(presentation, 1);
  EXPECT_EQ(screening, 3);
  Q931::InformationTransferCapability cap;
  unsigned rate, layer1;
  ASSERT_TRUE(back.GetBearerCapability(cap, rate, layer1));
  EXPECT_EQ(cap, Q931::TransferUnrestrictedDigital);
  EXPECT_EQ(rate, 6u);
  // The test never passes a layer 1 protocol, nor a protocol discriminator to SetUserUser. The 5
  // read back in each case is filled in by the setters themselves.
  EXPECT_EQ(layer1, 5u);
  unsigned description, location;
  ASSERT_TRUE(back.GetProgressIndicator(description, nullptr, &location));
  EXPECT_EQ(description, 8u);
  EXPECT_EQ(location, 1u);
  EXPECT_EQ(back.GetCause(nullptr, &location), Q931::UserBusy);
  EXPECT_EQ(location, 2u);
  std::vector<uint8_t> uu;
  uint8_t pd;
  ASSERT_TRUE(back.GetUserUser(uu, &pd));
  EXPECT_EQ(pd, 5);
  EXPECT_EQ(uu, (std::vector<uint8_t>{0x01, 0x02}));
}

// The header in hex: discriminator 08, then a call reference of 2 octets, 8001. Its top bit is the
// flag for the destination side, which leaves reference 1. Message type 07 follows.
TEST(Q931, UnknownElementsAndShiftsPassThrough)
{
  // a locking shift (0x95), an unknown element 0x73 and a single-octet sending complete (0xa1)
  std::vector<uint8_t> in = FromHex(
      "0802"
      "8001"
      "07"
      "a1"
      "7302aabb"
      "95"
      "7e0003050102");
  Q931 q;
  std::string error;
  ASSERT_TRUE(q.Decode(in, &error)) << error;
  EXPECT_TRUE(q.IsFromDestination());
  EXPECT_EQ(q.GetCallReference(), 1);
  ASSERT_NE(q.GetIE(0x73), nullptr);
  EXPECT_EQ(ToHex(*q.GetIE(0x73)), "aabb");
  // Re-encoding must reproduce the input octet for octet, so the shift, the unknown element and
  // the single-octet element are kept in place and in order.
  EXPECT_EQ(q.Encode(), in);
}

// 700 data octets plus the protocol discriminator make 701 = 0x02bd, too large for one length
// octet. The total is 5 header octets, the code and two length octets, then 701.
TEST(Q931, LongUserUserUsesTwoOctetLength)
{
  Q931 q(Q931::FacilityMsg, 7, true);
  q.SetUserUser(std::vector<uint8_t>(700, 0x42));
  std::vector<uint8_t> out = q.Encode();
  ASSERT_EQ(out.size(), 5 + 3 + 701u);
  EXPECT_EQ(out[5], Q931::UserUserIE);
  EXPECT_EQ(out[6], 0x02);
  EXPECT_EQ(out[7], 0xbd);
  Q931 back;
  ASSERT_TRUE(back.Decode(out));
  std::vector<uint8_t> uu;
  ASSERT_TRUE(back.GetUserUser(uu));
  EXPECT_EQ(uu.size(), 700u);
}

// SetH225 places the PER-encoded SampleSetup in the user-user element and GetH225 decodes it back.
// The test then checks the two fastStart OLCs and the text form.
TEST(Q931, CarriesTheH225Payload)
{
  Q931 q(Q931::SetupMsg, 99, false);
  ASSERT_TRUE(q.SetH225(SampleSetup()));
  Q931 back;
  ASSERT_TRUE(back.Decode(q.Encode()));
  H225_H323_UserInformation uuie;
  PER_Error e;
  ASSERT_TRUE(back.GetH225(uuie, &e)) << e.ToString();
  EXPECT_EQ(uuie.m_h323_uu_pdu.m_h323_message_body.GetTag(), H225_H323_UU_PDU_h323_message_body::e_setup);
  const H225_Setup_UUIE& setup = uuie.m_h323_uu_pdu.m_h323_message_body;
  EXPECT_EQ(setup.m_fastStart.GetSize(), 2u);
  std::string text = back.AsString();
  EXPECT_NE(text.find("Setup"), std::string::npos);
  EXPECT_NE(text.find("fastStart"), std::string::npos);
}

// ---------------------------------------------------------------- TPKT

TEST(Tpkt, ReaderSurvivesSplitAndCoalescedSegments)
{
  // Four payloads, one of them empty, are fed in chunks of 1, 3, 5 and 64 octets and then all at
  // once. After each chunk every complete frame is drained, and any result other than NeedMore at
  // that point is an error.
  std::vector<std::vector<uint8_t>> payloads = {{1}, std::vector<uint8_t>(300, 7), {}, {9, 8, 7, 6}};
  std::vector<uint8_t> stream;
  for (auto& p : payloads)
    ASSERT_TRUE(TPKT_Encode(p.data(), p.size(), stream));
  for (size_t chunk : {size_t(1), size_t(3), size_t(5), size_t(64), stream.size()}) {
    TPKT_StreamReader reader;
    std::vector<std::vector<uint8_t>> got;
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
      reader.Feed(stream.data() + pos, std::min(chunk, stream.size() - pos));
      std::vector<uint8_t> payload;
      TPKT_StreamReader::Result r;
      while ((r = reader.Next(payload)) == TPKT_StreamReader::Frame)
        got.push_back(payload);
      ASSERT_EQ(r, TPKT_StreamReader::NeedMore) << reader.GetError();
    }
    EXPECT_EQ(got, payloads) << "chunks of " << chunk;
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

// The largest accepted payload fills the 16-bit length at octets 2-3 with 0xffff. One more octet
// is refused before anything is written to out.
TEST(Tpkt, EncodeRefusesOversizedPayloads)
{
  std::vector<uint8_t> out;
  std::vector<uint8_t> big(TPKT_MaxPayload + 1);
  EXPECT_FALSE(TPKT_Encode(big.data(), big.size(), out));
  EXPECT_TRUE(out.empty());
  big.pop_back();
  EXPECT_TRUE(TPKT_Encode(big.data(), big.size(), out));
  EXPECT_EQ(out[2], 0xff);
  EXPECT_EQ(out[3], 0xff);
}

}  // namespace
