// TPKT framing (RFC 1006) of the H.225.0 call-signalling and H.245 TCP streams.
//
//   TPKT_Encode        one payload -> "03 00 len-hi len-lo" + payload
//   TPKT_StreamReader  bytes as TCP delivers them (split or coalesced) -> whole payloads
#ifndef H323_TPKT_H
#define H323_TPKT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t TPKT_HeaderSize = 4;
constexpr size_t TPKT_MaxPayload = 65535 - TPKT_HeaderSize;

// Appends the framed payload to out; false when the payload is larger than TPKT_MaxPayload.
bool TPKT_Encode(const uint8_t* payload, size_t size, std::vector<uint8_t>& out);
std::vector<uint8_t> TPKT_Encode(const std::vector<uint8_t>& payload);  // empty when too large

class TPKT_StreamReader {
 public:
  enum Result { NeedMore, Frame, Failed };

  // maxPayload: frames announcing a larger payload are refused (the stream is then unusable).
  explicit TPKT_StreamReader(size_t maxPayload = TPKT_MaxPayload) : m_maxPayload(maxPayload) {}

  // Adds received bytes.
  void Feed(const uint8_t* data, size_t size);
  // Takes the next whole frame's payload out of the buffer. After Failed every call fails:
  // a stream with a bad header cannot be resynchronised and has to be closed.
  Result Next(std::vector<uint8_t>& payload);
  const std::string& GetError() const { return m_error; }
  size_t Buffered() const { return m_buffer.size() - m_start; }

 private:
  std::vector<uint8_t> m_buffer;
  size_t m_start = 0;
  size_t m_maxPayload;
  std::string m_error;
};

#endif
