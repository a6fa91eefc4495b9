// Test helper: one well-filled example of every message the stack sends, built through the
// public API, with the values an outside dissector must show for it.
#ifndef H323_TESTS_SAMPLE_MESSAGES_H
#define H323_TESTS_SAMPLE_MESSAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "h323/h225.h"
#include "h323/h245.h"

struct SampleMessage {
  enum Kind { Ras, Q931, H245 };
  std::string name;
  Kind kind;
  std::vector<uint8_t> bytes;        // RAS / H.245: the PER encoding; Q931: the Q.931 message
  std::vector<std::string> expects;  // texts the dissection of this message must contain
};

// Every sample; building one that fails to encode aborts the test run with a message.
std::vector<SampleMessage> AllSampleMessages();

// The endpoint's whole capability set: G.711 A/u-law, G.729A, G.726 at four rates, H.261 and
// H.263 in QCIF and CIF, user-input capabilities, one simultaneous-capability descriptor.
H245_MultimediaSystemControlMessage EndpointCapabilitySet();
// A fast-start Setup as the endpoint sends it.
H225_H323_UserInformation SampleSetup();

#endif
