#include "rfc4587.h"

#include <algorithm>

#include "bit_reader.h"
#include "h261_bitstream.h"

namespace videokit {

void Rfc4587Header::Write(uint8_t * out) const {
  const uint32_t word = (uint32_t(sbit & 7) << 29) | (uint32_t(ebit & 7) << 26) |
                        (uint32_t(intra) << 25) | (uint32_t(motion) << 24) |
                        (uint32_t(gobn & 15) << 20) | (uint32_t(mbap & 31) << 15) |
                        (uint32_t(quant & 31) << 10) | (uint32_t(hmvd & 31) << 5) |
                        uint32_t(vmvd & 31);
  out[0] = uint8_t(word >> 24);
  out[1] = uint8_t(word >> 16);
  out[2] = uint8_t(word >> 8);
  out[3] = uint8_t(word);
}

Rfc4587Header Rfc4587Header::Read(const uint8_t * in) {
  const uint32_t word = (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) |
                        (uint32_t(in[2]) << 8) | in[3];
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

// A place where a packet may start, with the header fields a packet starting there carries.
struct SplitPoint {
  size_t bit;
  Rfc4587Header header;  // sbit/ebit filled in later
};

size_t PayloadBytes(size_t firstBit, size_t endBit) {
  return (endBit + 7) / 8 - firstBit / 8;
}

}  // namespace

bool PacketiseH261(const uint8_t * data, size_t size, size_t maxPayload,
                   std::vector<VideoPacket> & packets, std::string * error) {
  auto fail = [&](const char * why) {
    if (error)
      *error = why;
    return false;
  };
  packets.clear();
  const std::vector<size_t> codes = FindStartCodes(data, size, kH261StartZeros);
  if (codes.empty() || codes[0] != 0)
    return fail("coded picture does not start with a picture start code");
  if (maxPayload < Rfc4587Header::kSize + 2)
    return fail("maximum payload too small");
  const size_t budget = maxPayload - Rfc4587Header::kSize;
  const size_t endBit = size * 8;

  // The picture header stays with GOB 1; every further GOB header may start a packet, and the
  // macroblocks of a GOB too large for one packet too.
  std::vector<SplitPoint> points;
  for (size_t i = 1; i < codes.size(); ++i) {
    const size_t gobStart = codes[i];
    const size_t gobEnd = i + 1 < codes.size() ? codes[i + 1] : endBit;
    if (i > 1)
      points.push_back(SplitPoint{gobStart, Rfc4587Header{}});
    const size_t from = i == 1 ? 0 : gobStart;
    if (PayloadBytes(from, gobEnd) <= budget)
      continue;
    std::vector<H261MacroblockStart> starts;
    if (!ParseH261Gob(data, size, gobStart, gobEnd, starts))
      return fail("cannot find the macroblocks of a large GOB");
    for (const H261MacroblockStart & mb : starts) {
      Rfc4587Header h;
      h.gobn = mb.gob;
      h.mbap = mb.previousMba - 1;
      h.quant = mb.quant;
      h.hmvd = mb.hmv;
      h.vmvd = mb.vmv;
      points.push_back(SplitPoint{mb.bit, h});
    }
  }
  points.push_back(SplitPoint{endBit, Rfc4587Header{}});

  // Greedy: each packet runs to the farthest split point that still fits.
  SplitPoint current{0, Rfc4587Header{}};
  size_t next = 0;
  while (current.bit < endBit) {
    size_t chosen = next;
    while (chosen + 1 < points.size() && PayloadBytes(current.bit, points[chosen + 1].bit) <= budget)
      ++chosen;
    if (PayloadBytes(current.bit, points[chosen].bit) > budget)
      return fail("a macroblock is larger than the maximum payload");
    const size_t packetEnd = points[chosen].bit;
    Rfc4587Header h = current.header;
    h.sbit = int(current.bit % 8);
    h.ebit = int((8 - packetEnd % 8) % 8);
    VideoPacket packet;
    packet.payload.resize(Rfc4587Header::kSize + PayloadBytes(current.bit, packetEnd));
    h.Write(packet.payload.data());
    std::copy(data + current.bit / 8, data + (packetEnd + 7) / 8,
              packet.payload.begin() + Rfc4587Header::kSize);
    packets.push_back(std::move(packet));
    current = points[chosen];
    next = chosen + 1;
  }
  if (packets.empty())
    return fail("empty coded picture");
  packets.back().marker = true;
  return true;
}

}  // namespace videokit
