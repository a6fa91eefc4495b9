// The stack's trace: one line per RAS, Q.931 and H.245 message sent or received, written to the
// process log at the Trace level (off unless the program runs verbose). A line names the
// message, its sequence number or call reference, the call and the peer; never a token, a
// password or a hash.
//
//   TraceRasMessage       "RAS send registrationRequest seq=1 to 127.0.0.1:1719"
//   TraceUndecodedRas     "RAS recv undecodable 12 bytes from 127.0.0.1:1719"
//   TraceSignalMessage    "Q.931 recv Setup body=setup callRef=5 h245=2 call=<token>"
//   TraceControlMessage   "H.245 send request terminalCapabilitySet call=<token>"
#pragma once

#include <ptlib/pstring.h>
#include <ptlib/sockets.h>

class H225_RasMessage;
class H323SignalPDU;
class H245_MultimediaSystemControlMessage;

enum class TraceDirection { Send, Receive };

void TraceRasMessage(TraceDirection direction, const H225_RasMessage& pdu, const PIPSocket::Address& ip, WORD port);
void TraceUndecodedRas(size_t size, const PIPSocket::Address& ip, WORD port);
void TraceSignalMessage(TraceDirection direction, const H323SignalPDU& pdu, const PString& callToken);
void TraceControlMessage(TraceDirection direction, const H245_MultimediaSystemControlMessage& pdu,
                         const PString& callToken);

// The lines themselves, without the level check (for tests).
std::string RasTraceLine(TraceDirection direction, const H225_RasMessage& pdu, const PIPSocket::Address& ip, WORD port);
std::string SignalTraceLine(TraceDirection direction, const H323SignalPDU& pdu, const PString& callToken);
std::string ControlTraceLine(TraceDirection direction, const H245_MultimediaSystemControlMessage& pdu,
                             const PString& callToken);
