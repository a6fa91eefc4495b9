// H323SignalPDU: Q.931 with the H.225.0 user-user information, builders and readers.
#include <h323/signalpdu.h>
#include <h323/h323con.h>
#include <h323/h323ep.h>
#include <h323/h323pdu.h>

namespace {

typedef H225_H323_UU_PDU_h323_message_body Body;

// Selects the given alternative of the message body and returns it by reference, so builders fill
// the UUIE in place inside m_h323_uu_pdu.
template <class T>
T& SelectBody(H225_H323_UserInformation& uu, unsigned tag)
{
  return uu.m_h323_uu_pdu.m_h323_message_body.Select<T>(tag);
}

// Only '0' to '9' count, and empty text is not digits. This decides whether a name also goes into
// the Q.931 calling or called party number: "8002" does, while "alice" and "12#" do not.
BOOL IsDigits(const PString& text)
{
  if (text.IsEmpty())
    return FALSE;
  for (char c : text)
    if (c < '0' || c > '9')
      return FALSE;
  return TRUE;
}

// Copies every byte of the vector into the octet string, whatever its length.
void SetGuid(PASN_OctetString& guid, const std::vector<BYTE>& bytes)
{
  guid.SetValue(bytes.data(), bytes.size());
}

// The first alias of a list as text, or empty.
PString FirstAlias(const PASN_ArrayOf<H225_AliasAddress>& aliases)
{
  // Aliases whose text comes out empty are skipped, so the result is the first alias that can be
  // printed.
  for (const H225_AliasAddress& alias : aliases) {
    std::string text = H323GetAliasAddressString(alias);
    if (!text.empty())
      return PString(text);
  }
  return PString();
}

PStringList AliasTexts(const PASN_ArrayOf<H225_AliasAddress>& aliases)
{
  PStringList list;
  for (const H225_AliasAddress& alias : aliases) {
    std::string text = H323GetAliasAddressString(alias);
    if (!text.empty())
      list.AppendString(PString(text));
  }
  return list;
}

// The called side names itself in ALERTING and CONNECT: the Q.931 display and its primary
// alias in the given field.
template <class UUIE>
void NameAnsweringParty(Q931& q931, const PString& localName, UUIE& body, unsigned field,
                        PASN_ArrayOf<H225_AliasAddress>& aliases)
{
  // With no local user name, the message carries neither a display nor an answering alias.
  if (localName.IsEmpty())
    return;
  q931.SetDisplayName(std::string_view(localName));
  H225_AliasAddress alias;
  // The display is set even when the name cannot become an alias. The optional field is included
  // only together with an appended alias, so it is never present but empty.
  if (H323SetAliasAddress(alias, std::string_view(localName))) {
    body.IncludeOptionalField(field);
    aliases.Append(alias);
  }
}

BOOL FindE164(const PASN_ArrayOf<H225_AliasAddress>& aliases, PString& number)
{
  for (const H225_AliasAddress& alias : aliases) {
    // Only dialledDigits and partyNumber aliases count as numbers. An h323_ID that happens to read
    // "8002" does not.
    if (alias.GetTag() == H225_AliasAddress::e_dialledDigits || alias.GetTag() == H225_AliasAddress::e_partyNumber) {
      std::string text = H323GetAliasAddressString(alias);
      if (!text.empty()) {
        number = PString(text);
        return TRUE;
      }
    }
  }
  return FALSE;
}

}  // namespace

H323SignalPDU::H323SignalPDU() {}

// Common to every message we send: Q.931 header with the call reference (flagged when we
// are the called side), the UUIE body, whether we tunnel H.245.
#define H323_BEGIN_MESSAGE(q931Type, tag, Type)                                                             \
  q931pdu = Q931(q931Type, uint16_t(connection.GetCallReference()), connection.HadAnsweredCall() != FALSE); \
  m_h323_uu_pdu = H225_H323_UserInformation();                                                              \
  m_h323_uu_pdu.m_h323_uu_pdu.m_h245Tunnelling = connection.IsH245Tunneling() != FALSE;                     \
  Type& body = SelectBody<Type>(m_h323_uu_pdu, tag);                                                        \
  H323SetH225ProtocolIdentifier(body.m_protocolIdentifier)

H225_Setup_UUIE& H323SignalPDU::BuildSetup(const H323Connection& connection, const PString& destinationAlias,
                                           const H323TransportAddress& destCallSignalAddress)
{
  // The macro replaces any earlier Q.931 header and user-user information of this PDU. It declares
  // body as the selected Setup UUIE, which is returned so the caller can add fields before Write.
  H323_BEGIN_MESSAGE(Q931::SetupMsg, Body::e_setup, H225_Setup_UUIE);
  H323EndPoint& endpoint = connection.GetEndPoint();
  const PString& localName = endpoint.GetLocalUserName();

  // Any video capability among the local ones makes the bearer unrestricted digital; audio-only
  // calls announce speech.
  BOOL video = connection.GetLocalCapabilities().FindCapability(H323Capability::e_Video) != nullptr;
  if (video)
    q931pdu.SetBearerCapability(Q931::TransferUnrestrictedDigital, 6);
  else
    q931pdu.SetBearerCapability(Q931::TransferSpeech);
  if (!localName.IsEmpty()) {
    q931pdu.SetDisplayName(std::string_view(localName));
    if (IsDigits(localName))
      q931pdu.SetCallingPartyNumber(std::string_view(localName));
  }
  // The called party number is set only for an all-digit destination alias, such as "8002" but not
  // "alice".
  if (IsDigits(destinationAlias))
    q931pdu.SetCalledPartyNumber(std::string_view(destinationAlias));

  // The caller is named by its primary alias only: further aliases may be private to the
  // registration (an account password registered as an alias) and are not for the far end.
  if (!localName.IsEmpty()) {
    H225_AliasAddress alias;
    if (H323SetAliasAddress(alias, std::string_view(localName))) {
      body.IncludeOptionalField(H225_Setup_UUIE::e_sourceAddress);
      body.m_sourceAddress.Append(alias);
    }
  }
  endpoint.SetEndpointTypeInfo(body.m_sourceInfo);

  // An empty destination alias, or one that H323SetAliasAddress rejects, leaves destinationAddress
  // out.
  if (!destinationAlias.IsEmpty()) {
    H225_AliasAddress alias;
    if (H323SetAliasAddress(alias, std::string_view(destinationAlias))) {
      body.IncludeOptionalField(H225_Setup_UUIE::e_destinationAddress);
      body.m_destinationAddress.Append(alias);
    }
  }
  // The optional field is included only after SetPDU has filled it, so an address that cannot be
  // expressed is omitted rather than sent blank.
  if (!destCallSignalAddress.IsEmpty() && destCallSignalAddress.SetPDU(body.m_destCallSignalAddress))
    body.IncludeOptionalField(H225_Setup_UUIE::e_destCallSignalAddress);

  H323TransportAddress local = connection.GetSignallingLocalAddress();
  if (!local.IsEmpty() && local.SetPDU(body.m_sourceCallSignalAddress))
    body.IncludeOptionalField(H225_Setup_UUIE::e_sourceCallSignalAddress);

  // A Setup always opens a new point-to-point conference. The conference and call identifiers come
  // from the connection, and every builder below writes the same call identifier, so all messages
  // of a call share it.
  body.m_activeMC = false;
  SetGuid(body.m_conferenceID, connection.GetConferenceIdentifier());
  body.m_conferenceGoal.SetTag(H225_Setup_UUIE_conferenceGoal::e_create);
  body.m_callType.SetTag(H225_CallType::e_pointToPoint);
  SetGuid(body.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  body.m_mediaWaitForConnect = false;
  body.m_canOverlapSend = false;
  body.m_multipleCalls = false;
  body.m_maintainConnection = false;
  return body;
}

H225_CallProceeding_UUIE& H323SignalPDU::BuildCallProceeding(const H323Connection& connection)
{
  H323_BEGIN_MESSAGE(Q931::CallProceedingMsg, Body::e_callProceeding, H225_CallProceeding_UUIE);
  connection.GetEndPoint().SetEndpointTypeInfo(body.m_destinationInfo);
  SetGuid(body.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  body.m_multipleCalls = false;
  body.m_maintainConnection = false;
  return body;
}

H225_Alerting_UUIE& H323SignalPDU::BuildAlerting(const H323Connection& connection)
{
  H323_BEGIN_MESSAGE(Q931::AlertingMsg, Body::e_alerting, H225_Alerting_UUIE);
  H323EndPoint& endpoint = connection.GetEndPoint();
  endpoint.SetEndpointTypeInfo(body.m_destinationInfo);
  SetGuid(body.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  body.m_multipleCalls = false;
  body.m_maintainConnection = false;
  // Names the answering side in alertingAddress. BuildConnect does the same with connectedAddress.
  NameAnsweringParty(q931pdu, endpoint.GetLocalUserName(), body, H225_Alerting_UUIE::e_alertingAddress,
                     body.m_alertingAddress);
  return body;
}

H225_Connect_UUIE& H323SignalPDU::BuildConnect(const H323Connection& connection)
{
  H323_BEGIN_MESSAGE(Q931::ConnectMsg, Body::e_connect, H225_Connect_UUIE);
  H323EndPoint& endpoint = connection.GetEndPoint();
  endpoint.SetEndpointTypeInfo(body.m_destinationInfo);
  SetGuid(body.m_conferenceID, connection.GetConferenceIdentifier());
  SetGuid(body.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  body.m_multipleCalls = false;
  body.m_maintainConnection = false;
  NameAnsweringParty(q931pdu, endpoint.GetLocalUserName(), body, H225_Connect_UUIE::e_connectedAddress,
                     body.m_connectedAddress);
  return body;
}

H225_ReleaseComplete_UUIE& H323SignalPDU::BuildReleaseComplete(const H323Connection& connection)
{
  H323_BEGIN_MESSAGE(Q931::ReleaseCompleteMsg, Body::e_releaseComplete, H225_ReleaseComplete_UUIE);
  SetGuid(body.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  return body;
}

H225_Facility_UUIE* H323SignalPDU::BuildFacility(const H323Connection& connection, BOOL empty)
{
  // An empty Facility has no UUIE: the body tag is e_empty and nullptr is returned, so callers
  // must check the result before filling fields. The header steps are repeated here because the
  // macro would select a Facility body.
  if (empty) {
    q931pdu = Q931(Q931::FacilityMsg, uint16_t(connection.GetCallReference()), connection.HadAnsweredCall() != FALSE);
    m_h323_uu_pdu = H225_H323_UserInformation();
    m_h323_uu_pdu.m_h323_uu_pdu.m_h245Tunnelling = connection.IsH245Tunneling() != FALSE;
    m_h323_uu_pdu.m_h323_uu_pdu.m_h323_message_body.SetTag(Body::e_empty);
    return nullptr;
  }
  H323_BEGIN_MESSAGE(Q931::FacilityMsg, Body::e_facility, H225_Facility_UUIE);
  body.IncludeOptionalField(H225_Facility_UUIE::e_conferenceID);
  SetGuid(body.m_conferenceID, connection.GetConferenceIdentifier());
  SetGuid(body.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  // The reason defaults to undefinedReason; callers can change it through the returned pointer.
  body.m_reason.SetTag(H225_FacilityReason::e_undefinedReason);
  body.m_multipleCalls = false;
  body.m_maintainConnection = false;
  return &body;
}

H225_Progress_UUIE& H323SignalPDU::BuildProgress(const H323Connection& connection)
{
  H323_BEGIN_MESSAGE(Q931::ProgressMsg, Body::e_progress, H225_Progress_UUIE);
  connection.GetEndPoint().SetEndpointTypeInfo(body.m_destinationInfo);
  SetGuid(body.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  body.m_multipleCalls = false;
  body.m_maintainConnection = false;
  return body;
}

H225_Status_UUIE& H323SignalPDU::BuildStatus(const H323Connection& connection)
{
  H323_BEGIN_MESSAGE(Q931::StatusMsg, Body::e_status, H225_Status_UUIE);
  SetGuid(body.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  return body;
}

H225_Information_UUIE& H323SignalPDU::BuildInformation(const H323Connection& connection)
{
  H323_BEGIN_MESSAGE(Q931::InformationMsg, Body::e_information, H225_Information_UUIE);
  SetGuid(body.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  return body;
}

H225_Notify_UUIE& H323SignalPDU::BuildNotify(const H323Connection& connection)
{
  H323_BEGIN_MESSAGE(Q931::NotifyMsg, Body::e_notify, H225_Notify_UUIE);
  SetGuid(body.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  return body;
}

#undef H323_BEGIN_MESSAGE

BOOL H323SignalPDU::Read(const std::vector<BYTE>& bytes, PString* error)
{
  std::string q931Error;
  // The user-user information is cleared first, so a failed decode or a message without it leaves
  // no stale body, and GetBodyTag then reports NoTag.
  m_h323_uu_pdu = H225_H323_UserInformation();
  if (!q931pdu.Decode(bytes, &q931Error)) {
    if (error)
      *error = "Q.931: " + q931Error;
    return FALSE;
  }
  // A Q.931 message without a User-user IE is accepted and reads as a body-less PDU.
  if (!q931pdu.HasIE(Q931::UserUserIE))
    return TRUE;
  PER_Error perError;
  if (!q931pdu.GetH225(m_h323_uu_pdu, &perError)) {
    // The user-user information is cleared again after a failed H.225.0 decode, so partly decoded
    // fields are not visible. The error text, when requested, is prefixed with the layer that
    // failed.
    m_h323_uu_pdu = H225_H323_UserInformation();
    if (error)
      *error = "H.225.0: " + perError.ToString();
    return FALSE;
  }
  return TRUE;
}

std::vector<BYTE> H323SignalPDU::Write() const
{
  // Works on a copy, so Write stays const and the stored header never holds an encoded user-user
  // IE.
  Q931 message = q931pdu;
  // The user-user IE is attached only when a body is selected. If it cannot be encoded, an empty
  // vector is returned instead of a Q.931 message missing its body.
  if (m_h323_uu_pdu.m_h323_uu_pdu.m_h323_message_body.GetTag() != PASN_Choice::NoTag && !message.SetH225(m_h323_uu_pdu))
    return {};
  return message.Encode();
}

unsigned H323SignalPDU::GetBodyTag() const
{
  return m_h323_uu_pdu.m_h323_uu_pdu.m_h323_message_body.GetTag();
}

PString H323SignalPDU::GetQ931Display() const
{
  return PString(q931pdu.GetDisplayName());
}

PStringList H323SignalPDU::GetPartyAliases(BOOL source) const
{
  // Only a Setup carries source and destination alias lists. Any other body, or an absent field,
  // gives an empty list.
  if (GetBodyTag() != Body::e_setup)
    return PStringList();
  const H225_Setup_UUIE& setup = m_h323_uu_pdu.m_h323_uu_pdu.m_h323_message_body;
  unsigned field = source ? H225_Setup_UUIE::e_sourceAddress : H225_Setup_UUIE::e_destinationAddress;
  if (!setup.HasOptionalField(field))
    return PStringList();
  return AliasTexts(source ? setup.m_sourceAddress : setup.m_destinationAddress);
}

PStringList H323SignalPDU::GetSourceAliases() const
{
  return GetPartyAliases(TRUE);
}

PStringList H323SignalPDU::GetDestinationAliases() const
{
  return GetPartyAliases(FALSE);
}

// The Setup alias lists are searched first, then the Q.931 calling or called party number. For
// example, a Setup with sourceAddress h323_ID "alice" and calling party number "8002" yields
// "8002" for the source.
BOOL H323SignalPDU::GetPartyE164(BOOL source, PString& number) const
{
  if (GetBodyTag() == Body::e_setup) {
    const H225_Setup_UUIE& setup = m_h323_uu_pdu.m_h323_uu_pdu.m_h323_message_body;
    unsigned field = source ? H225_Setup_UUIE::e_sourceAddress : H225_Setup_UUIE::e_destinationAddress;
    if (setup.HasOptionalField(field) && FindE164(source ? setup.m_sourceAddress : setup.m_destinationAddress, number))
      return TRUE;
  }
  std::string digits;
  BOOL found = source ? q931pdu.GetCallingPartyNumber(digits) : q931pdu.GetCalledPartyNumber(digits);
  // A number IE that is present but empty counts as not found and leaves number unchanged.
  if (!found || digits.empty())
    return FALSE;
  number = PString(digits);
  return TRUE;
}

BOOL H323SignalPDU::GetSourceE164(PString& number) const
{
  return GetPartyE164(TRUE, number);
}

BOOL H323SignalPDU::GetDestinationE164(PString& number) const
{
  return GetPartyE164(FALSE, number);
}

PString H323SignalPDU::GetRemotePartyAlias() const
{
  const Body& body = m_h323_uu_pdu.m_h323_uu_pdu.m_h323_message_body;
  PString name;
  // Each message names the remote party in its own field: a Setup by the caller's sourceAddress,
  // Alerting and Connect by the answering alias.
  switch (body.GetTag()) {
    case Body::e_setup: {
      const H225_Setup_UUIE& setup = body;
      if (setup.HasOptionalField(H225_Setup_UUIE::e_sourceAddress))
        name = FirstAlias(setup.m_sourceAddress);
      break;
    }
    case Body::e_alerting: {
      const H225_Alerting_UUIE& alerting = body;
      if (alerting.HasOptionalField(H225_Alerting_UUIE::e_alertingAddress))
        name = FirstAlias(alerting.m_alertingAddress);
      break;
    }
    case Body::e_connect: {
      const H225_Connect_UUIE& connect = body;
      if (connect.HasOptionalField(H225_Connect_UUIE::e_connectedAddress))
        name = FirstAlias(connect.m_connectedAddress);
      break;
    }
    default:
      break;
  }
  // Falls back to the Q.931 display, so a Connect without connectedAddress but with display "Bob"
  // yields "Bob".
  if (name.IsEmpty())
    name = GetQ931Display();
  if (name.IsEmpty()) {
    std::string digits;
    // Only a Setup's calling party number is used as the last resort. For other messages the
    // result may stay empty.
    if (q931pdu.GetMessageType() == Q931::SetupMsg ? q931pdu.GetCallingPartyNumber(digits) : FALSE)
      name = PString(digits);
  }
  return name;
}
