// The H.245 messages a scripted far end sends while it plays a plain G.711 A-law terminal.
#include "h245_script.h"

#include <h323/h323pdu.h>

namespace h245_script {

// M names the top-level H.245 control message that every builder below returns and Matches reads.
typedef H245_MultimediaSystemControlMessage M;

M RequestPDU(unsigned tag)
{
  // Only the outer request arm and the inner request tag are set; the chosen body stays
  // default-constructed, so callers fill it in through GetAs.
  M pdu;
  pdu.Select<H245_RequestMessage>(M::e_request).SetTag(tag);
  return pdu;
}

M AlawCapabilitySet()
{
  M pdu = RequestPDU(H245_RequestMessage::e_terminalCapabilitySet);
  H245_TerminalCapabilitySet& tcs = pdu.GetAs<H245_RequestMessage>().GetAs<H245_TerminalCapabilitySet>();
  tcs.m_sequenceNumber = 1;
  H323SetH245ProtocolIdentifier(tcs.m_protocolIdentifier);
  // The capability table is an optional field, so it is marked present before the entry is
  // appended to it.
  tcs.IncludeOptionalField(H245_TerminalCapabilitySet::e_capabilityTable);
  H245_CapabilityTableEntry& entry = tcs.m_capabilityTable.Append();
  entry.m_capabilityTableEntryNumber = 1;
  entry.IncludeOptionalField(H245_CapabilityTableEntry::e_capability);
  // Selects receive audio, then its G.711 A-law 64k arm, and sets that arm's integer to 30.
  entry.m_capability.Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability)
      .Select<PASN_Integer>(H245_AudioCapability::e_g711Alaw64k) = 30;
  return pdu;
}

M CapabilitySetAck(unsigned sequenceNumber)
{
  M ack;
  // The ack echoes the sequence number of the capability set it answers.
  ack.Select<H245_ResponseMessage>(M::e_response)
      .Select<H245_TerminalCapabilitySetAck>(H245_ResponseMessage::e_terminalCapabilitySetAck)
      .m_sequenceNumber = sequenceNumber;
  return ack;
}

M MasterDecision()
{
  M decision;
  decision.Select<H245_ResponseMessage>(M::e_response)
      .Select<H245_MasterSlaveDeterminationAck>(H245_ResponseMessage::e_masterSlaveDeterminationAck)
      .m_decision.SetTag(H245_MasterSlaveDeterminationAck_decision::e_master);
  return decision;
}

bool Matches(const M& pdu, unsigned type, unsigned tag)
{
  // The outer choice (request, response, command, indication) must match before the inner tag is
  // read, since each inner tag is only meaningful within its own message type.
  if (pdu.GetTag() != type)
    return false;
  switch (type) {
    case M::e_request:
      return pdu.GetAs<H245_RequestMessage>().GetTag() == tag;
    case M::e_response:
      return pdu.GetAs<H245_ResponseMessage>().GetTag() == tag;
    case M::e_command:
      return pdu.GetAs<H245_CommandMessage>().GetTag() == tag;
    // Any type other than the first three is read as an indication.
    default:
      return pdu.GetAs<H245_IndicationMessage>().GetTag() == tag;
  }
}

}  // namespace h245_script
