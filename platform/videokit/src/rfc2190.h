// RTP payload format for H.263 (RFC 2190): the mode A, B and C payload headers and the division
// of one coded picture into payloads, mode A at picture and GOB starts, mode B at macroblock
// boundaries inside GOBs too large for one payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "videokit/video_codec.h"

namespace videokit {

struct Rfc2190Header {
  char mode = 'A';  // 'A' (4 bytes), 'B' (8 bytes) or 'C' (12 bytes, PB-frames)
  int sbit = 0;
  int ebit = 0;
  int src = 0;  // source format of the picture
  bool intra = false;
  bool unrestrictedVectors = false;
  bool arithmeticCoding = false;
  bool advancedPrediction = false;
  int dbq = 0;  // modes A and C
  int trb = 0;
  int tr = 0;
  int quant = 0;  // modes B and C: state at the first macroblock of the packet
  int gobn = 0;
  int mba = 0;
  int hmv1 = 0, vmv1 = 0, hmv2 = 0, vmv2 = 0;

  size_t Size() const { return mode == 'A' ? 4 : mode == 'B' ? 8 : 12; }
  void Write(uint8_t* out) const;
  // False when `size` bytes cannot hold the header its first bits announce.
  static bool Read(const uint8_t* in, size_t size, Rfc2190Header& header);
};

// Splits the coded picture `data` (starting with its PSC) into payloads of at most `maxPayload`
// bytes, header included; the last one is marked. `mbInfo` is libavcodec's macroblock
// information (12-byte records: bit offset, quantiser, GOB, macroblock address, predicted
// motion vectors), giving the places where a large GOB may be split. False (with the reason)
// when a piece between two such places does not fit.
bool PacketiseH263(const uint8_t* data, size_t size, const uint8_t* mbInfo, size_t mbInfoSize, size_t maxPayload,
                   std::vector<VideoPacket>& packets, std::string* error);

}  // namespace videokit
