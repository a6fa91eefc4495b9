// What the RTP payload formats of H.261 (RFC 4587) and H.263 (RFC 2190) share: their header
// words, big-endian, and the greedy division of one coded picture into payloads at the places
// where a payload may start.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "videokit/video_codec.h"

namespace videokit {

inline void PutWord(uint8_t* out, uint32_t word)
{
  out[0] = uint8_t(word >> 24);
  out[1] = uint8_t(word >> 16);
  out[2] = uint8_t(word >> 8);
  out[3] = uint8_t(word);
}

inline uint32_t GetWord(const uint8_t* in)
{
  return (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3];
}

// Bytes that hold the bits [firstBit, endBit).
inline size_t PayloadBytes(size_t firstBit, size_t endBit)
{
  return (endBit + 7) / 8 - firstBit / 8;
}

// A place where a packet may start, with the header fields a packet starting there carries
// (sbit and ebit are filled in when the packet is made).
template <class Header>
struct SplitPoint {
  size_t bit;
  Header header;
};

// Greedy: from bit 0 (with `first` as header), each packet runs to the farthest of `points`
// (in increasing order, the last at `endBit`) whose bytes still fit in `maxPayload` with the
// packet's header (Header::Size()). The last packet is marked. False (with the reason in
// `error` when given) when the piece between two neighbouring points does not fit
// (`pieceTooLarge`) or there is nothing to send.
template <class Header>
bool SplitAtPoints(const uint8_t* data, size_t endBit, size_t maxPayload, const Header& first,
                   const std::vector<SplitPoint<Header>>& points, std::vector<VideoPacket>& packets,
                   const char* pieceTooLarge, std::string* error)
{
  auto fail = [&](const char* why) {
    if (error)
      *error = why;
    return false;
  };
  SplitPoint<Header> current{0, first};
  size_t next = 0;
  while (current.bit < endBit) {
    const size_t budget = maxPayload - current.header.Size();
    size_t chosen = next;
    while (chosen + 1 < points.size() && PayloadBytes(current.bit, points[chosen + 1].bit) <= budget)
      ++chosen;
    if (PayloadBytes(current.bit, points[chosen].bit) > budget)
      return fail(pieceTooLarge);
    const size_t packetEnd = points[chosen].bit;
    Header h = current.header;
    h.sbit = int(current.bit % 8);
    h.ebit = int((8 - packetEnd % 8) % 8);
    VideoPacket packet;
    packet.payload.resize(h.Size() + PayloadBytes(current.bit, packetEnd));
    h.Write(packet.payload.data());
    std::copy(data + current.bit / 8, data + (packetEnd + 7) / 8, packet.payload.begin() + h.Size());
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
