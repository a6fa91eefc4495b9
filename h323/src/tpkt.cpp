// TPKT framing (RFC 1006) of the H.225.0 call-signalling and H.245 TCP streams.
#include "h323/tpkt.h"

// Appends to out without clearing it. A 200-byte payload has total 204, so its header is 3, 0,
// 0x00, 0xCC: version 3, a reserved byte, then the big-endian length including the 4-byte header.
bool TPKT_Encode(const uint8_t* payload, size_t size, std::vector<uint8_t>& out)
{
  if (size > TPKT_MaxPayload)
    return false;
  size_t total = size + TPKT_HeaderSize;
  out.push_back(3);
  out.push_back(0);
  out.push_back(uint8_t(total >> 8));
  out.push_back(uint8_t(total));
  out.insert(out.end(), payload, payload + size);
  return true;
}

// An oversized payload gives an empty vector.
std::vector<uint8_t> TPKT_Encode(const std::vector<uint8_t>& payload)
{
  std::vector<uint8_t> out;
  if (!TPKT_Encode(payload.data(), payload.size(), out))
    out.clear();
  return out;
}

// After an error, input is ignored. Storage already fully consumed is dropped before appending, so
// buffer growth is bounded by data not yet framed.
void TPKT_StreamReader::Feed(const uint8_t* data, size_t size)
{
  if (!m_error.empty())
    return;
  if (m_start > 0 && m_start == m_buffer.size()) {
    m_buffer.clear();
    m_start = 0;
  }
  m_buffer.insert(m_buffer.end(), data, data + size);
}

TPKT_StreamReader::Result TPKT_StreamReader::Next(std::vector<uint8_t>& payload)
{
  if (!m_error.empty())
    return Failed;
  size_t avail = m_buffer.size() - m_start;
  // check the header as soon as its bytes are there, so garbage fails early
  if (avail >= 1 && m_buffer[m_start] != 3) {
    m_error = "TPKT version " + std::to_string(m_buffer[m_start]) + " is not 3";
    return Failed;
  }
  if (avail < TPKT_HeaderSize)
    return NeedMore;
  const uint8_t* h = &m_buffer[m_start];
  size_t total = size_t(h[2]) << 8 | h[3];
  // For example {3, 0, 0, 2} declares a total of 2, below the 4-byte header, and fails here. A
  // declared length over the limit fails before its bytes arrive, so a large frame is never
  // buffered.
  if (total < TPKT_HeaderSize) {
    m_error = "TPKT length " + std::to_string(total) + " shorter than its header";
    return Failed;
  }
  if (total - TPKT_HeaderSize > m_maxPayload) {
    m_error = "TPKT length " + std::to_string(total) + " above the limit";
    return Failed;
  }
  if (avail < total)
    return NeedMore;
  payload.assign(h + TPKT_HeaderSize, h + total);
  m_start += total;
  if (m_start == m_buffer.size()) {
    m_buffer.clear();
    m_start = 0;
  } else if (m_start > 65536) {
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + ptrdiff_t(m_start));
    m_start = 0;
  }
  return Frame;
}
