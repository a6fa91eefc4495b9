// The stack's trace: one line per RAS, Q.931 and H.245 message sent or received.
#include "call/message_trace.h"

#include <h323/gkclient.h>
#include <h323/h225.h>
#include <h323/h245.h>
#include <h323/signalpdu.h>
#include <ptlib/plog.h>

namespace {

// Maps Send to "send" and every other direction, that is Receive, to "recv". This is the second
// word of each trace line.
const char *DirectionText(TraceDirection direction)
{
  return direction == TraceDirection::Send ? "send" : "recv";
}

const char *PeerWord(TraceDirection direction)
{
  return direction == TraceDirection::Send ? "to" : "from";
}

// A choice with no valid alternative selected prints as "unknown" instead of a tag name, so a
// half-built PDU can still be traced.
std::string TagName(const PASN_Choice &choice)
{
  return choice.IsValid() ? choice.GetTagName() : "unknown";
}

// The alternative inside request, response, command or indication.
std::string ControlKind(const H245_MultimediaSystemControlMessage &pdu)
{
  // The outer tag gives the first word (request, response, command or indication). The static_cast
  // views the same PDU as the selected inner choice, so that choice's own tag, such as
  // terminalCapabilitySet, becomes the second word.
  switch (pdu.GetTag()) {
    case H245_MultimediaSystemControlMessage::e_request:
      return TagName(static_cast<const H245_RequestMessage &>(pdu));
    case H245_MultimediaSystemControlMessage::e_response:
      return TagName(static_cast<const H245_ResponseMessage &>(pdu));
    case H245_MultimediaSystemControlMessage::e_command:
      return TagName(static_cast<const H245_CommandMessage &>(pdu));
    case H245_MultimediaSystemControlMessage::e_indication:
      return TagName(static_cast<const H245_IndicationMessage &>(pdu));
    default:
      return "unknown";
  }
}

}  // namespace

std::string RasTraceLine(TraceDirection direction, const H225_RasMessage &pdu, const PIPSocket::Address &ip, WORD port)
{
  std::string line = std::string("RAS ") + DirectionText(direction) + " " + TagName(pdu);
  unsigned seq = 0;
  // The seq= part appears only when H323GetRasSequenceNumber reports a number for this message.
  // Otherwise seq stays 0 and is left out.
  if (H323GetRasSequenceNumber(pdu, seq))
    line += " seq=" + std::to_string(seq);
  line += std::string(" ") + PeerWord(direction) + " " + ip.AsString().c_str() + ":" + std::to_string(port);
  return line;
}

std::string SignalTraceLine(TraceDirection direction, const H323SignalPDU &pdu, const PString &callToken)
{
  const Q931 &q931 = pdu.GetQ931();
  std::string line = std::string("Q.931 ") + DirectionText(direction) + " " +
                     Q931::GetMessageTypeName(static_cast<uint8_t>(q931.GetMessageType()));
  // A Q.931 message without H.225.0 user-user information has no body tag and gets no body= part.
  if (pdu.GetBodyTag() != PASN_Choice::NoTag)
    line += " body=" + TagName(pdu.GetUserInformation().m_h323_uu_pdu.m_h323_message_body);
  line += " callRef=" + std::to_string(q931.GetCallReference());
  const H225_H323_UU_PDU &uu = pdu.GetUserInformation().m_h323_uu_pdu;
  // h245= counts the tunnelled H.245 messages carried in this PDU and is omitted when there are
  // none.
  if (uu.HasOptionalField(H225_H323_UU_PDU::e_h245Control) && uu.m_h245Control.GetSize() > 0)
    line += " h245=" + std::to_string(uu.m_h245Control.GetSize());
  if (!callToken.IsEmpty())
    line += std::string(" call=") + callToken.c_str();
  return line;
}

std::string ControlTraceLine(TraceDirection direction, const H245_MultimediaSystemControlMessage &pdu,
                             const PString &callToken)
{
  std::string line = std::string("H.245 ") + DirectionText(direction) + " " + TagName(pdu) + " " + ControlKind(pdu);
  if (!callToken.IsEmpty())
    line += std::string(" call=") + callToken.c_str();
  return line;
}

void TraceRasMessage(TraceDirection direction, const H225_RasMessage &pdu, const PIPSocket::Address &ip, WORD port)
{
  // The level is checked before the line is built, so a disabled trace does no string formatting.
  if (PLog::IsEnabled(PLogLevel::Trace))
    PLog::WriteText(PLogLevel::Trace, RasTraceLine(direction, pdu, ip, port));
}

// Takes only the byte count, because the datagram could not be decoded into a RAS message that
// could be named.
void TraceUndecodedRas(size_t size, const PIPSocket::Address &ip, WORD port)
{
  if (PLog::IsEnabled(PLogLevel::Trace))
    PLog::Write(PLogLevel::Trace, "RAS recv undecodable %zu bytes from %s:%u", size, ip.AsString().c_str(),
                static_cast<unsigned>(port));
}

void TraceSignalMessage(TraceDirection direction, const H323SignalPDU &pdu, const PString &callToken)
{
  if (PLog::IsEnabled(PLogLevel::Trace))
    PLog::WriteText(PLogLevel::Trace, SignalTraceLine(direction, pdu, callToken));
}

void TraceControlMessage(TraceDirection direction, const H245_MultimediaSystemControlMessage &pdu,
                         const PString &callToken)
{
  if (PLog::IsEnabled(PLogLevel::Trace))
    PLog::WriteText(PLogLevel::Trace, ControlTraceLine(direction, pdu, callToken));
}
