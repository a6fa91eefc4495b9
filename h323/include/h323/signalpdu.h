// A call-signalling PDU as the connection handles it: the Q.931 message and the H.225.0
// H323-UserInformation carried in its user-user element, with builders for the messages a
// connection sends and readers for what the notifications need.
#pragma once

#include <ptlib.h>
#include <h323/q931.h>
#include <h323/h225.h>
#include <h323/transports.h>
#include <vector>

class H323Connection;

class H323SignalPDU : public PObject {
  PCLASSINFO(H323SignalPDU, PObject);

 public:
  H323SignalPDU();

  // Builders: Q.931 message type, call reference, the UUIE with protocol identifier and
  // call identifier from the connection. Messages of the called side carry the call
  // reference flag; every message says whether we tunnel H.245.
  H225_Setup_UUIE& BuildSetup(const H323Connection& connection, const PString& destinationAlias,
                              const H323TransportAddress& destCallSignalAddress);
  H225_CallProceeding_UUIE& BuildCallProceeding(const H323Connection& connection);
  H225_Alerting_UUIE& BuildAlerting(const H323Connection& connection);
  H225_Connect_UUIE& BuildConnect(const H323Connection& connection);
  H225_ReleaseComplete_UUIE& BuildReleaseComplete(const H323Connection& connection);
  // empty: a FACILITY that only carries tunnelled H.245 (body "empty"; returns null).
  H225_Facility_UUIE* BuildFacility(const H323Connection& connection, BOOL empty);
  H225_Progress_UUIE& BuildProgress(const H323Connection& connection);
  H225_Status_UUIE& BuildStatus(const H323Connection& connection);
  H225_Information_UUIE& BuildInformation(const H323Connection& connection);
  H225_Notify_UUIE& BuildNotify(const H323Connection& connection);

  // Whole PDU to and from the bytes of one TPKT payload. Read fails with a reason for
  // anything malformed; a message without a user-user element reads with no body
  // (GetBodyTag() == PASN_Choice::NoTag).
  BOOL Read(const std::vector<BYTE>& bytes, PString* error = nullptr);
  std::vector<BYTE> Write() const;

  Q931& GetQ931() { return q931pdu; }
  const Q931& GetQ931() const { return q931pdu; }
  H225_H323_UserInformation& GetUserInformation() { return m_h323_uu_pdu; }
  const H225_H323_UserInformation& GetUserInformation() const { return m_h323_uu_pdu; }
  // The h323-message-body CHOICE index (H225_H323_UU_PDU_h323_message_body::e_setup...).
  unsigned GetBodyTag() const;

  // Readers: the Q.931 display text, the source aliases as text ("8001", "name"...), the
  // destination aliases, the calling/called party numbers.
  PString GetQ931Display() const;
  PStringList GetSourceAliases() const;
  PStringList GetDestinationAliases() const;
  BOOL GetSourceE164(PString& number) const;
  BOOL GetDestinationE164(PString& number) const;
  // The name the far end gives itself in this message: its first alias (SETUP
  // sourceAddress, ALERTING alertingAddress, CONNECT connectedAddress), else the Q.931
  // display, else (SETUP) the calling party number; empty when none.
  PString GetRemotePartyAlias() const;

 private:
  // The SETUP's source (or destination) aliases; the calling (or called) party number.
  PStringList GetPartyAliases(BOOL source) const;
  BOOL GetPartyE164(BOOL source, PString& number) const;

  Q931 q931pdu;
  H225_H323_UserInformation m_h323_uu_pdu;
};
