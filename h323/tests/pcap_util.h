// Test helper: reads the payloads of pcap captures and writes synthetic captures (Ethernet,
// IPv4, UDP or TCP) for an outside dissector to read.
#ifndef H323_TESTS_PCAP_UTIL_H
#define H323_TESTS_PCAP_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

struct CapturedPacket {
  bool tcp = false;
  uint16_t srcPort = 0;
  uint16_t dstPort = 0;
  std::vector<uint8_t> payload;  // TCP or UDP payload
};

// Packets of a classic little- or big-endian pcap file with Ethernet framing; empty on error.
std::vector<CapturedPacket> ReadPcap(const std::string& path);

class PcapWriter {
 public:
  // One UDP datagram 10.0.0.1 -> 10.0.0.2.
  void AddUdp(uint16_t srcPort, uint16_t dstPort, const std::vector<uint8_t>& payload);
  // One TCP segment of the stream srcPort -> dstPort; sequence numbers continue per stream.
  void AddTcp(uint16_t srcPort, uint16_t dstPort, const std::vector<uint8_t>& payload);
  bool Save(const std::string& path) const;
  size_t Count() const { return m_packets.size(); }

 private:
  void Add(bool tcp, uint16_t srcPort, uint16_t dstPort, const std::vector<uint8_t>& payload);
  std::vector<std::vector<uint8_t>> m_packets;
  std::vector<std::pair<uint32_t, uint32_t>> m_seq;  // (ports, next sequence number)
};

std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const std::vector<uint8_t>& bytes);

#endif
