// RTCP packets (RFC 3550 section 6): building sender and receiver reports, source
// descriptions and BYE, and checking and splitting a received compound packet.
#pragma once

#include <ptlib.h>

#include <cstdint>
#include <vector>

namespace rtcp {

enum PacketType : BYTE {
  SenderReport = 200,
  ReceiverReport = 201,
  SourceDescription = 202,
  Goodbye = 203,
  Application = 204
};

struct ReportBlock {
  DWORD ssrc = 0;
  BYTE fractionLost = 0;
  int32_t cumulativeLost = 0;  // 24-bit signed on the wire
  DWORD extendedHighestSequence = 0;
  DWORD jitter = 0;
  DWORD lastSR = 0;
  DWORD delaySinceLastSR = 0;  // 1/65536 s
};

struct SenderInfo {
  uint64_t ntpTimestamp = 0;
  DWORD rtpTimestamp = 0;
  DWORD packetCount = 0;
  DWORD octetCount = 0;
};

// Each appends one packet to a compound packet being built.
void AppendSenderReport(std::vector<BYTE>& out, DWORD ssrc, const SenderInfo& info,
                        const std::vector<ReportBlock>& blocks);
void AppendReceiverReport(std::vector<BYTE>& out, DWORD ssrc, const std::vector<ReportBlock>& blocks);
void AppendSourceDescription(std::vector<BYTE>& out, DWORD ssrc, const PString& canonicalName);
void AppendGoodbye(std::vector<BYTE>& out, DWORD ssrc);

// One packet of a received compound packet: its header fields and the bytes after the
// 4-byte header (padding removed).
struct Packet {
  BYTE type = 0;
  BYTE count = 0;
  const BYTE* body = nullptr;
  PINDEX length = 0;
};

// Splits a compound packet after the checks of RFC 3550 A.2 (version 2, a report first,
// padding only on the last packet, lengths that add up). FALSE for an invalid one.
bool ParseCompound(const BYTE* data, PINDEX length, std::vector<Packet>& packets);
// The sender of a sender report and its sender information.
bool ParseSenderReport(const Packet& packet, DWORD& ssrc, SenderInfo& info);

// The current wall-clock time in NTP format (seconds since 1900 in the upper 32 bits).
uint64_t NtpNow();

}  // namespace rtcp
