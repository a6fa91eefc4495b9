// The connection fuzz target's input: a role byte, then records of decoded signalling PDUs and
// H.245 PDUs in any order, as the seed writer makes them and the target reads them.
//   byte 0      bit 0: we are the calling side (else the called side, whose first SETUP
//               starts the call); bit 1: H.245 tunnelling; bit 2: fast start
//   records     kind (even: a Q.931/H.225.0 message, odd: an H.245 message), length (two
//               octets, big-endian), that many octets
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace connection_fuzz {

enum RoleBits : uint8_t { CallingSide = 1, Tunnelling = 2, FastStart = 4 };
enum RecordKind : uint8_t { SignalRecord = 0, ControlRecord = 1 };

inline void AppendRecord(std::vector<uint8_t>& input, RecordKind kind, const std::vector<uint8_t>& bytes)
{
  input.push_back(kind);
  input.push_back(uint8_t(bytes.size() >> 8));
  input.push_back(uint8_t(bytes.size()));
  input.insert(input.end(), bytes.begin(), bytes.end());
}

}  // namespace connection_fuzz
