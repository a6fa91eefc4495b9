// WAV bytes for the parser and player tests: a canonical header around given sample bytes.
#include "wav_test_files.h"

#include <fstream>

namespace wav_test {

std::string Le16(uint16_t value)
{
  // Low byte first: 0x1234 gives the bytes 0x34, 0x12.
  return std::string{char(value & 0xFF), char(value >> 8)};
}

std::string Le32(uint32_t value)
{
  return Le16(uint16_t(value & 0xFFFF)) + Le16(uint16_t(value >> 16));
}

std::string Chunk(const std::string& id, const std::string& body)
{
  return Chunk(id, uint32_t(body.size()), body);
}

std::string Chunk(const std::string& id, uint32_t declaredSize, const std::string& body)
{
  // The declared size can differ from the body, so broken files can be built; an odd-sized body
  // gets a pad byte that the size does not count.
  std::string chunk = id + Le32(declaredSize) + body;
  if (body.size() % 2 == 1)
    chunk += '\0';
  return chunk;
}

std::string FormatBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag)
{
  // Block align is bytes per frame, and the byte rate follows from it: 16-bit stereo at 44100 Hz
  // gives 4 and 176400.
  const uint16_t blockAlign = uint16_t(channels * (bits / 8));
  return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * blockAlign) + Le16(blockAlign) + Le16(bits);
}

std::string Riff(const std::string& chunks)
{
  // The RIFF size counts "WAVE" and the chunks, not the first 8 bytes.
  return "RIFF" + Le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

std::string PcmFile(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data)
{
  return Riff(Chunk("fmt ", FormatBody(channels, rate, bits)) + Chunk("data", data));
}

std::string Samples16(const std::vector<int16_t>& samples)
{
  std::string bytes;
  for (int16_t s : samples)
    bytes += Le16(uint16_t(s));
  return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // False when the file could not be opened or written.
  return bool(out);
}

}  // namespace wav_test
