// Signalling PDUs as a connection builds them, through the wire form and back.
#include <h323/h323ep.h>
#include <h323/signalpdu.h>
#include <h323/h323pdu.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Each test builds a signalling PDU from a connection of the endpoint set up in SetUp, writes it
// to octets and reads them back with RoundTrip, then checks the Q.931 header, the H.225.0 body and
// the names the reading side derives. TestConnection only adds a way to put a connection on the
// called side, so the same builders can be checked from both ends of a call. Malformed and
// bodiless inputs are read directly, with no connection involved.
typedef H225_H323_UU_PDU_h323_message_body Body;

class TestConnection : public H323Connection {
 public:
  using H323Connection::H323Connection;
  // No transport is attached; the TRUE puts the connection on the called side, so the messages it
  // builds carry the from-destination flag that CalledSideMessagesCarryTheFlagAndItsName checks.
  void BecomeCalledParty() { AttachSignalChannel(nullptr, TRUE); }
};

class SignalPDUTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The primary alias becomes the display, the source alias and the calling number of a SETUP.
    endpoint.SetLocalUserName("8001");
    // A second alias, so the tests can check that it never reaches the written octets.
    endpoint.AddAliasName("s3cret-alias");
    endpoint.SetProductInfo("Orvane", "2.0 (VKH323 v1.12.2)");
  }

  // Written and read back, as the far end would see it.
  static H323SignalPDU RoundTrip(const H323SignalPDU &pdu)
  {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; a failure here still lets the caller's checks report.
    std::vector<BYTE> bytes = pdu.Write();
    EXPECT_FALSE(bytes.empty());
    H323SignalPDU received;
    PString error;
    // The reader's reason goes into the failure message.
    EXPECT_TRUE(received.Read(bytes, &error)) << error;
    return received;
  }

  H323EndPoint endpoint;
};

TEST_F(SignalPDUTest, SetupNamesCallerAndCalledParty)
{
  TestConnection connection(endpoint, 1234);
  H323SignalPDU pdu;
  pdu.BuildSetup(connection, "8002", H323TransportAddress());
  // Kept apart from the round trip so that the raw octets can be searched for the second alias
  // further down.
  std::vector<BYTE> bytes = pdu.Write();
  H323SignalPDU setup = RoundTrip(pdu);

  EXPECT_EQ(setup.GetQ931().GetMessageType(), Q931::SetupMsg);
  EXPECT_EQ(setup.GetQ931().GetCallReference(), 1234);
  // The calling side built it, so the from-destination flag is clear.
  EXPECT_FALSE(setup.GetQ931().IsFromDestination());
  EXPECT_EQ(setup.GetBodyTag(), unsigned(Body::e_setup));
  EXPECT_EQ(setup.GetQ931Display(), "8001");

  PString number;
  ASSERT_TRUE(setup.GetSourceE164(number));
  EXPECT_EQ(number, "8001");
  ASSERT_TRUE(setup.GetDestinationE164(number));
  EXPECT_EQ(number, "8002");
  std::string called;
  ASSERT_TRUE(setup.GetQ931().GetCalledPartyNumber(called));
  EXPECT_EQ(called, "8002");
  // The name the far end would show comes from the display, which is the primary alias.
  EXPECT_EQ(setup.GetRemotePartyAlias(), "8001");
  EXPECT_EQ(setup.GetDestinationAliases().GetSize(), 1);

  // Only the primary alias leaves the endpoint: a further alias may be a registration secret.
  PStringList sources = setup.GetSourceAliases();
  ASSERT_EQ(sources.GetSize(), 1);
  EXPECT_EQ(sources[0], "8001");
  std::string wire(bytes.begin(), bytes.end());
  // The alias text must be absent from the whole wire form, not only from the decoded alias list.
  EXPECT_EQ(wire.find("s3cret"), std::string::npos);

  const H225_H323_UU_PDU &uu = setup.GetUserInformation().m_h323_uu_pdu;
  EXPECT_TRUE(uu.m_h245Tunnelling);
  const H225_Setup_UUIE &body = uu.m_h323_message_body;
  // The body carries the connection's own identifiers, so both ends of the call agree on them.
  EXPECT_EQ(body.m_callIdentifier.m_guid.GetValue(), connection.GetCallIdentifier());
  EXPECT_EQ(body.m_conferenceID.GetValue(), connection.GetConferenceIdentifier());
  EXPECT_EQ(body.m_protocolIdentifier.AsString(), H225_ProtocolID);
  ASSERT_TRUE(body.m_sourceInfo.HasOptionalField(H225_EndpointType::e_vendor));
  EXPECT_EQ(body.m_sourceInfo.m_vendor.m_productId.AsString(), "Orvane");
  EXPECT_EQ(body.m_sourceInfo.m_vendor.m_versionId.AsString(), "2.0 (VKH323 v1.12.2)");
}

TEST_F(SignalPDUTest, TunnellingFlagFollowsTheOption)
{
  // The option turns tunnelling off for this connection alone and leaves the endpoint default as
  // it is.
  TestConnection connection(endpoint, 5, H323Connection::H245TunnelingOptionDisable);
  H323SignalPDU pdu;
  pdu.BuildSetup(connection, "8002", H323TransportAddress());
  EXPECT_FALSE(RoundTrip(pdu).GetUserInformation().m_h323_uu_pdu.m_h245Tunnelling);
}

TEST_F(SignalPDUTest, OptionBitsWinOverTheEndpointSwitches)
{
  // With the endpoint switch off, a connection without option bits follows the switch while an
  // enable bit overrides it; once the switch is back on, the reverse holds.
  endpoint.DisableH245Tunneling(TRUE);
  EXPECT_FALSE(TestConnection(endpoint, 1).IsH245Tunneling());
  EXPECT_TRUE(TestConnection(endpoint, 2, H323Connection::H245TunnelingOptionEnable).IsH245Tunneling());
  endpoint.DisableH245Tunneling(FALSE);
  EXPECT_TRUE(TestConnection(endpoint, 3).IsH245Tunneling());
  EXPECT_FALSE(TestConnection(endpoint, 4, H323Connection::H245TunnelingOptionDisable).IsH245Tunneling());
}

TEST_F(SignalPDUTest, CalledSideMessagesCarryTheFlagAndItsName)
{
  TestConnection connection(endpoint, 77);
  connection.BecomeCalledParty();

  // One called-side message: the Q.931 type and H.225.0 body tag it must read back with, and how
  // to build it.
  struct Row {
    Q931::MsgTypes type;
    unsigned body;
    std::function<void(H323SignalPDU &)> build;
  };
  // FACILITY appears twice: with TRUE, BuildFacility returns no body to fill, and the message
  // reads back with the empty body tag.
  const Row rows[] = {
      {Q931::CallProceedingMsg, Body::e_callProceeding, [&](H323SignalPDU &p) { p.BuildCallProceeding(connection); }},
      {Q931::AlertingMsg, Body::e_alerting, [&](H323SignalPDU &p) { p.BuildAlerting(connection); }},
      {Q931::ConnectMsg, Body::e_connect, [&](H323SignalPDU &p) { p.BuildConnect(connection); }},
      {Q931::ReleaseCompleteMsg, Body::e_releaseComplete,
       [&](H323SignalPDU &p) { p.BuildReleaseComplete(connection); }},
      {Q931::FacilityMsg, Body::e_facility, [&](H323SignalPDU &p) { p.BuildFacility(connection, FALSE); }},
      {Q931::FacilityMsg, Body::e_empty,
       [&](H323SignalPDU &p) { EXPECT_EQ(p.BuildFacility(connection, TRUE), nullptr); }},
      {Q931::ProgressMsg, Body::e_progress, [&](H323SignalPDU &p) { p.BuildProgress(connection); }},
      {Q931::StatusMsg, Body::e_status, [&](H323SignalPDU &p) { p.BuildStatus(connection); }},
      {Q931::InformationMsg, Body::e_information, [&](H323SignalPDU &p) { p.BuildInformation(connection); }},
      {Q931::NotifyMsg, Body::e_notify, [&](H323SignalPDU &p) { p.BuildNotify(connection); }},
  };
  for (const Row &row : rows) {
    // Any failure report names the message type of the failing row.
    SCOPED_TRACE(Q931::GetMessageTypeName(row.type));
    H323SignalPDU pdu;
    row.build(pdu);
    H323SignalPDU received = RoundTrip(pdu);
    EXPECT_EQ(received.GetQ931().GetMessageType(), row.type);
    // Every message keeps the connection's call reference, 77.
    EXPECT_EQ(received.GetQ931().GetCallReference(), 77);
    EXPECT_TRUE(received.GetQ931().IsFromDestination());
    EXPECT_EQ(received.GetBodyTag(), row.body);
  }

  H323SignalPDU alerting;
  alerting.BuildAlerting(connection);
  // On the called side the alias read back is still this endpoint's primary alias, which is now
  // the called party's own name.
  EXPECT_EQ(RoundTrip(alerting).GetRemotePartyAlias(), "8001");
  H323SignalPDU connect;
  connect.BuildConnect(connection);
  EXPECT_EQ(RoundTrip(connect).GetRemotePartyAlias(), "8001");
}

TEST_F(SignalPDUTest, MalformedInputIsRefusedWithAReason)
{
  // Each input must be refused and leave a non-empty reason: no octets, a single octet, and the
  // three cases named in the comments.
  const std::vector<std::vector<BYTE>> inputs = {
      {},
      {0x08},
      {0x09, 0x02, 0x00, 0x01, 0x05},                                                  // not Q.931
      {0x08, 0x02, 0x00, 0x01, 0x05, 0x7e, 0x00, 0x05, 0x05, 0xff, 0xff, 0xff, 0xff},  // bad UUIE
      {0x08, 0x02, 0x00, 0x01, 0x05, 0x28, 0x10, 0x41},  // element longer than the message
  };
  for (const auto &bytes : inputs) {
    H323SignalPDU pdu;
    PString error;
    EXPECT_FALSE(pdu.Read(bytes, &error));
    EXPECT_FALSE(error.IsEmpty());
  }
}

TEST_F(SignalPDUTest, MessageWithoutUserUserHasNoBody)
{
  // A STATUS ENQUIRY with call reference 9 and no user-user element at all.
  Q931 q931(Q931::StatusEnquiryMsg, 9, false);
  H323SignalPDU pdu;
  ASSERT_TRUE(pdu.Read(q931.Encode()));
  // With no user-user element, no body choice is selected, and the read still succeeds.
  EXPECT_EQ(pdu.GetBodyTag(), PASN_Choice::NoTag);
  EXPECT_EQ(pdu.GetQ931().GetMessageType(), Q931::StatusEnquiryMsg);
}

TEST_F(SignalPDUTest, CallerNameFallsBackToDisplayThenNumber)
{
  // A SETUP with only a calling number: the body has the mandatory fields but no source aliases,
  // and the Q.931 part has no display yet.
  Q931 q931(Q931::SetupMsg, 3, false);
  q931.SetCallingPartyNumber("6001");
  H225_H323_UserInformation uu;
  H225_Setup_UUIE &setup = uu.m_h323_uu_pdu.m_h323_message_body.Select<H225_Setup_UUIE>(Body::e_setup);
  H323SetH225ProtocolIdentifier(setup.m_protocolIdentifier);
  H323NewGUID(setup.m_conferenceID);
  H323NewCallIdentifier(setup.m_callIdentifier);
  setup.m_conferenceGoal.SetTag(H225_Setup_UUIE_conferenceGoal::e_create);
  setup.m_callType.SetTag(H225_CallType::e_pointToPoint);
  ASSERT_TRUE(q931.SetH225(uu));

  H323SignalPDU pdu;
  ASSERT_TRUE(pdu.Read(q931.Encode()));
  // With neither a display nor a source alias, the alias falls back to the calling number.
  EXPECT_EQ(pdu.GetRemotePartyAlias(), "6001");

  q931.SetDisplayName("\xd5\xc5\xc8\xfd");  // GBK text
  // The same PDU object is read again, and the display that is now set takes precedence over the
  // number.
  ASSERT_TRUE(pdu.Read(q931.Encode()));
  EXPECT_EQ(pdu.GetRemotePartyAlias(), "\xd5\xc5\xc8\xfd");
}

}  // namespace
