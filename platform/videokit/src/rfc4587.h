// RTP payload format for H.261 (RFC 4587): the 4-byte payload header and the division of one
// coded picture into payloads at GOB or, for GOBs too large for one payload, macroblock
// boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "videokit/video_codec.h"

namespace videokit {

struct Rfc4587Header {
  static constexpr size_t kSize = 4;
  int sbit = 0;        // bits to ignore at the start of the first payload byte
  int ebit = 0;        // bits to ignore at the end of the last payload byte
  bool intra = false;  // I: the stream holds only intra-coded blocks
  bool motion = true;  // V: motion vectors may be used
  int gobn = 0;        // GOB number at the packet's start; 0 when it starts with a GOB header
  int mbap = 0;        // address of the previous packet's last macroblock minus 1
  int quant = 0;       // quantiser in effect at the packet's start
  int hmvd = 0;        // motion vector of the previous packet's last macroblock (-15..15)
  int vmvd = 0;

  size_t Size() const { return kSize; }
  void Write(uint8_t* out) const;
  static Rfc4587Header Read(const uint8_t* in);
};

// Splits the coded picture `data` (starting with its PSC) into payloads of at most `maxPayload`
// bytes, header included; the last one is marked. False (with the reason) when a macroblock
// alone does not fit or the picture cannot be parsed where it must be split.
bool PacketiseH261(const uint8_t* data, size_t size, size_t maxPayload, std::vector<VideoPacket>& packets,
                   std::string* error);

}  // namespace videokit
