// RTP payload format for H.261 (RFC 4587): the payload header and packetisation.
#include "rfc4587.h"

#include <algorithm>

#include "bit_reader.h"
#include "h261_bitstream.h"
#include "payload_split.h"

namespace videokit {

void Rfc4587Header::Write(uint8_t* out) const
{
  // The fields are packed SBIT, EBIT, I, V, GOBN, MBAP, QUANT, HMVD and VMVD from the top bit
  // down. The motion vector deltas are kept in 5-bit two's complement (for example, -1 becomes
  // 31).
  const uint32_t word = (uint32_t(sbit & 7) << 29) | (uint32_t(ebit & 7) << 26) | (uint32_t(intra) << 25) |
                        (uint32_t(motion) << 24) | (uint32_t(gobn & 15) << 20) | (uint32_t(mbap & 31) << 15) |
                        (uint32_t(quant & 31) << 10) | (uint32_t(hmvd & 31) << 5) | uint32_t(vmvd & 31);
  PutWord(out, word);
}

Rfc4587Header Rfc4587Header::Read(const uint8_t* in)
{
  const uint32_t word = GetWord(in);
  // Maps 16..31 back to -16..-1.
  auto signed5 = [](uint32_t v) { return (v & 16) ? int(v) - 32 : int(v); };
  Rfc4587Header h;
  h.sbit = int(word >> 29) & 7;
  h.ebit = int(word >> 26) & 7;
  h.intra = (word >> 25) & 1;
  h.motion = (word >> 24) & 1;
  h.gobn = int(word >> 20) & 15;
  h.mbap = int(word >> 15) & 31;
  h.quant = int(word >> 10) & 31;
  h.hmvd = signed5((word >> 5) & 31);
  h.vmvd = signed5(word & 31);
  return h;
}

namespace {

using H261SplitPoint = SplitPoint<Rfc4587Header>;

}  // namespace

bool PacketiseH261(const uint8_t* data, size_t size, size_t maxPayload, std::vector<VideoPacket>& packets,
                   std::string* error)
{
  auto fail = [&](const char* why) {
    if (error)
      *error = why;
    return false;
  };
  packets.clear();
  const std::vector<size_t> codes = FindStartCodes(data, size, kH261StartZeros);
  // The first start code must sit at bit 0, or the data does not open with its picture start.
  if (codes.empty() || codes[0] != 0)
    return fail("coded picture does not start with a picture start code");
  if (maxPayload < Rfc4587Header::kSize + 2)
    return fail("maximum payload too small");
  // Budget counts only the coded bytes that follow the 4-byte header.
  const size_t budget = maxPayload - Rfc4587Header::kSize;
  const size_t endBit = size * 8;

  // The picture header stays with GOB 1; every further GOB header may start a packet, and the
  // macroblocks of a GOB too large for one packet too.
  std::vector<H261SplitPoint> points;
  for (size_t i = 1; i < codes.size(); ++i) {
    const size_t gobStart = codes[i];
    // A GOB runs to the next start code, or for the last GOB to the end of the picture.
    const size_t gobEnd = i + 1 < codes.size() ? codes[i + 1] : endBit;
    // GOB 1 gets no split point at its own header, so it shares the first payload with the picture
    // header. Later GOB headers each start a payload with a default header, whose GOBN of 0 means
    // a GOB header follows.
    if (i > 1)
      points.push_back(H261SplitPoint{gobStart, Rfc4587Header{}});
    // GOB 1 is measured from bit 0, because the picture header travels in the same payload.
    const size_t from = i == 1 ? 0 : gobStart;
    if (PayloadBytes(from, gobEnd) <= budget)
      continue;
    std::vector<H261MacroblockStart> starts;
    if (!ParseH261Gob(data, size, gobStart, gobEnd, starts))
      return fail("cannot find the macroblocks of a large GOB");
    for (const H261MacroblockStart& mb : starts) {
      Rfc4587Header h;
      h.gobn = mb.gob;
      // The MBAP field holds the previous macroblock address minus 1.
      h.mbap = mb.previousMba - 1;
      h.quant = mb.quant;
      h.hmvd = mb.hmv;
      h.vmvd = mb.vmv;
      points.push_back(H261SplitPoint{mb.bit, h});
    }
  }
  // The end-of-picture point closes the last piece.
  points.push_back(H261SplitPoint{endBit, Rfc4587Header{}});

  return SplitAtPoints(data, endBit, maxPayload, Rfc4587Header{}, points, packets,
                       "a macroblock is larger than the maximum payload", error);
}

}  // namespace videokit
