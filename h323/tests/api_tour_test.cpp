// The usage shown in h323/README.md, end to end: a registration with a password hash, a fast-start
// Setup through Q.931 and TPKT, and a capability set.
#include <gtest/gtest.h>

#include "h323/h225.h"
#include "h323/h235auth.h"
#include "h323/h245.h"
#include "h323/h323pdu.h"
#include "h323/q931.h"
#include "h323/tpkt.h"

namespace {

TEST(ApiTour, RegistrationRoundTrip)
{
  H225_RasMessage ras;
  auto& rrq = ras.Select<H225_RegistrationRequest>(H225_RasMessage::e_registrationRequest);
  rrq.m_requestSeqNum = 17;
  H323SetH225ProtocolIdentifier(rrq.m_protocolIdentifier);
  H323SetTransportAddress(rrq.m_callSignalAddress.Append(), 0x7f000001, 1720);
  H323SetTransportAddress(rrq.m_rasAddress.Append(), 0x7f000001, 1719);
  rrq.m_terminalType.IncludeOptionalField(H225_EndpointType::e_terminal);
  rrq.IncludeOptionalField(H225_RegistrationRequest::e_terminalAlias);
  // The aliases go in order: dialed digits "8001" at index 0 and H323ID "alice" at index 1, which
  // the decode below relies on.
  ASSERT_TRUE(H323SetAliasDialedDigits(rrq.m_terminalAlias.Append(), "8001"));
  ASSERT_TRUE(H323SetAliasH323ID(rrq.m_terminalAlias.Append(), "alice"));
  rrq.m_endpointVendor.m_vendor.m_t35CountryCode = 38;
  rrq.IncludeOptionalField(H225_RegistrationRequest::e_cryptoTokens);
  // The hash is computed over the first alias, a fixed timestamp and the password.
  // H235CheckEPPwdHash later verifies it with the password alone.
  ASSERT_TRUE(H235MakeEPPwdHash(rrq.m_cryptoTokens.Append(), rrq.m_terminalAlias[0], 1700000000, "pw"));
  std::vector<uint8_t> datagram;
  PER_Error error;
  // On failure, error describes what the encoder could not encode.
  ASSERT_TRUE(ras.Encode(datagram, &error)) << error.ToString();

  H225_RasMessage in;
  ASSERT_TRUE(in.Decode(datagram.data(), datagram.size(), &error)) << error.ToString();
  ASSERT_EQ(in.GetTag(), H225_RasMessage::e_registrationRequest);
  // Converting the message to the selected alternative gives that alternative's fields, with no
  // copy.
  const H225_RegistrationRequest& got = in;
  EXPECT_EQ(H323GetAliasAddressString(got.m_terminalAlias[1]), "alice");
  EXPECT_TRUE(got.HasOptionalField(H225_RegistrationRequest::e_keepAlive));  // mandatory addition
  // keepAlive is present after decoding and holds false, since it was never set on the request.
  EXPECT_FALSE(got.m_keepAlive);
  EXPECT_TRUE(H235CheckEPPwdHash(got.m_cryptoTokens[0], "pw"));
  // Asking for an alternative other than the one selected throws PASN_UsageError.
  EXPECT_THROW((void)in.GetAs<H225_RegistrationConfirm>(), PASN_UsageError);
}

TEST(ApiTour, FastStartSetupThroughQ931AndTpkt)
{
  H245_OpenLogicalChannel olc;
  olc.m_forwardLogicalChannelNumber = 1;
  olc.m_forwardLogicalChannelParameters.m_dataType.Select<H245_AudioCapability>(H245_DataType::e_audioData)
      .Select<PASN_Integer>(H245_AudioCapability::e_g711Ulaw64k) = 20;
  auto& mux = olc.m_forwardLogicalChannelParameters.m_multiplexParameters.Select<H245_H2250LogicalChannelParameters>(
      H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters);
  mux.m_sessionID = 1;

  H225_H323_UserInformation uuie;
  auto& setup =
      uuie.m_h323_uu_pdu.m_h323_message_body.Select<H225_Setup_UUIE>(H225_H323_UU_PDU_h323_message_body::e_setup);
  H323SetH225ProtocolIdentifier(setup.m_protocolIdentifier);
  H323NewGUID(setup.m_conferenceID);
  H323NewCallIdentifier(setup.m_callIdentifier);
  setup.m_conferenceGoal.SetTag(H225_Setup_UUIE_conferenceGoal::e_create);
  setup.m_callType.SetTag(H225_CallType::e_pointToPoint);
  setup.IncludeOptionalField(H225_Setup_UUIE::e_fastStart);
  // A fastStart entry holds the OpenLogicalChannel already encoded as bytes. DecodeSubType turns
  // it back into the structure on the receiving side.
  setup.m_fastStart.Append() = olc.Encode();
  uuie.m_h323_uu_pdu.m_h245Tunnelling = true;
  Q931 q931(Q931::SetupMsg, 42, false);
  q931.SetBearerCapability(Q931::TransferUnrestrictedDigital, 6);
  q931.SetDisplayName("alice");
  q931.SetCalledPartyNumber("8002");
  PER_Error error;
  // SetH225 encodes the user information into the Q.931 message and reports any encoding error in
  // error.
  ASSERT_TRUE(q931.SetH225(uuie, &error)) << error.ToString();
  // The Q.931 message is encoded first and then wrapped in one TPKT frame, the same layers a call
  // signalling connection carries.
  std::vector<uint8_t> wire = TPKT_Encode(q931.Encode());

  TPKT_StreamReader reader;
  reader.Feed(wire.data(), wire.size());
  std::vector<uint8_t> frame;
  // The whole wire buffer is one complete frame, so the first call to Next returns Frame.
  ASSERT_EQ(reader.Next(frame), TPKT_StreamReader::Frame);
  Q931 m;
  ASSERT_TRUE(m.Decode(frame));
  H225_H323_UserInformation back;
  ASSERT_TRUE(m.GetH225(back, &error)) << error.ToString();
  // The message body converts to the Setup alternative, the one selected when the message was
  // built.
  const H225_Setup_UUIE& s = back.m_h323_uu_pdu.m_h323_message_body;
  ASSERT_EQ(s.m_fastStart.GetSize(), 1u);
  H245_OpenLogicalChannel proposal;
  ASSERT_TRUE(s.m_fastStart[0].DecodeSubType(proposal, &error)) << error.ToString();
  EXPECT_EQ(proposal.m_forwardLogicalChannelNumber, 1);
  // The call identifier GUID comes through Q.931, TPKT and both decodes unchanged.
  EXPECT_EQ(H323GUIDToString(s.m_callIdentifier.m_guid), H323GUIDToString(setup.m_callIdentifier.m_guid));
}

}  // namespace
