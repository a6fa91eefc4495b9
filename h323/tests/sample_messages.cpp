// Test helper: one well-filled example of every message the stack sends.
#include "sample_messages.h"

#include <cstdio>
#include <cstdlib>

#include "h323/h235auth.h"
#include "h323/h323pdu.h"
#include "h323/q931.h"

namespace {

const uint32_t kGatekeeperIp = 0x0A000002;  // 10.0.0.2
const uint32_t kEndpointIp = 0x0A000001;    // 10.0.0.1
// kGuid's 16 characters, without the terminator, serve as every conference ID and call identifier.
// Printed in hex they give 30313233-3435-3637-3839-616263646566, the form the ARQ and Setup
// expectations use.
const char kGuid[] = "0123456789abcdef";    // fixed identifiers keep the samples reproducible

// Failing to encode a sample is fatal: the sample name and PER error go to standard error and the
// process aborts, so no caller ever sees a shorter list.
[[noreturn]] void Abort(const std::string& what, const PER_Error& e)
{
  std::fprintf(stderr, "sample %s does not encode: %s\n", what.c_str(), e.ToString().c_str());
  std::abort();
}

// Works for any type with Encode(out, err): RAS messages, H.245 messages and single OLCs alike. It
// either returns the complete octets or does not return at all.
template <class T>
std::vector<uint8_t> Encode(const T& value, const std::string& name)
{
  std::vector<uint8_t> out;
  PER_Error e;
  if (!value.Encode(out, &e))
    Abort(name, e);
  return out;
}

// Appends two aliases in this order, dialled digits then an H.323 ID. Expectations that name both
// the number and the name rely on both being present.
void Alias(PASN_ArrayOf<H225_AliasAddress>& list, const char* digits, const char* name)
{
  H323SetAliasDialedDigits(list.Append(), digits);
  H323SetAliasH323ID(list.Append(), name);
}

// Sets fixed T.35 country, extension and manufacturer codes, plus product and version strings.
// Each optional field is marked present with IncludeOptionalField before its value is set.
void Vendor(H225_VendorIdentifier& v)
{
  v.m_vendor.m_t35CountryCode = 38;
  v.m_vendor.m_t35Extension = 0;
  v.m_vendor.m_manufacturerCode = 20310;
  v.IncludeOptionalField(H225_VendorIdentifier::e_productId);
  v.m_productId = "Orvane";
  v.IncludeOptionalField(H225_VendorIdentifier::e_versionId);
  v.m_versionId = "2.00";
}

// Marks vendor and terminal present and fills in the vendor. Every endpoint type, terminal type,
// source info and destination info in these samples comes from here.
void Terminal(H225_EndpointType& t)
{
  t.IncludeOptionalField(H225_EndpointType::e_vendor);
  Vendor(t.m_vendor);
  t.IncludeOptionalField(H225_EndpointType::e_terminal);
}

// Appends one clear token with OID, timestamp and general ID set. The timestamp is the same fixed
// value the crypto token uses, so the encoding does not change between runs.
void ClearToken(PASN_ArrayOf<H235_ClearToken>& tokens)
{
  H235_ClearToken& t = tokens.Append();
  t.m_tokenOID.SetValue("1.2.840.113548.10.1.2.1");
  t.IncludeOptionalField(H235_ClearToken::e_timeStamp);
  t.m_timeStamp = 1700000000;
  t.IncludeOptionalField(H235_ClearToken::e_generalID);
  t.m_generalID = "gk-orvane";
}

// H235MakeEPPwdHash builds the token from the alias, a fixed time and the password. The fixed time
// keeps the hash, and so the encoded sample, the same on every run; a failure aborts.
void CryptoToken(PASN_ArrayOf<H225_CryptoH323Token>& tokens)
{
  H225_AliasAddress alias;
  H323SetAliasH323ID(alias, "alice");
  if (!H235MakeEPPwdHash(tokens.Append(), alias, 1700000000, "secret"))
    std::abort();
}

// Only selects the RAS alternative. Each caller then binds a reference of the body type to m and
// fills it, e.g. H225_GatekeeperRequest& grq = m after selecting e_gatekeeperRequest.
H225_RasMessage Ras(unsigned tag)
{
  H225_RasMessage m;
  m.SetTag(tag);
  return m;
}

// Encodes m, aborting on failure, and records the octets with the RAS kind and the substrings
// expected in a text dump of the message.
void AddRas(std::vector<SampleMessage>& out, const std::string& name, const H225_RasMessage& m,
            std::vector<std::string> expects)
{
  out.push_back({name, SampleMessage::Ras, Encode(m, name), std::move(expects)});
}

// ---------------------------------------------------------------- RAS

void RasSamples(std::vector<SampleMessage>& out)
{
  {
    // The fullest GRQ: endpoint aliases, an authentication mechanism, an algorithm OID and a clear
    // token, so one message covers many optional fields.
    H225_RasMessage m = Ras(H225_RasMessage::e_gatekeeperRequest);
    H225_GatekeeperRequest& grq = m;
    grq.m_requestSeqNum = 101;
    H323SetH225ProtocolIdentifier(grq.m_protocolIdentifier);
    H323SetTransportAddress(grq.m_rasAddress, kEndpointIp, 1719);
    Terminal(grq.m_endpointType);
    grq.IncludeOptionalField(H225_GatekeeperRequest::e_endpointAlias);
    Alias(grq.m_endpointAlias, "8001", "alice");
    grq.IncludeOptionalField(H225_GatekeeperRequest::e_authenticationCapability);
    grq.m_authenticationCapability.Append().SetTag(H235_AuthenticationMechanism::e_pwdHash);
    grq.IncludeOptionalField(H225_GatekeeperRequest::e_algorithmOIDs);
    grq.m_algorithmOIDs.Append().SetValue(H235_MD5_OID);
    // empty variable-size strings followed by more fields (alignment of empty contents)
    grq.IncludeOptionalField(H225_GatekeeperRequest::e_tokens);
    // The token's OID is "0.0", and only the DH key and random are marked present. The generator
    // is given 3 bits with bit 0 set; the key's other fields stay as constructed.
    H235_ClearToken& dh = grq.m_tokens.Append();
    dh.m_tokenOID.SetValue("0.0");
    dh.IncludeOptionalField(H235_ClearToken::e_dhkey);
    dh.m_dhkey.m_generator.SetSize(3);
    dh.m_dhkey.m_generator.Set(0);
    dh.IncludeOptionalField(H235_ClearToken::e_random);
    dh.m_random = 4242;
    AddRas(out, "GRQ", m,
           {"gatekeeperRequest", "requestSeqNum: 101", "8001", "alice", "1.2.840.113549.2.5", "random: 4242"});
  }
  {
    // GCF repeats GRQ's sequence number 101, as each confirm in this file repeats its request's
    // number; rejects use numbers of their own.
    H225_RasMessage m = Ras(H225_RasMessage::e_gatekeeperConfirm);
    H225_GatekeeperConfirm& gcf = m;
    gcf.m_requestSeqNum = 101;
    H323SetH225ProtocolIdentifier(gcf.m_protocolIdentifier);
    gcf.IncludeOptionalField(H225_GatekeeperConfirm::e_gatekeeperIdentifier);
    gcf.m_gatekeeperIdentifier = "gk-orvane";
    H323SetTransportAddress(gcf.m_rasAddress, kGatekeeperIp, 1719);
    AddRas(out, "GCF", m, {"gatekeeperConfirm", "gk-orvane", "10.0.0.2"});
  }
  {
    H225_RasMessage m = Ras(H225_RasMessage::e_gatekeeperReject);
    H225_GatekeeperReject& grj = m;
    grj.m_requestSeqNum = 102;
    H323SetH225ProtocolIdentifier(grj.m_protocolIdentifier);
    grj.m_rejectReason.SetTag(H225_GatekeeperRejectReason::e_terminalExcluded);
    AddRas(out, "GRJ", m, {"gatekeeperReject", "terminalExcluded"});
  }
  {
    // An RRQ with one alias of every kind the helpers set: dialled digits, H.323 ID, URL, e-mail,
    // party number and transport address. It also carries a clear token and a crypto token.
    H225_RasMessage m = Ras(H225_RasMessage::e_registrationRequest);
    H225_RegistrationRequest& rrq = m;
    rrq.m_requestSeqNum = 103;
    H323SetH225ProtocolIdentifier(rrq.m_protocolIdentifier);
    rrq.m_discoveryComplete = true;
    H323SetTransportAddress(rrq.m_callSignalAddress.Append(), kEndpointIp, 1720);
    H323SetTransportAddress(rrq.m_rasAddress.Append(), kEndpointIp, 1719);
    Terminal(rrq.m_terminalType);
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_terminalAlias);
    Alias(rrq.m_terminalAlias, "8001", "alice");
    H323SetAliasUrlID(rrq.m_terminalAlias.Append(), "h323:alice@example.org");
    H323SetAliasEmailID(rrq.m_terminalAlias.Append(), "alice@example.org");
    H323SetAliasPartyNumber(rrq.m_terminalAlias.Append(), "862155550100");
    H225_TransportAddress tid;
    H323SetTransportAddress(tid, kEndpointIp, 1720);
    H323SetAliasTransportID(rrq.m_terminalAlias.Append(), tid);
    Vendor(rrq.m_endpointVendor);
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_timeToLive);
    rrq.m_timeToLive = 600;
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_tokens);
    ClearToken(rrq.m_tokens);
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_cryptoTokens);
    CryptoToken(rrq.m_cryptoTokens);
    AddRas(out, "RRQ", m,
           {"registrationRequest", "requestSeqNum: 103", "8001", "alice", "h323:alice@example.org", "alice@example.org",
            "862155550100", "timeToLive: 600", "cryptoEPPwdHash", "gk-orvane", "1.2.840.113548.10.1.2.1", "10.0.0.1",
            "1720"});
  }
  {
    // A keep-alive RRQ: no aliases or tokens, and keepAlive true. It carries the endpoint
    // identifier the RCF below assigns and the gatekeeper identifier from GCF; discoveryComplete
    // is false here.
    H225_RasMessage m = Ras(H225_RasMessage::e_registrationRequest);
    H225_RegistrationRequest& rrq = m;
    rrq.m_requestSeqNum = 104;
    H323SetH225ProtocolIdentifier(rrq.m_protocolIdentifier);
    rrq.m_discoveryComplete = false;
    H323SetTransportAddress(rrq.m_callSignalAddress.Append(), kEndpointIp, 1720);
    H323SetTransportAddress(rrq.m_rasAddress.Append(), kEndpointIp, 1719);
    Terminal(rrq.m_terminalType);
    Vendor(rrq.m_endpointVendor);
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_gatekeeperIdentifier);
    rrq.m_gatekeeperIdentifier = "gk-orvane";
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_timeToLive);
    rrq.m_timeToLive = 600;
    rrq.m_keepAlive = true;
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_endpointIdentifier);
    rrq.m_endpointIdentifier = "ep-8001";
    AddRas(out, "RRQ-keepAlive", m, {"registrationRequest", "keepAlive: True", "ep-8001", "gk-orvane"});
  }
  {
    // endpointIdentifier is assigned with no IncludeOptionalField call, unlike
    // gatekeeperIdentifier and timeToLive. RCF's timeToLive of 300 is lower than the 600 the RRQ
    // asked for.
    H225_RasMessage m = Ras(H225_RasMessage::e_registrationConfirm);
    H225_RegistrationConfirm& rcf = m;
    rcf.m_requestSeqNum = 103;
    H323SetH225ProtocolIdentifier(rcf.m_protocolIdentifier);
    H323SetTransportAddress(rcf.m_callSignalAddress.Append(), kGatekeeperIp, 1720);
    rcf.IncludeOptionalField(H225_RegistrationConfirm::e_terminalAlias);
    Alias(rcf.m_terminalAlias, "8001", "alice");
    rcf.IncludeOptionalField(H225_RegistrationConfirm::e_gatekeeperIdentifier);
    rcf.m_gatekeeperIdentifier = "gk-orvane";
    rcf.m_endpointIdentifier = "ep-8001";
    rcf.IncludeOptionalField(H225_RegistrationConfirm::e_timeToLive);
    rcf.m_timeToLive = 300;
    AddRas(out, "RCF", m, {"registrationConfirm", "ep-8001", "timeToLive: 300", "gk-orvane"});
  }
  {
    // duplicateAlias is a reason that carries a list of aliases. SetTag selects it, and GetAs with
    // the list type reaches that list so the clashing "8001" can be added.
    H225_RasMessage m = Ras(H225_RasMessage::e_registrationReject);
    H225_RegistrationReject& rrj = m;
    rrj.m_requestSeqNum = 105;
    H323SetH225ProtocolIdentifier(rrj.m_protocolIdentifier);
    rrj.m_rejectReason.SetTag(H225_RegistrationRejectReason::e_duplicateAlias);
    auto& dup = rrj.m_rejectReason.GetAs<PASN_ArrayOf<H225_AliasAddress>>();
    H323SetAliasDialedDigits(dup.Append(), "8001");
    AddRas(out, "RRJ", m, {"registrationReject", "duplicateAlias", "8001"});
  }
  {
    // URQ names the endpoint both by alias and by the identifier RCF gave it, with maintenance as
    // the reason.
    H225_RasMessage m = Ras(H225_RasMessage::e_unregistrationRequest);
    H225_UnregistrationRequest& urq = m;
    urq.m_requestSeqNum = 106;
    H323SetTransportAddress(urq.m_callSignalAddress.Append(), kEndpointIp, 1720);
    urq.IncludeOptionalField(H225_UnregistrationRequest::e_endpointAlias);
    Alias(urq.m_endpointAlias, "8001", "alice");
    urq.IncludeOptionalField(H225_UnregistrationRequest::e_endpointIdentifier);
    urq.m_endpointIdentifier = "ep-8001";
    urq.IncludeOptionalField(H225_UnregistrationRequest::e_reason);
    urq.m_reason.SetTag(H225_UnregRequestReason::e_maintenance);
    AddRas(out, "URQ", m, {"unregistrationRequest", "ep-8001", "maintenance"});
  }
  {
    // UCF sets only its sequence number, 106, which matches the URQ.
    H225_RasMessage m = Ras(H225_RasMessage::e_unregistrationConfirm);
    H225_UnregistrationConfirm& ucf = m;
    ucf.m_requestSeqNum = 106;
    AddRas(out, "UCF", m, {"unregistrationConfirm", "requestSeqNum: 106"});
  }
  {
    H225_RasMessage m = Ras(H225_RasMessage::e_unregistrationReject);
    H225_UnregistrationReject& urj = m;
    urj.m_requestSeqNum = 107;
    urj.m_rejectReason.SetTag(H225_UnregRejectReason::e_callInProgress);
    AddRas(out, "URJ", m, {"unregistrationReject", "callInProgress"});
  }
  {
    // ARQ for a point-to-point call to 8002. callReferenceValue 4660 is 0x1234, the Q.931 call
    // reference of the call signalling samples; conference and call identifier both come from
    // kGuid.
    H225_RasMessage m = Ras(H225_RasMessage::e_admissionRequest);
    H225_AdmissionRequest& arq = m;
    arq.m_requestSeqNum = 108;
    arq.m_callType.SetTag(H225_CallType::e_pointToPoint);
    arq.m_endpointIdentifier = "ep-8001";
    arq.IncludeOptionalField(H225_AdmissionRequest::e_destinationInfo);
    H323SetAliasDialedDigits(arq.m_destinationInfo.Append(), "8002");
    Alias(arq.m_srcInfo, "8001", "alice");
    // Bandwidth requested is 1280; later, BRQ asks for 2560, BCF grants 2000 and BRJ allows 640.
    arq.m_bandWidth = 1280;
    arq.m_callReferenceValue = 4660;
    arq.m_conferenceID = std::string_view(kGuid, 16);
    arq.m_answerCall = false;
    arq.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    arq.IncludeOptionalField(H225_AdmissionRequest::e_cryptoTokens);
    CryptoToken(arq.m_cryptoTokens);
    AddRas(out, "ARQ", m,
           {"admissionRequest", "8002", "bandWidth: 1280", "callReferenceValue: 4660",
            "30313233-3435-3637-3839-616263646566"});
  }
  {
    H225_RasMessage m = Ras(H225_RasMessage::e_admissionConfirm);
    H225_AdmissionConfirm& acf = m;
    acf.m_requestSeqNum = 108;
    acf.m_bandWidth = 1280;
    acf.m_callModel.SetTag(H225_CallModel::e_direct);
    H323SetTransportAddress(acf.m_destCallSignalAddress, 0x0A000003, 1720);
    acf.IncludeOptionalField(H225_AdmissionConfirm::e_irrFrequency);
    acf.m_irrFrequency = 120;
    AddRas(out, "ACF", m, {"admissionConfirm", "10.0.0.3", "irrFrequency: 120"});
  }
  {
    H225_RasMessage m = Ras(H225_RasMessage::e_admissionReject);
    H225_AdmissionReject& arj = m;
    arj.m_requestSeqNum = 109;
    arj.m_rejectReason.SetTag(H225_AdmissionRejectReason::e_calledPartyNotRegistered);
    AddRas(out, "ARJ", m, {"admissionReject", "calledPartyNotRegistered"});
  }
  {
    // BRQ, like DRQ, names the call three ways: endpoint identifier, conference ID with
    // callReferenceValue 4660, and call identifier.
    H225_RasMessage m = Ras(H225_RasMessage::e_bandwidthRequest);
    H225_BandwidthRequest& brq = m;
    brq.m_requestSeqNum = 110;
    brq.m_endpointIdentifier = "ep-8001";
    brq.m_conferenceID = std::string_view(kGuid, 16);
    brq.m_callReferenceValue = 4660;
    brq.m_bandWidth = 2560;
    brq.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddRas(out, "BRQ", m, {"bandwidthRequest", "bandWidth: 2560"});
  }
  {
    H225_RasMessage m = Ras(H225_RasMessage::e_bandwidthConfirm);
    H225_BandwidthConfirm& bcf = m;
    bcf.m_requestSeqNum = 110;
    bcf.m_bandWidth = 2000;
    AddRas(out, "BCF", m, {"bandwidthConfirm", "bandWidth: 2000"});
  }
  {
    // BRJ gives insufficientResources, with 640 as the bandwidth it would allow.
    H225_RasMessage m = Ras(H225_RasMessage::e_bandwidthReject);
    H225_BandwidthReject& brj = m;
    brj.m_requestSeqNum = 111;
    brj.m_rejectReason.SetTag(H225_BandRejectReason::e_insufficientResources);
    brj.m_allowedBandWidth = 640;
    AddRas(out, "BRJ", m, {"bandwidthReject", "insufficientResources", "allowedBandWidth: 640"});
  }
  {
    // DRQ uses the same endpoint, conference and call identifiers and call reference as the ARQ,
    // with reason normalDrop.
    H225_RasMessage m = Ras(H225_RasMessage::e_disengageRequest);
    H225_DisengageRequest& drq = m;
    drq.m_requestSeqNum = 112;
    drq.m_endpointIdentifier = "ep-8001";
    drq.m_conferenceID = std::string_view(kGuid, 16);
    drq.m_callReferenceValue = 4660;
    drq.m_disengageReason.SetTag(H225_DisengageReason::e_normalDrop);
    drq.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddRas(out, "DRQ", m, {"disengageRequest", "normalDrop"});
  }
  {
    H225_RasMessage m = Ras(H225_RasMessage::e_disengageConfirm);
    H225_DisengageConfirm& dcf = m;
    dcf.m_requestSeqNum = 112;
    AddRas(out, "DCF", m, {"disengageConfirm", "requestSeqNum: 112"});
  }
  {
    H225_RasMessage m = Ras(H225_RasMessage::e_disengageReject);
    H225_DisengageReject& drj = m;
    drj.m_requestSeqNum = 113;
    drj.m_rejectReason.SetTag(H225_DisengageRejectReason::e_notRegistered);
    AddRas(out, "DRJ", m, {"disengageReject", "notRegistered"});
  }
  {
    // IRQ with callReferenceValue 0 and kGuid as call identifier; the IRR answers with sequence
    // number 114.
    H225_RasMessage m = Ras(H225_RasMessage::e_infoRequest);
    H225_InfoRequest& irq = m;
    irq.m_requestSeqNum = 114;
    irq.m_callReferenceValue = 0;
    irq.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddRas(out, "IRQ", m, {"infoRequest", "requestSeqNum: 114"});
  }
  {
    // IRR repeats the endpoint's registration data: type, identifier, RAS address on port 1719,
    // call signalling address on port 1720 and its two aliases.
    H225_RasMessage m = Ras(H225_RasMessage::e_infoRequestResponse);
    H225_InfoRequestResponse& irr = m;
    irr.m_requestSeqNum = 114;
    Terminal(irr.m_endpointType);
    irr.m_endpointIdentifier = "ep-8001";
    H323SetTransportAddress(irr.m_rasAddress, kEndpointIp, 1719);
    H323SetTransportAddress(irr.m_callSignalAddress.Append(), kEndpointIp, 1720);
    irr.IncludeOptionalField(H225_InfoRequestResponse::e_endpointAlias);
    Alias(irr.m_endpointAlias, "8001", "alice");
    AddRas(out, "IRR", m, {"infoRequestResponse", "ep-8001", "8001"});
  }
  {
    H225_RasMessage m = Ras(H225_RasMessage::e_requestInProgress);
    H225_RequestInProgress& rip = m;
    rip.m_requestSeqNum = 115;
    rip.m_delay = 5000;
    AddRas(out, "RIP", m, {"requestInProgress", "delay: 5000"});
  }
  {
    H225_RasMessage m = Ras(H225_RasMessage::e_unknownMessageResponse);
    H225_UnknownMessageResponse& xrs = m;
    xrs.m_requestSeqNum = 116;
    // The explicit length 3 makes the string_view hold exactly these octets; the dump shows them
    // as the hex text 7f0102.
    xrs.m_messageNotUnderstood = std::string_view("\x7f\x01\x02", 3);
    AddRas(out, "unknownMessageResponse", m, {"unknownMessageResponse", "7f0102"});
  }
}

// ---------------------------------------------------------------- H.245 pieces

H245_MultimediaSystemControlMessage Request(unsigned tag)
{
  // Request, Response, Command and Indication each select one of the four top-level alternatives
  // and set the inner choice to tag. Body then reaches the inner alternative's contents.
  H245_MultimediaSystemControlMessage m;
  m.Select<H245_RequestMessage>(H245_MultimediaSystemControlMessage::e_request).SetTag(tag);
  return m;
}
H245_MultimediaSystemControlMessage Response(unsigned tag)
{
  H245_MultimediaSystemControlMessage m;
  m.Select<H245_ResponseMessage>(H245_MultimediaSystemControlMessage::e_response).SetTag(tag);
  return m;
}
H245_MultimediaSystemControlMessage Command(unsigned tag)
{
  H245_MultimediaSystemControlMessage m;
  m.Select<H245_CommandMessage>(H245_MultimediaSystemControlMessage::e_command).SetTag(tag);
  return m;
}
H245_MultimediaSystemControlMessage Indication(unsigned tag)
{
  H245_MultimediaSystemControlMessage m;
  m.Select<H245_IndicationMessage>(H245_MultimediaSystemControlMessage::e_indication).SetTag(tag);
  return m;
}

template <class T>
T& Body(H245_MultimediaSystemControlMessage& m)
{
  // Chooses the inner choice by the outer tag. Any tag other than request, response or command is
  // read as indication, so m must come from one of the four builders above.
  PASN_Choice& outer = m.GetTag() == H245_MultimediaSystemControlMessage::e_request
                           ? static_cast<PASN_Choice&>(m.GetAs<H245_RequestMessage>())
                       : m.GetTag() == H245_MultimediaSystemControlMessage::e_response
                           ? static_cast<PASN_Choice&>(m.GetAs<H245_ResponseMessage>())
                       : m.GetTag() == H245_MultimediaSystemControlMessage::e_command
                           ? static_cast<PASN_Choice&>(m.GetAs<H245_CommandMessage>())
                           : static_cast<PASN_Choice&>(m.GetAs<H245_IndicationMessage>());
  // T must be the type of the inner alternative already selected, e.g.
  // H245_MasterSlaveDetermination after Request(e_masterSlaveDetermination).
  return outer.GetAs<T>();
}

// Sets either cifMPI or qcifMPI, never both, each with MPI 1, and fixes max bit rate 3200 with the
// two flags false. EndpointCapabilitySet adds one of each.
void H261(H245_VideoCapability& cap, bool cif)
{
  auto& h261 = cap.Select<H245_H261VideoCapability>(H245_VideoCapability::e_h261VideoCapability);
  if (cif) {
    h261.IncludeOptionalField(H245_H261VideoCapability::e_cifMPI);
    h261.m_cifMPI = 1;
  } else {
    h261.IncludeOptionalField(H245_H261VideoCapability::e_qcifMPI);
    h261.m_qcifMPI = 1;
  }
  h261.m_temporalSpatialTradeOffCapability = false;
  h261.m_maxBitRate = 3200;
  h261.m_stillImageTransmission = false;
}

// The H.263 variant: CIF uses MPI 2 and QCIF uses MPI 1, with max bit rate 640 and trade-off
// capability true. It adds an enhancement layer info with only baseBitRateConstrained set.
void H263(H245_VideoCapability& cap, bool cif)
{
  auto& h263 = cap.Select<H245_H263VideoCapability>(H245_VideoCapability::e_h263VideoCapability);
  if (cif) {
    h263.IncludeOptionalField(H245_H263VideoCapability::e_cifMPI);
    h263.m_cifMPI = 2;
  } else {
    h263.IncludeOptionalField(H245_H263VideoCapability::e_qcifMPI);
    h263.m_qcifMPI = 1;
  }
  h263.m_maxBitRate = 640;
  h263.m_temporalSpatialTradeOffCapability = true;
  h263.IncludeOptionalField(H245_H263VideoCapability::e_enhancementLayerInfo);
  h263.m_enhancementLayerInfo.m_baseBitRateConstrained = false;
}

void H2250Parameters(H245_H2250LogicalChannelParameters& p, unsigned session, uint16_t rtcpPort)
{
  p.m_sessionID = session;
  p.IncludeOptionalField(H245_H2250LogicalChannelParameters::e_mediaControlChannel);
  H323SetTransportAddress(p.m_mediaControlChannel, kEndpointIp, rtcpPort);
  p.IncludeOptionalField(H245_H2250LogicalChannelParameters::e_mediaGuaranteedDelivery);
  p.m_mediaGuaranteedDelivery = false;
  p.IncludeOptionalField(H245_H2250LogicalChannelParameters::e_silenceSuppression);
  p.m_silenceSuppression = false;
}

// A forward audio OLC whose data type is the audio alternative audioTag holding 20, e.g.
// "g711Alaw64k: 20" for channel 2. Its H.225.0 multiplex parameters are for session 1.
H245_OpenLogicalChannel AudioChannel(unsigned number, unsigned audioTag, uint16_t rtcpPort)
{
  H245_OpenLogicalChannel olc;
  olc.m_forwardLogicalChannelNumber = number;
  auto& fwd = olc.m_forwardLogicalChannelParameters;
  auto& audio = fwd.m_dataType.Select<H245_AudioCapability>(H245_DataType::e_audioData);
  audio.Select<PASN_Integer>(audioTag) = 20;
  auto& mux = fwd.m_multiplexParameters.Select<H245_H2250LogicalChannelParameters>(
      H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters);
  H2250Parameters(mux, 1, rtcpPort);
  return olc;
}

// ---------------------------------------------------------------- call signalling

std::vector<uint8_t> FastStartOlc()
{
  // Channel 1, G.711 µ-law, RTCP port 5001; Setup, Connect and Progress each append these octets
  // to fastStart.
  return Encode(AudioChannel(1, H245_AudioCapability::e_g711Ulaw64k, 5001), "fastStart OLC");
}

// SetH225 stores the PER-encoded UUIE in the Q.931 message, so it must run before q931.Encode; a
// PER failure aborts with the sample name.
void AddQ931(std::vector<SampleMessage>& out, const std::string& name, Q931& q931,
             const H225_H323_UserInformation& uuie, std::vector<std::string> expects)
{
  PER_Error e;
  if (!q931.SetH225(uuie, &e))
    Abort(name, e);
  out.push_back({name, SampleMessage::Q931, q931.Encode(), std::move(expects)});
}

// Every call signalling UUIE starts here, with the message body selected by body and
// h245Tunnelling true. BodyOf then reaches the selected body to fill it in.
H225_H323_UserInformation Uuie(unsigned body)
{
  H225_H323_UserInformation uuie;
  uuie.m_h323_uu_pdu.m_h323_message_body.SetTag(body);
  uuie.m_h323_uu_pdu.m_h245Tunnelling = true;
  return uuie;
}

// T must match the body tag passed to Uuie, e.g. H225_Connect_UUIE after Uuie(e_connect).
template <class T>
T& BodyOf(H225_H323_UserInformation& uuie)
{
  return uuie.m_h323_uu_pdu.m_h323_message_body.GetAs<T>();
}

void CallSignallingSamples(std::vector<SampleMessage>& out)
{
  using Body = H225_H323_UU_PDU_h323_message_body;
  {
    // All call signalling samples share call reference 0x1234. The third argument is the
    // from-destination flag: false for the caller's messages (Setup, ReleaseComplete, Information,
    // StatusEnquiry, the h245Control Facility) and true for the called side's.
    Q931 q(Q931::SetupMsg, 0x1234, false);
    q.SetBearerCapability(Q931::TransferUnrestrictedDigital, 6);
    q.SetDisplayName("alice");
    // Only the digits are given; numbering plan, type, and the calling number's presentation and
    // screening are left to the setters.
    q.SetCallingPartyNumber("8001");
    q.SetCalledPartyNumber("8002");
    AddQ931(out, "Setup", q, SampleSetup(),
            {"setup", "Display information: alice", "8001", "8002", "fastStart", "forwardLogicalChannelNumber: 1",
             "h245Tunnelling: True", "30313233-3435-3637-3839-616263646566", "10.0.0.3", "Orvane"});
  }
  {
    Q931 q(Q931::CallProceedingMsg, 0x1234, true);
    // CallProceeding from the called side carries its endpoint type and kGuid as call identifier.
    // The dump must show both the UUIE name and the Q.931 message name.
    auto uuie = Uuie(Body::e_callProceeding);
    auto& cp = BodyOf<H225_CallProceeding_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(cp.m_protocolIdentifier);
    Terminal(cp.m_destinationInfo);
    cp.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddQ931(out, "CallProceeding", q, uuie, {"callProceeding", "CALL PROCEEDING"});
  }
  {
    Q931 q(Q931::AlertingMsg, 0x1234, true);
    // Progress description 8, which the dump is expected to name "In-band information"; the
    // Progress sample below uses the same value.
    q.SetProgressIndicator(8);
    auto uuie = Uuie(Body::e_alerting);
    auto& al = BodyOf<H225_Alerting_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(al.m_protocolIdentifier);
    Terminal(al.m_destinationInfo);
    al.IncludeOptionalField(H225_Alerting_UUIE::e_h245Address);
    H323SetTransportAddress(al.m_h245Address, 0x0A000003, 30000);
    al.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddQ931(out, "Alerting", q, uuie, {"alerting", "ALERTING", "30000", "In-band information"});
  }
  {
    Q931 q(Q931::ConnectMsg, 0x1234, true);
    q.SetDisplayName("bob");
    auto uuie = Uuie(Body::e_connect);
    auto& con = BodyOf<H225_Connect_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(con.m_protocolIdentifier);
    con.IncludeOptionalField(H225_Connect_UUIE::e_h245Address);
    H323SetTransportAddress(con.m_h245Address, 0x0A000003, 30000);
    Terminal(con.m_destinationInfo);
    con.m_conferenceID = std::string_view(kGuid, 16);
    con.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    con.IncludeOptionalField(H225_Connect_UUIE::e_fastStart);
    con.m_fastStart.Append() = FastStartOlc();
    AddQ931(out, "Connect", q, uuie, {"connect", "CONNECT", "bob", "fastStart", "10.0.0.3"});
  }
  {
    // ReleaseComplete gives two reasons, and the dump must show both: the Q.931 cause
    // NormalCallClearing and the UUIE reason calledPartyNotRegistered.
    Q931 q(Q931::ReleaseCompleteMsg, 0x1234, false);
    q.SetCause(Q931::NormalCallClearing);
    auto uuie = Uuie(Body::e_releaseComplete);
    auto& rc = BodyOf<H225_ReleaseComplete_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(rc.m_protocolIdentifier);
    rc.IncludeOptionalField(H225_ReleaseComplete_UUIE::e_reason);
    rc.m_reason.SetTag(H225_ReleaseCompleteReason::e_calledPartyNotRegistered);
    rc.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddQ931(out, "ReleaseComplete", q, uuie,
            {"releaseComplete", "RELEASE COMPLETE", "calledPartyNotRegistered", "Normal call clearing"});
  }
  {
    // The three Facility samples differ in reason and in the field that reason fills.
    // callForwarded uses an alternative alias, startH245 an H.245 address, and
    // routeCallToGatekeeper an alternative address at the gatekeeper.
    Q931 q(Q931::FacilityMsg, 0x1234, true);
    auto uuie = Uuie(Body::e_facility);
    auto& fac = BodyOf<H225_Facility_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(fac.m_protocolIdentifier);
    fac.IncludeOptionalField(H225_Facility_UUIE::e_alternativeAliasAddress);
    H323SetAliasDialedDigits(fac.m_alternativeAliasAddress.Append(), "8003");
    fac.m_reason.SetTag(H225_FacilityReason::e_callForwarded);
    fac.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddQ931(out, "Facility-callForwarded", q, uuie, {"facility", "callForwarded", "8003"});
  }
  {
    Q931 q(Q931::FacilityMsg, 0x1234, true);
    auto uuie = Uuie(Body::e_facility);
    auto& fac = BodyOf<H225_Facility_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(fac.m_protocolIdentifier);
    fac.m_reason.SetTag(H225_FacilityReason::e_startH245);
    fac.IncludeOptionalField(H225_Facility_UUIE::e_h245Address);
    H323SetTransportAddress(fac.m_h245Address, 0x0A000003, 30001);
    fac.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddQ931(out, "Facility-startH245", q, uuie, {"facility", "startH245", "30001"});
  }
  {
    Q931 q(Q931::FacilityMsg, 0x1234, true);
    auto uuie = Uuie(Body::e_facility);
    auto& fac = BodyOf<H225_Facility_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(fac.m_protocolIdentifier);
    fac.IncludeOptionalField(H225_Facility_UUIE::e_alternativeAddress);
    H323SetTransportAddress(fac.m_alternativeAddress, kGatekeeperIp, 1720);
    fac.m_reason.SetTag(H225_FacilityReason::e_routeCallToGatekeeper);
    fac.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddQ931(out, "Facility-routeCallToGatekeeper", q, uuie, {"facility", "routeCallToGatekeeper", "10.0.0.2"});
  }
  {
    Q931 q(Q931::FacilityMsg, 0x1234, false);
    // An empty body whose h245Control list carries one encoded H.245 capability set as an octet
    // string. The expectations need the dump to decode that tunnelled message.
    auto uuie = Uuie(Body::e_empty);
    uuie.m_h323_uu_pdu.IncludeOptionalField(H225_H323_UU_PDU::e_h245Control);
    uuie.m_h323_uu_pdu.m_h245Control.Append() = Encode(EndpointCapabilitySet(), "tunnelled TCS");
    AddQ931(out, "Facility-h245Control", q, uuie, {"h245Control", "terminalCapabilitySet", "g729AnnexA"});
  }
  {
    Q931 q(Q931::ProgressMsg, 0x1234, true);
    q.SetProgressIndicator(8);
    auto uuie = Uuie(Body::e_progress);
    // Progress repeats Alerting's progress description 8 and adds a fastStart OLC, so fastStart
    // appears in Setup, Connect and Progress.
    auto& pr = BodyOf<H225_Progress_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(pr.m_protocolIdentifier);
    Terminal(pr.m_destinationInfo);
    pr.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    pr.IncludeOptionalField(H225_Progress_UUIE::e_fastStart);
    pr.m_fastStart.Append() = FastStartOlc();
    AddQ931(out, "Progress", q, uuie, {"progress", "PROGRESS", "fastStart"});
  }
  {
    // Information from the calling side, with only the protocol and call identifiers in its UUIE.
    Q931 q(Q931::InformationMsg, 0x1234, false);
    auto uuie = Uuie(Body::e_information);
    auto& inf = BodyOf<H225_Information_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(inf.m_protocolIdentifier);
    inf.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddQ931(out, "Information", q, uuie, {"information", "INFORMATION"});
  }
  {
    // Status carries cause StatusEnquiryResponse and call state 10. Its partner StatusEnquiry is
    // sent from the calling side.
    Q931 q(Q931::StatusMsg, 0x1234, true);
    q.SetCause(Q931::StatusEnquiryResponse);
    q.SetCallState(10);
    auto uuie = Uuie(Body::e_status);
    auto& st = BodyOf<H225_Status_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(st.m_protocolIdentifier);
    st.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddQ931(out, "Status", q, uuie, {"status", "STATUS", "Response to STATUS ENQUIRY"});
  }
  {
    Q931 q(Q931::StatusEnquiryMsg, 0x1234, false);
    auto uuie = Uuie(Body::e_statusInquiry);
    auto& si = BodyOf<H225_StatusInquiry_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(si.m_protocolIdentifier);
    si.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    AddQ931(out, "StatusEnquiry", q, uuie, {"statusInquiry", "STATUS ENQUIRY"});
  }
  {
    Q931 q(Q931::NotifyMsg, 0x1234, true);
    q.SetNotificationIndicator(0x71);
    auto uuie = Uuie(Body::e_notify);
    auto& no = BodyOf<H225_Notify_UUIE>(uuie);
    H323SetH225ProtocolIdentifier(no.m_protocolIdentifier);
    no.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
    // The connected address is an optional list, marked present before alias 8004 is appended.
    no.IncludeOptionalField(H225_Notify_UUIE::e_connectedAddress);
    H323SetAliasDialedDigits(no.m_connectedAddress.Append(), "8004");
    AddQ931(out, "Notify", q, uuie, {"notify", "NOTIFY", "8004"});
  }
}

// ---------------------------------------------------------------- H.245

void AddH245(std::vector<SampleMessage>& out, const std::string& name, const H245_MultimediaSystemControlMessage& m,
             std::vector<std::string> expects)
{
  out.push_back({name, SampleMessage::H245, Encode(m, name), std::move(expects)});
}

// H.245 samples: each block builds one message with the four builders and Body, then records it
// with its expected substrings.
void ControlSamples(std::vector<SampleMessage>& out)
{
  using Rq = H245_RequestMessage;
  using Rs = H245_ResponseMessage;
  using Cm = H245_CommandMessage;
  using In = H245_IndicationMessage;
  {
    // Master-slave determination with terminal type 50 and status determination number 123456,
    // both expected verbatim. Its ack, reject and release follow.
    auto m = Request(Rq::e_masterSlaveDetermination);
    auto& msd = Body<H245_MasterSlaveDetermination>(m);
    msd.m_terminalType = 50;
    msd.m_statusDeterminationNumber = 123456;
    AddH245(out, "MSD", m, {"masterSlaveDetermination", "terminalType: 50", "statusDeterminationNumber: 123456"});
  }
  {
    // The ack's decision is an alternative with no value, chosen by SetTag alone; the reject's
    // cause works the same way.
    auto m = Response(Rs::e_masterSlaveDeterminationAck);
    Body<H245_MasterSlaveDeterminationAck>(m).m_decision.SetTag(H245_MasterSlaveDeterminationAck_decision::e_slave);
    AddH245(out, "MSDAck", m, {"masterSlaveDeterminationAck", "slave"});
  }
  {
    auto m = Response(Rs::e_masterSlaveDeterminationReject);
    Body<H245_MasterSlaveDeterminationReject>(m).m_cause.SetTag(
        H245_MasterSlaveDeterminationReject_cause::e_identicalNumbers);
    AddH245(out, "MSDReject", m, {"masterSlaveDeterminationReject", "identicalNumbers"});
  }
  {
    auto m = Indication(In::e_masterSlaveDeterminationRelease);
    AddH245(out, "MSDRelease", m, {"masterSlaveDeterminationRelease"});
  }
  // The full endpoint capability set, also used by the perdump and tunnelling tests. The
  // expectations reach entries from all three sets and descriptor number 0.
  AddH245(out, "TCS", EndpointCapabilitySet(),
          {"terminalCapabilitySet", "0.0.8.245.0.7", "g711Alaw64k", "g711Ulaw64k", "g729AnnexA", "h261VideoCapability",
           "h263VideoCapability", "maxBitRate: 3200", "dtmf", "manufacturerCode: 20310", "G.726-32k",
           "capabilityDescriptorNumber: 0"});
  {
    // A second, minimal TCS: sequence number 2 and a single table entry, G.729 with 6, with no
    // multiplex capability and no descriptors.
    auto m = Request(Rq::e_terminalCapabilitySet);
    auto& tcs = Body<H245_TerminalCapabilitySet>(m);
    tcs.m_sequenceNumber = 2;
    H323SetH245ProtocolIdentifier(tcs.m_protocolIdentifier);
    tcs.IncludeOptionalField(H245_TerminalCapabilitySet::e_capabilityTable);
    auto& entry = tcs.m_capabilityTable.Append();
    entry.m_capabilityTableEntryNumber = 1;
    entry.IncludeOptionalField(H245_CapabilityTableEntry::e_capability);
    entry.m_capability.Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability)
        .Select<PASN_Integer>(H245_AudioCapability::e_g729) = 6;
    AddH245(out, "TCS-G729", m, {"terminalCapabilitySet", "g729: 6"});
  }
  {
    // TCSAck acknowledges sequence number 1, the number of the full TCS.
    auto m = Response(Rs::e_terminalCapabilitySetAck);
    Body<H245_TerminalCapabilitySetAck>(m).m_sequenceNumber = 1;
    AddH245(out, "TCSAck", m, {"terminalCapabilitySetAck", "sequenceNumber: 1"});
  }
  {
    auto m = Response(Rs::e_terminalCapabilitySetReject);
    auto& rej = Body<H245_TerminalCapabilitySetReject>(m);
    rej.m_sequenceNumber = 1;
    rej.m_cause.SetTag(H245_TerminalCapabilitySetReject_cause::e_undefinedTableEntryUsed);
    AddH245(out, "TCSReject", m, {"terminalCapabilitySetReject", "undefinedTableEntryUsed"});
  }
  AddH245(out, "TCSRelease", Indication(In::e_terminalCapabilitySetRelease), {"terminalCapabilitySetRelease"});
  {
    auto m = Request(Rq::e_openLogicalChannel);
    // Replaces the OLC body with a channel-2 A-law channel that uses RTCP port 5003.
    Body<H245_OpenLogicalChannel>(m) = AudioChannel(2, H245_AudioCapability::e_g711Alaw64k, 5003);
    AddH245(out, "OLC-audio", m,
            {"openLogicalChannel", "forwardLogicalChannelNumber: 2", "g711Alaw64k: 20", "sessionID: 1", "10.0.0.1",
             "5003", "silenceSuppression: False"});
  }
  {
    auto m = Request(Rq::e_openLogicalChannel);
    auto& olc = Body<H245_OpenLogicalChannel>(m);
    olc.m_forwardLogicalChannelNumber = 3;
    auto& fwd = olc.m_forwardLogicalChannelParameters;
    // A video OLC on channel 3 with a CIF H.261 capability, and H.225.0 session 2 on RTCP port
    // 5005.
    H261(fwd.m_dataType.Select<H245_VideoCapability>(H245_DataType::e_videoData), true);
    auto& mux = fwd.m_multiplexParameters.Select<H245_H2250LogicalChannelParameters>(
        H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters);
    H2250Parameters(mux, 2, 5005);
    AddH245(out, "OLC-video", m, {"openLogicalChannel", "h261VideoCapability", "cifMPI: 1", "sessionID: 2", "5005"});
  }
  {
    auto m = Response(Rs::e_openLogicalChannelAck);
    auto& ack = Body<H245_OpenLogicalChannelAck>(m);
    ack.m_forwardLogicalChannelNumber = 2;
    ack.IncludeOptionalField(H245_OpenLogicalChannelAck::e_forwardMultiplexAckParameters);
    auto& p = ack.m_forwardMultiplexAckParameters.Select<H245_H2250LogicalChannelAckParameters>(
        H245_OpenLogicalChannelAck_forwardMultiplexAckParameters::e_h2250LogicalChannelAckParameters);
    p.IncludeOptionalField(H245_H2250LogicalChannelAckParameters::e_sessionID);
    p.m_sessionID = 1;
    p.IncludeOptionalField(H245_H2250LogicalChannelAckParameters::e_mediaChannel);
    H323SetTransportAddress(p.m_mediaChannel, 0x0A000003, 6000);
    p.IncludeOptionalField(H245_H2250LogicalChannelAckParameters::e_mediaControlChannel);
    H323SetTransportAddress(p.m_mediaControlChannel, 0x0A000003, 6001);
    AddH245(out, "OLCAck", m,
            {"openLogicalChannelAck", "h2250LogicalChannelAckParameters", "6000", "6001", "10.0.0.3"});
  }
  {
    // OLCReject refuses channel 3, the video OLC, with dataTypeNotSupported.
    auto m = Response(Rs::e_openLogicalChannelReject);
    auto& rej = Body<H245_OpenLogicalChannelReject>(m);
    rej.m_forwardLogicalChannelNumber = 3;
    rej.m_cause.SetTag(H245_OpenLogicalChannelReject_cause::e_dataTypeNotSupported);
    AddH245(out, "OLCReject", m, {"openLogicalChannelReject", "dataTypeNotSupported"});
  }
  {
    // OLCConfirm confirms channel 2, the channel number OLCAck carries.
    auto m = Indication(In::e_openLogicalChannelConfirm);
    Body<H245_OpenLogicalChannelConfirm>(m).m_forwardLogicalChannelNumber = 2;
    AddH245(out, "OLCConfirm", m, {"openLogicalChannelConfirm", "forwardLogicalChannelNumber: 2"});
  }
  {
    auto m = Request(Rq::e_closeLogicalChannel);
    // CLC closes channel 2 with source user and reason unknown; CLCAck repeats the channel number.
    auto& clc = Body<H245_CloseLogicalChannel>(m);
    clc.m_forwardLogicalChannelNumber = 2;
    clc.m_source.SetTag(H245_CloseLogicalChannel_source::e_user);
    clc.m_reason.SetTag(H245_CloseLogicalChannel_reason::e_unknown);
    AddH245(out, "CLC", m, {"closeLogicalChannel", "forwardLogicalChannelNumber: 2", "user"});
  }
  {
    auto m = Response(Rs::e_closeLogicalChannelAck);
    Body<H245_CloseLogicalChannelAck>(m).m_forwardLogicalChannelNumber = 2;
    AddH245(out, "CLCAck", m, {"closeLogicalChannelAck"});
  }
  {
    auto m = Request(Rq::e_requestChannelClose);
    Body<H245_RequestChannelClose>(m).m_forwardLogicalChannelNumber = 4;
    Body<H245_RequestChannelClose>(m).m_reason.SetTag(H245_RequestChannelClose_reason::e_normal);
    AddH245(out, "RequestChannelClose", m, {"requestChannelClose", "forwardLogicalChannelNumber: 4"});
  }
  {
    auto m = Response(Rs::e_requestChannelCloseAck);
    Body<H245_RequestChannelCloseAck>(m).m_forwardLogicalChannelNumber = 4;
    AddH245(out, "RequestChannelCloseAck", m, {"requestChannelCloseAck"});
  }
  {
    auto m = Response(Rs::e_requestChannelCloseReject);
    auto& rej = Body<H245_RequestChannelCloseReject>(m);
    rej.m_forwardLogicalChannelNumber = 4;
    rej.m_cause.SetTag(H245_RequestChannelCloseReject_cause::e_unspecified);
    AddH245(out, "RequestChannelCloseReject", m, {"requestChannelCloseReject", "unspecified"});
  }
  {
    auto m = Indication(In::e_requestChannelCloseRelease);
    Body<H245_RequestChannelCloseRelease>(m).m_forwardLogicalChannelNumber = 4;
    AddH245(out, "RequestChannelCloseRelease", m, {"requestChannelCloseRelease"});
  }
  {
    // Round-trip delay request and response share sequence number 77, as the request-channel-close
    // blocks above share channel 4.
    auto m = Request(Rq::e_roundTripDelayRequest);
    Body<H245_RoundTripDelayRequest>(m).m_sequenceNumber = 77;
    AddH245(out, "RoundTripDelayRequest", m, {"roundTripDelayRequest", "sequenceNumber: 77"});
  }
  {
    auto m = Response(Rs::e_roundTripDelayResponse);
    Body<H245_RoundTripDelayResponse>(m).m_sequenceNumber = 77;
    AddH245(out, "RoundTripDelayResponse", m, {"roundTripDelayResponse", "sequenceNumber: 77"});
  }
  {
    auto m = Request(Rq::e_requestMode);
    auto& rm = Body<H245_RequestMode>(m);
    rm.m_sequenceNumber = 5;
    // requestedModes is a list of lists. This first Append adds one mode description, and each
    // Append on it adds an element, here two video modes.
    auto& modes = rm.m_requestedModes.Append();
    auto& video = modes.Append().m_type.Select<H245_VideoMode>(H245_ModeElementType::e_videoMode);
    auto& h263 = video.Select<H245_H263VideoMode>(H245_VideoMode::e_h263VideoMode);
    h263.m_resolution.SetTag(H245_H263VideoMode_resolution::e_cif);
    h263.m_bitRate = 640;
    auto& video2 = modes.Append().m_type.Select<H245_VideoMode>(H245_ModeElementType::e_videoMode);
    auto& h261 = video2.Select<H245_H261VideoMode>(H245_VideoMode::e_h261VideoMode);
    h261.m_resolution.SetTag(H245_H261VideoMode_resolution::e_qcif);
    h261.m_bitRate = 3200;
    // The second description holds one element, an audio mode set by H245SetG726 to 24, which the
    // dump is expected to show as "G.726-24k".
    auto& audio =
        rm.m_requestedModes.Append().Append().m_type.Select<H245_AudioMode>(H245_ModeElementType::e_audioMode);
    H245SetG726(audio, 24);
    AddH245(out, "RequestMode", m,
            {"requestMode", "h263VideoMode", "h261VideoMode", "cif", "qcif", "bitRate: 640", "G.726-24k"});
  }
  {
    // RequestModeAck and RequestModeReject answer RequestMode by repeating its sequence number 5.
    auto m = Response(Rs::e_requestModeAck);
    auto& ack = Body<H245_RequestModeAck>(m);
    ack.m_sequenceNumber = 5;
    ack.m_response.SetTag(H245_RequestModeAck_response::e_willTransmitMostPreferredMode);
    AddH245(out, "RequestModeAck", m, {"requestModeAck", "willTransmitMostPreferredMode"});
  }
  {
    auto m = Response(Rs::e_requestModeReject);
    auto& rej = Body<H245_RequestModeReject>(m);
    rej.m_sequenceNumber = 5;
    rej.m_cause.SetTag(H245_RequestModeReject_cause::e_modeUnavailable);
    AddH245(out, "RequestModeReject", m, {"requestModeReject", "modeUnavailable"});
  }
  {
    // The end session command's disconnect alternative has no value; SetTag alone selects it.
    auto m = Command(Cm::e_endSessionCommand);
    Body<H245_EndSessionCommand>(m).SetTag(H245_EndSessionCommand::e_disconnect);
    AddH245(out, "EndSessionCommand", m, {"endSessionCommand", "disconnect"});
  }
  // One MiscellaneousCommand per entry, each on logical channel 3. expect is the text that shows
  // the alternative's contents were encoded.
  struct Misc {
    const char* name;
    unsigned tag;
    const char* expect;
  };
  for (Misc misc : {Misc{"videoFastUpdatePicture", H245_MiscellaneousCommand_type::e_videoFastUpdatePicture,
                         "videoFastUpdatePicture"},
                    Misc{"lostPicture", H245_MiscellaneousCommand_type::e_lostPicture, "lostPicture"},
                    Misc{"lostPartialPicture", H245_MiscellaneousCommand_type::e_lostPartialPicture, "numberOfMBs: 99"},
                    Misc{"videoTemporalSpatialTradeOff", H245_MiscellaneousCommand_type::e_videoTemporalSpatialTradeOff,
                         "videoTemporalSpatialTradeOff: 12"}}) {
    auto m = Command(Cm::e_miscellaneousCommand);
    auto& mc = Body<H245_MiscellaneousCommand>(m);
    mc.m_logicalChannelNumber = 3;
    mc.m_type.SetTag(misc.tag);
    // Three of the four alternatives carry data, filled in through GetAs after SetTag;
    // videoFastUpdatePicture carries none. For example, lostPartialPicture gets picture 17, first
    // MB 1 and 99 MBs, expected as "numberOfMBs: 99".
    if (misc.tag == H245_MiscellaneousCommand_type::e_videoTemporalSpatialTradeOff) {
      mc.m_type.GetAs<PASN_Integer>() = 12;
    } else if (misc.tag == H245_MiscellaneousCommand_type::e_lostPicture) {
      auto& pics = mc.m_type.GetAs<PASN_ArrayOf<H245_PictureReference>>();
      pics.Append().Select<PASN_Integer>(H245_PictureReference::e_pictureNumber) = 17;
    } else if (misc.tag == H245_MiscellaneousCommand_type::e_lostPartialPicture) {
      auto& lpp = mc.m_type.GetAs<H245_MiscellaneousCommand_type_lostPartialPicture>();
      lpp.m_pictureReference.Select<PASN_Integer>(H245_PictureReference::e_pictureNumber) = 17;
      lpp.m_firstMB = 1;
      lpp.m_numberOfMBs = 99;
    }
    AddH245(out, std::string("MiscellaneousCommand-") + misc.name, m, {"miscellaneousCommand", misc.expect});
  }
  {
    auto m = Command(Cm::e_flowControlCommand);
    auto& fc = Body<H245_FlowControlCommand>(m);
    fc.m_scope.Select<PASN_Integer>(H245_FlowControlCommand_scope::e_logicalChannelNumber) = 3;
    fc.m_restriction.Select<PASN_Integer>(H245_FlowControlCommand_restriction::e_maximumBitRate) = 2560;
    AddH245(out, "FlowControlCommand", m, {"flowControlCommand", "maximumBitRate: 2560"});
  }
  {
    auto m = Indication(In::e_userInput);
    // "你好" in GBK: a GeneralString carries the octets as they are
    Body<H245_UserInputIndication>(m).Select<PASN_GeneralString>(H245_UserInputIndication::e_alphanumeric) =
        std::string_view("\xc4\xe3\xba\xc3 hi", 7);
    // tshark shows each non-ASCII octet as U+FFFD: four of them, then " hi", prove the length
    AddH245(out, "UserInputIndication-alphanumeric", m,
            {"userInput", "alphanumeric: \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd hi"});
  }
  {
    auto m = Indication(In::e_userInput);
    auto& sig =
        Body<H245_UserInputIndication>(m).Select<H245_UserInputIndication_signal>(H245_UserInputIndication::e_signal);
    // signalType is the single character "5" with optional duration 240. The signalUpdate sample
    // below sets only a duration, 480.
    sig.m_signalType = "5";
    sig.IncludeOptionalField(H245_UserInputIndication_signal::e_duration);
    sig.m_duration = 240;
    AddH245(out, "UserInputIndication-signal", m, {"userInput", "signalType: 5", "duration: 240"});
  }
  {
    auto m = Indication(In::e_userInput);
    auto& up = Body<H245_UserInputIndication>(m).Select<H245_UserInputIndication_signalUpdate>(
        H245_UserInputIndication::e_signalUpdate);
    up.m_duration = 480;
    AddH245(out, "UserInputIndication-signalUpdate", m, {"userInput", "signalUpdate", "duration: 480"});
  }
  {
    // The support indication selects the generalString alternative and sets no other field.
    auto m = Indication(In::e_userInput);
    Body<H245_UserInputIndication>(m)
        .Select<H245_UserInputIndication_userInputSupportIndication>(
            H245_UserInputIndication::e_userInputSupportIndication)
        .SetTag(H245_UserInputIndication_userInputSupportIndication::e_generalString);
    AddH245(out, "UserInputIndication-supportIndication", m, {"userInputSupportIndication", "generalString"});
  }
  {
    auto m = Indication(In::e_functionNotUnderstood);
    auto& fnu = Body<H245_FunctionNotUnderstood>(m);
    // A whole request is nested inside the indication: the request alternative, then
    // roundTripDelayRequest with sequence number 9, both expected in the dump.
    fnu.Select<H245_RequestMessage>(H245_FunctionNotUnderstood::e_request)
        .Select<H245_RoundTripDelayRequest>(H245_RequestMessage::e_roundTripDelayRequest)
        .m_sequenceNumber = 9;
    AddH245(out, "FunctionNotUnderstood", m, {"functionNotUnderstood", "roundTripDelayRequest", "sequenceNumber: 9"});
  }
}

}  // namespace

H225_H323_UserInformation SampleSetup()
{
  H225_H323_UserInformation uuie = Uuie(H225_H323_UU_PDU_h323_message_body::e_setup);
  auto& setup = BodyOf<H225_Setup_UUIE>(uuie);
  H323SetH225ProtocolIdentifier(setup.m_protocolIdentifier);
  setup.IncludeOptionalField(H225_Setup_UUIE::e_sourceAddress);
  Alias(setup.m_sourceAddress, "8001", "alice");
  Terminal(setup.m_sourceInfo);
  setup.IncludeOptionalField(H225_Setup_UUIE::e_destinationAddress);
  H323SetAliasDialedDigits(setup.m_destinationAddress.Append(), "8002");
  setup.IncludeOptionalField(H225_Setup_UUIE::e_destCallSignalAddress);
  H323SetTransportAddress(setup.m_destCallSignalAddress, 0x0A000003, 1720);
  setup.m_activeMC = false;
  setup.m_conferenceID = std::string_view(kGuid, 16);
  setup.m_conferenceGoal.SetTag(H225_Setup_UUIE_conferenceGoal::e_create);
  setup.m_callType.SetTag(H225_CallType::e_pointToPoint);
  setup.IncludeOptionalField(H225_Setup_UUIE::e_sourceCallSignalAddress);
  H323SetTransportAddress(setup.m_sourceCallSignalAddress, kEndpointIp, 1720);
  setup.m_callIdentifier.m_guid = std::string_view(kGuid, 16);
  setup.IncludeOptionalField(H225_Setup_UUIE::e_fastStart);
  setup.m_fastStart.Append() = FastStartOlc();
  // Both fastStart OLCs use channel 1 and RTCP port 5001, the first with µ-law and this one with
  // A-law; the Q931 test expects exactly two.
  setup.m_fastStart.Append() = Encode(AudioChannel(1, H245_AudioCapability::e_g711Alaw64k, 5001), "fastStart");
  return uuie;
}

// The capability set shared by the TCS sample, the tunnelled Facility and the tests. It has
// sequence number 1, an H.225.0 multiplex capability, 16 table entries (3 + 4 + 5 + 4) and one
// descriptor.
H245_MultimediaSystemControlMessage EndpointCapabilitySet()
{
  auto m = Request(H245_RequestMessage::e_terminalCapabilitySet);
  auto& tcs = Body<H245_TerminalCapabilitySet>(m);
  tcs.m_sequenceNumber = 1;
  H323SetH245ProtocolIdentifier(tcs.m_protocolIdentifier);
  tcs.IncludeOptionalField(H245_TerminalCapabilitySet::e_multiplexCapability);
  auto& mux = tcs.m_multiplexCapability.Select<H245_H2250Capability>(H245_MultiplexCapability::e_h2250Capability);
  mux.m_maximumAudioDelayJitter = 60;
  mux.m_receiveMultipointCapability.m_multicastCapability = false;
  mux.m_receiveMultipointCapability.m_multiUniCastConference = false;
  // One media distribution entry with default values is appended to the receive capability.
  mux.m_receiveMultipointCapability.m_mediaDistributionCapability.Append();
  // The transmit and receive-and-transmit capabilities are assigned from the filled receive one.
  mux.m_transmitMultipointCapability = mux.m_receiveMultipointCapability;
  mux.m_receiveAndTransmitMultipointCapability = mux.m_receiveMultipointCapability;
  mux.m_mcCapability.m_centralizedConferenceMC = false;
  mux.m_mcCapability.m_decentralizedConferenceMC = false;
  mux.m_rtcpVideoControlCapability = false;
  mux.m_mediaPacketizationCapability.m_h261aVideoPacketization = false;
  tcs.IncludeOptionalField(H245_TerminalCapabilitySet::e_capabilityTable);
  unsigned number = 0;
  std::vector<unsigned> audio, video, input;
  // Each call appends a table entry numbered one above the last and marks its capability present.
  // It records the number in set and returns the capability so the caller can select an
  // alternative in it.
  auto entry = [&](std::vector<unsigned>& set) -> H245_Capability& {
    auto& e = tcs.m_capabilityTable.Append();
    e.m_capabilityTableEntryNumber = ++number;
    e.IncludeOptionalField(H245_CapabilityTableEntry::e_capability);
    set.push_back(number);
    return e.m_capability;
  };
  // Entries 1-3 are G.711 A-law, G.711 µ-law and G.729 Annex A; 4-7 are G.726 at 16, 24, 32 and
  // 40; 8-12 are user input; 13-16 are video. So audio holds 1-7, input 8-12 and video 13-16.
  for (unsigned tag :
       {H245_AudioCapability::e_g711Alaw64k, H245_AudioCapability::e_g711Ulaw64k, H245_AudioCapability::e_g729AnnexA}) {
    auto& cap = entry(audio).Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability);
    // G.729 Annex A gets 24 and the two G.711 entries get 240; the perdump test looks for
    // "g729AnnexA : 24".
    cap.Select<PASN_Integer>(tag) = tag == H245_AudioCapability::e_g729AnnexA ? 24 : 240;
  }
  for (unsigned kbps : {16u, 24u, 32u, 40u})
    H245SetG726(entry(audio).Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability), kbps);
  for (unsigned tag : {H245_UserInputCapability::e_basicString, H245_UserInputCapability::e_iA5String,
                       H245_UserInputCapability::e_generalString, H245_UserInputCapability::e_dtmf,
                       H245_UserInputCapability::e_hookflash})
    entry(input).Select<H245_UserInputCapability>(H245_Capability::e_receiveAndTransmitUserInputCapability).SetTag(tag);
  // Entries 13 to 16, in order: H.261 QCIF, H.261 CIF, H.263 QCIF, H.263 CIF.
  H261(entry(video).Select<H245_VideoCapability>(H245_Capability::e_receiveVideoCapability), false);
  H261(entry(video).Select<H245_VideoCapability>(H245_Capability::e_receiveVideoCapability), true);
  H263(entry(video).Select<H245_VideoCapability>(H245_Capability::e_receiveVideoCapability), false);
  H263(entry(video).Select<H245_VideoCapability>(H245_Capability::e_receiveVideoCapability), true);
  tcs.IncludeOptionalField(H245_TerminalCapabilitySet::e_capabilityDescriptors);
  auto& desc = tcs.m_capabilityDescriptors.Append();
  desc.m_capabilityDescriptorNumber = 0;
  desc.IncludeOptionalField(H245_CapabilityDescriptor::e_simultaneousCapabilities);
  // One descriptor with three alternative sets, in the order audio, input, video; e.g. the first
  // lists entries 1 through 7.
  for (auto* set : {&audio, &input, &video}) {
    auto& alt = desc.m_simultaneousCapabilities.Append();
    for (unsigned n : *set)
      alt.Append() = n;
  }
  return m;
}

// Returns the RAS, then call signalling, then H.245 samples. Any PER encoding failure aborts the
// process, so a returned list always holds every sample.
std::vector<SampleMessage> AllSampleMessages()
{
  std::vector<SampleMessage> out;
  RasSamples(out);
  CallSignallingSamples(out);
  ControlSamples(out);
  return out;
}
