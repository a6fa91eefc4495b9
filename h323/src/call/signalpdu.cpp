// H323SignalPDU: Q.931 with the H.225.0 user-user information.
// PLACEHOLDER BODIES: the call area replaces every body below.
#include <h323/signalpdu.h>
#include <h323/h323con.h>

H323SignalPDU::H323SignalPDU() {}

namespace {
template <class T>
T & SelectBody(H225_H323_UserInformation & uu, unsigned tag)
{
  return uu.m_h323_uu_pdu.m_h323_message_body.Select<T>(tag);
}
}

H225_Setup_UUIE & H323SignalPDU::BuildSetup(const H323Connection &, const PString &, const H323TransportAddress &)
{ return SelectBody<H225_Setup_UUIE>(m_h323_uu_pdu, H225_H323_UU_PDU_h323_message_body::e_setup); }
H225_CallProceeding_UUIE & H323SignalPDU::BuildCallProceeding(const H323Connection &)
{ return SelectBody<H225_CallProceeding_UUIE>(m_h323_uu_pdu, H225_H323_UU_PDU_h323_message_body::e_callProceeding); }
H225_Alerting_UUIE & H323SignalPDU::BuildAlerting(const H323Connection &)
{ return SelectBody<H225_Alerting_UUIE>(m_h323_uu_pdu, H225_H323_UU_PDU_h323_message_body::e_alerting); }
H225_Connect_UUIE & H323SignalPDU::BuildConnect(const H323Connection &)
{ return SelectBody<H225_Connect_UUIE>(m_h323_uu_pdu, H225_H323_UU_PDU_h323_message_body::e_connect); }
H225_ReleaseComplete_UUIE & H323SignalPDU::BuildReleaseComplete(const H323Connection &)
{ return SelectBody<H225_ReleaseComplete_UUIE>(m_h323_uu_pdu, H225_H323_UU_PDU_h323_message_body::e_releaseComplete); }
H225_Facility_UUIE * H323SignalPDU::BuildFacility(const H323Connection &, BOOL)
{ return &SelectBody<H225_Facility_UUIE>(m_h323_uu_pdu, H225_H323_UU_PDU_h323_message_body::e_facility); }
H225_Progress_UUIE & H323SignalPDU::BuildProgress(const H323Connection &)
{ return SelectBody<H225_Progress_UUIE>(m_h323_uu_pdu, H225_H323_UU_PDU_h323_message_body::e_progress); }
H225_Status_UUIE & H323SignalPDU::BuildStatus(const H323Connection &)
{ return SelectBody<H225_Status_UUIE>(m_h323_uu_pdu, H225_H323_UU_PDU_h323_message_body::e_status); }
H225_Information_UUIE & H323SignalPDU::BuildInformation(const H323Connection &)
{ return SelectBody<H225_Information_UUIE>(m_h323_uu_pdu, H225_H323_UU_PDU_h323_message_body::e_information); }
H225_Notify_UUIE & H323SignalPDU::BuildNotify(const H323Connection &)
{ return SelectBody<H225_Notify_UUIE>(m_h323_uu_pdu, H225_H323_UU_PDU_h323_message_body::e_notify); }

BOOL H323SignalPDU::Read(const std::vector<BYTE> &, PString *) { return FALSE; }
std::vector<BYTE> H323SignalPDU::Write() const { return {}; }
PString H323SignalPDU::GetQ931Display() const { return PString(); }
PStringList H323SignalPDU::GetSourceAliases() const { return PStringList(); }
PStringList H323SignalPDU::GetDestinationAliases() const { return PStringList(); }
BOOL H323SignalPDU::GetSourceE164(PString &) const { return FALSE; }
BOOL H323SignalPDU::GetDestinationE164(PString &) const { return FALSE; }
