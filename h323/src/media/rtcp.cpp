// RTCP packet building and checking.
#include "media/rtcp.h"

#include <algorithm>
#include <chrono>

namespace rtcp {
namespace {

// Network byte order: most significant byte first.
void Put16(std::vector<BYTE>& out, unsigned v)
{
  out.push_back(static_cast<BYTE>(v >> 8));
  out.push_back(static_cast<BYTE>(v));
}

void Put32(std::vector<BYTE>& out, DWORD v)
{
  out.push_back(static_cast<BYTE>(v >> 24));
  out.push_back(static_cast<BYTE>(v >> 16));
  out.push_back(static_cast<BYTE>(v >> 8));
  out.push_back(static_cast<BYTE>(v));
}

DWORD Get32(const BYTE* p)
{
  return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
}

// Writes the common header; the length is filled in by FinishPacket.
size_t StartPacket(std::vector<BYTE>& out, BYTE count, BYTE type)
{
  // 0x80 sets version 2; the count takes the low five bits and the length is a zero placeholder.
  size_t start = out.size();
  out.push_back(static_cast<BYTE>(0x80 | (count & 0x1f)));
  out.push_back(type);
  Put16(out, 0);
  return start;
}

// Pads with zeros to a 32-bit boundary; the length counts words minus one, e.g. 28 bytes give 6.
void FinishPacket(std::vector<BYTE>& out, size_t start)
{
  while ((out.size() - start) % 4 != 0)
    out.push_back(0);
  size_t words = (out.size() - start) / 4 - 1;
  out[start + 2] = static_cast<BYTE>(words >> 8);
  out[start + 3] = static_cast<BYTE>(words);
}

// Cumulative loss is a signed 24-bit field: 9,000,000 clamps to 0x7fffff, and a negative value
// keeps its two's-complement low 24 bits.
void PutBlocks(std::vector<BYTE>& out, const std::vector<ReportBlock>& blocks)
{
  for (const ReportBlock& b : blocks) {
    Put32(out, b.ssrc);
    int32_t lost = std::clamp<int32_t>(b.cumulativeLost, -0x800000, 0x7fffff);
    Put32(out, (DWORD(b.fractionLost) << 24) | (static_cast<DWORD>(lost) & 0xffffff));
    Put32(out, b.extendedHighestSequence);
    Put32(out, b.jitter);
    Put32(out, b.lastSR);
    Put32(out, b.delaySinceLastSR);
  }
}

}  // namespace

void AppendSenderReport(std::vector<BYTE>& out, DWORD ssrc, const SenderInfo& info,
                        const std::vector<ReportBlock>& blocks)
{
  // The count field holds at most 31 blocks; any beyond that are left out of the packet.
  size_t start = StartPacket(out, static_cast<BYTE>(std::min<size_t>(blocks.size(), 31)), SenderReport);
  Put32(out, ssrc);
  // The 64-bit NTP time is written as its high then low 32 bits.
  Put32(out, static_cast<DWORD>(info.ntpTimestamp >> 32));
  Put32(out, static_cast<DWORD>(info.ntpTimestamp));
  Put32(out, info.rtpTimestamp);
  Put32(out, info.packetCount);
  Put32(out, info.octetCount);
  PutBlocks(out, std::vector<ReportBlock>(blocks.begin(), blocks.begin() + std::min<size_t>(blocks.size(), 31)));
  FinishPacket(out, start);
}

void AppendReceiverReport(std::vector<BYTE>& out, DWORD ssrc, const std::vector<ReportBlock>& blocks)
{
  size_t start = StartPacket(out, static_cast<BYTE>(std::min<size_t>(blocks.size(), 31)), ReceiverReport);
  Put32(out, ssrc);
  PutBlocks(out, std::vector<ReportBlock>(blocks.begin(), blocks.begin() + std::min<size_t>(blocks.size(), 31)));
  FinishPacket(out, start);
}

void AppendSourceDescription(std::vector<BYTE>& out, DWORD ssrc, const PString& canonicalName)
{
  size_t start = StartPacket(out, 1, SourceDescription);
  Put32(out, ssrc);
  // The item length is a single octet, so a longer name is cut to 255 bytes.
  PINDEX len = std::min<PINDEX>(canonicalName.GetLength(), 255);
  out.push_back(1);  // CNAME
  out.push_back(static_cast<BYTE>(len));
  out.insert(out.end(), canonicalName.data(), canonicalName.data() + len);
  // The item list ends with at least one zero octet, then pads to a 32-bit boundary.
  out.push_back(0);
  FinishPacket(out, start);
}

void AppendGoodbye(std::vector<BYTE>& out, DWORD ssrc)
{
  size_t start = StartPacket(out, 1, Goodbye);
  Put32(out, ssrc);
  FinishPacket(out, start);
}

// The packets point into data, so data must outlive them. The compound must be word-aligned and
// begin with an SR or RR, each packet must be version 2 and fit the buffer, and a false result can
// leave the packets parsed so far in the output.
bool ParseCompound(const BYTE* data, PINDEX length, std::vector<Packet>& packets)
{
  packets.clear();
  if (data == nullptr || length < 4 || length % 4 != 0)
    return false;
  PINDEX pos = 0;
  while (pos < length) {
    if (length - pos < 4)
      return false;
    const BYTE* p = data + pos;
    if ((p[0] >> 6) != 2)
      return false;
    // The length field counts 32-bit words minus one: a field of 6 means 28 bytes.
    PINDEX size = (PINDEX(p[2]) << 8 | p[3]) * 4 + 4;
    if (size > length - pos)
      return false;
    bool padded = (p[0] & 0x20) != 0;
    PINDEX bodyLength = size - 4;
    if (padded) {
      // Only the last packet of a compound may be padded.
      if (pos + size != length)
        return false;
      // The last octet gives the padding length, itself included; zero or more than the body is
      // rejected.
      BYTE pad = p[size - 1];
      if (pad == 0 || pad > bodyLength)
        return false;
      bodyLength -= pad;
    }
    if (packets.empty() && p[1] != SenderReport && p[1] != ReceiverReport)
      return false;
    packets.push_back({p[1], static_cast<BYTE>(p[0] & 0x1f), p + 4, bodyLength});
    pos += size;
  }
  return true;
}

bool ParseSenderReport(const Packet& packet, DWORD& ssrc, SenderInfo& info)
{
  // The sender part is 24 bytes, and each of count report blocks adds another 24 that must fit in
  // the body.
  if (packet.type != SenderReport || packet.length < 24 || packet.length < 24 + 24 * PINDEX(packet.count))
    return false;
  const BYTE* p = packet.body;
  ssrc = Get32(p);
  info.ntpTimestamp = (uint64_t(Get32(p + 4)) << 32) | Get32(p + 8);
  info.rtpTimestamp = Get32(p + 12);
  info.packetCount = Get32(p + 16);
  info.octetCount = Get32(p + 20);
  return true;
}

uint64_t NtpNow()
{
  using namespace std::chrono;
  // Seconds from the 1900 NTP epoch to the 1970 Unix epoch.
  const uint64_t unixToNtp = 2208988800u;
  auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  uint64_t seconds = static_cast<uint64_t>(since / 1000000) + unixToNtp;
  // The microseconds become a 32-bit binary fraction: 500000 µs gives 0x80000000.
  uint64_t fraction = (static_cast<uint64_t>(since % 1000000) << 32) / 1000000;
  return (seconds << 32) | fraction;
}

}  // namespace rtcp
