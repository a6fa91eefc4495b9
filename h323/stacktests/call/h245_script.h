// The H.245 messages a scripted far end sends while it plays a plain G.711 A-law terminal, and
// the match of a received message by its type and tag.
#pragma once

#include <h323/h245.h>

namespace h245_script {

// A request of the given tag, its body empty.
H245_MultimediaSystemControlMessage RequestPDU(unsigned tag);
// Our capability set: G.711 A-law (30 ms frames) received, sequence number 1.
H245_MultimediaSystemControlMessage AlawCapabilitySet();
// The acknowledgement of the far end's capability set of this sequence number.
H245_MultimediaSystemControlMessage CapabilitySetAck(unsigned sequenceNumber);
// The acknowledgement of master/slave determination that makes the far end master.
H245_MultimediaSystemControlMessage MasterDecision();
// Whether the message is of this type (request, response, command, indication) and tag.
bool Matches(const H245_MultimediaSystemControlMessage& pdu, unsigned type, unsigned tag);

}  // namespace h245_script
