// Test helper: reads the payloads of pcap captures and writes synthetic captures.
#include "pcap_util.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// Reads a 32-bit field in either file byte order: with swap set p[0] is the most significant octet
// (big-endian file), otherwise p[3] is.
uint32_t Get32(const uint8_t* p, bool swap)
{
  return swap ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
              : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

void Put16(std::vector<uint8_t>& v, uint16_t x)
{
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
  Put16(v, uint16_t(x >> 16));
  Put16(v, uint16_t(x));
}
void Put32le(std::vector<uint8_t>& v, uint32_t x)
{
  for (int i = 0; i < 4; ++i)
    v.push_back(uint8_t(x >> (8 * i)));
}

}  // namespace

// Returns the payloads of IPv4 TCP and UDP frames in file order. A missing file gives an empty
// buffer and so an empty result. Frames that are too short, not IPv4 or of another protocol are
// skipped one by one.
std::vector<CapturedPacket> ReadPcap(const std::string& path)
{
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<CapturedPacket> out;
  if (d.size() < 24)
    return out;
  bool swap;
  // The magic's first two octets pick the byte order: 0xd4 0xc3 is the magic written
  // little-endian, as Save writes it, and 0xa1 0xb2 is big-endian.
  if (d[0] == 0xd4 && d[1] == 0xc3)
    swap = false;
  else if (d[0] == 0xa1 && d[1] == 0xb2)
    swap = true;
  else
    return out;
  size_t off = 24;
  // Record headers are 16 octets with the captured length at offset 8. A record running past the
  // data ends the loop, while a skipped frame still advances past its incl octets.
  while (off + 16 <= d.size()) {
    uint32_t incl = Get32(&d[off + 8], swap);
    off += 16;
    if (off + incl > d.size())
      break;
    const uint8_t* p = &d[off];
    off += incl;
    if (incl < 14 + 20 || p[12] != 0x08 || p[13] != 0x00)
      continue;
    const uint8_t* ip = p + 14;
    // The header length is the low nibble in 32-bit words (0x45 gives 20 octets). total includes
    // that header, and using total rather than incl drops any Ethernet padding after the datagram.
    size_t ihl = (ip[0] & 15) * 4;
    size_t total = size_t(ip[2]) << 8 | ip[3];
    if (14 + total > incl || total < ihl)
      continue;
    const uint8_t* l4 = ip + ihl;
    size_t l4len = total - ihl;
    CapturedPacket pkt;
    // TCP's header length is the top nibble of octet 12 in words (0x50 gives 20 octets); UDP's
    // header is a fixed 8 octets.
    if (ip[9] == 6 && l4len >= 20) {
      size_t thl = (l4[12] >> 4) * 4;
      if (thl > l4len)
        continue;
      pkt.tcp = true;
      pkt.payload.assign(l4 + thl, l4 + l4len);
    } else if (ip[9] == 17 && l4len >= 8) {
      pkt.payload.assign(l4 + 8, l4 + l4len);
    } else {
      continue;
    }
    pkt.srcPort = uint16_t(l4[0] << 8 | l4[1]);
    pkt.dstPort = uint16_t(l4[2] << 8 | l4[3]);
    out.push_back(std::move(pkt));
  }
  return out;
}

void PcapWriter::AddUdp(uint16_t srcPort, uint16_t dstPort, const std::vector<uint8_t>& payload)
{
  Add(false, srcPort, dstPort, payload);
}

void PcapWriter::AddTcp(uint16_t srcPort, uint16_t dstPort, const std::vector<uint8_t>& payload)
{
  Add(true, srcPort, dstPort, payload);
}

void PcapWriter::Add(bool tcp, uint16_t srcPort, uint16_t dstPort, const std::vector<uint8_t>& payload)
{
  std::vector<uint8_t> f;
  const uint8_t macs[12] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 6};
  f.insert(f.end(), macs, macs + 12);
  Put16(f, 0x0800);
  size_t l4len = (tcp ? 20 : 8) + payload.size();
  size_t ipStart = f.size();
  Put16(f, 0x4500);
  Put16(f, uint16_t(20 + l4len));
  Put16(f, uint16_t(m_packets.size()));
  Put16(f, 0x4000);
  f.push_back(64);
  f.push_back(tcp ? 6 : 17);
  Put16(f, 0);
  Put32(f, 0x0A000001);
  Put32(f, 0x0A000002);
  // IPv4 header checksum: the one's-complement sum of the ten header words, taken while the
  // checksum field is still zero, with carries folded back in and the result stored inverted at
  // octets 10-11.
  uint32_t sum = 0;
  for (size_t i = ipStart; i < ipStart + 20; i += 2)
    sum += uint32_t(f[i] << 8 | f[i + 1]);
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  f[ipStart + 10] = uint8_t(~sum >> 8);
  f[ipStart + 11] = uint8_t(~sum);
  Put16(f, srcPort);
  Put16(f, dstPort);
  if (tcp) {
    // Each ordered port pair is its own stream. It starts at 1000 and advances by each payload,
    // e.g. payloads of 100 then 50 octets go out at 1000 and 1100.
    uint32_t key = uint32_t(srcPort) << 16 | dstPort;
    uint32_t* seq = nullptr;
    for (auto& s : m_seq)
      if (s.first == key)
        seq = &s.second;
    if (!seq) {
      m_seq.emplace_back(key, 1000);
      seq = &m_seq.back().second;
    }
    Put32(f, *seq);
    *seq += uint32_t(payload.size());
    Put32(f, 1);
    Put16(f, 0x5018);  // header length 20, PSH ACK
    Put16(f, 65535);
    Put16(f, 0);
    Put16(f, 0);
  } else {
    Put16(f, uint16_t(l4len));
    Put16(f, 0);
  }
  f.insert(f.end(), payload.begin(), payload.end());
  m_packets.push_back(std::move(f));
}

// Writes the little-endian global header (version 2.4, snapshot length 65535, link type 1 for
// Ethernet), then each frame after its record header. Returns false if opening, writing or closing
// fails.
bool PcapWriter::Save(const std::string& path) const
{
  std::vector<uint8_t> d;
  Put32le(d, 0xa1b2c3d4);
  d.push_back(2);
  d.push_back(0);
  d.push_back(4);
  d.push_back(0);
  Put32le(d, 0);
  Put32le(d, 0);
  Put32le(d, 65535);
  Put32le(d, 1);
  uint32_t t = 0;
  for (auto& p : m_packets) {
    Put32le(d, 1700000000 + t++);
    Put32le(d, 0);
    Put32le(d, uint32_t(p.size()));
    Put32le(d, uint32_t(p.size()));
    d.insert(d.end(), p.begin(), p.end());
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = std::fwrite(d.data(), 1, d.size(), f) == d.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> FromHex(const std::string& hex)
{
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    v.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return v;
}

std::string ToHex(const std::vector<uint8_t>& bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}
