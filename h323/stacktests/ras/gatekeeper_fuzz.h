// The gatekeeper-client fuzz target's input: a flags byte, then records of RAS datagrams and of
// our own requests in any order, as the seed writer makes them and the target reads them.
//   byte 0      bit 0: start registered (a discovery and a registration answered first);
//               bit 1: a gatekeeper password is set (our requests carry H.235 tokens);
//               bit 2: the client re-registers by itself; bit 3: the call is one we answered;
//               bit 4: once the records are used up, a request still out times out (else it
//               gets an unknownMessageResponse)
//   records     kind, length (two octets, big-endian), that many octets:
//               Gatekeeper   a datagram from the gatekeeper's RAS address; a reply gets the
//                            sequence number of our latest request
//               AsSent       the same, sequence number left as it is
//               Stranger     from another host; a reply gets our latest sequence number
//               OtherPort    from the gatekeeper's host but another port; likewise
//               Request      we ask: octet 0 picks GRQ, RRQ, URQ, ARQ, DRQ or BRQ, octet 1 a
//                            reason or bandwidth
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gatekeeper_fuzz {

enum FlagBits : uint8_t { StartRegistered = 1, Password = 2, AutoReregister = 4, AnsweredCall = 8, TimeOut = 16 };
enum RecordKind : uint8_t { Gatekeeper = 0, AsSent = 1, Stranger = 2, OtherPort = 3, Request = 4 };
enum RequestKind : uint8_t {
  Discover = 0,
  Register = 1,
  Unregister = 2,
  Admission = 3,
  Disengage = 4,
  Bandwidth = 5,
  RequestKinds = 6
};

// The call the gatekeeper may ask about (IRQ, DRQ) has this call reference.
constexpr unsigned CallReference = 77;
constexpr char GatekeeperPassword[] = "secret";

inline void AppendRecord(std::vector<uint8_t>& input, RecordKind kind, const std::vector<uint8_t>& bytes)
{
  input.push_back(kind);
  input.push_back(uint8_t(bytes.size() >> 8));
  input.push_back(uint8_t(bytes.size()));
  input.insert(input.end(), bytes.begin(), bytes.end());
}

inline void AppendRequest(std::vector<uint8_t>& input, RequestKind request, uint8_t argument = 0)
{
  AppendRecord(input, Request, {request, argument});
}

}  // namespace gatekeeper_fuzz
