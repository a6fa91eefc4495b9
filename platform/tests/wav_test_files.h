// WAV bytes for the parser and player tests: a canonical header around given sample bytes, and
// the pieces to build odd files by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wav_test {

std::string Le16(uint16_t value);
std::string Le32(uint32_t value);
// One chunk: id, size (the body's own unless given), body, and a pad byte for an odd size.
std::string Chunk(const std::string& id, const std::string& body);
std::string Chunk(const std::string& id, uint32_t declaredSize, const std::string& body);
// A PCM "fmt " chunk body (16 bytes).
std::string FormatBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1);
// "RIFF" size "WAVE" around the chunks.
std::string Riff(const std::string& chunks);
// A whole PCM file.
std::string PcmFile(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data);
// 16-bit little-endian sample bytes.
std::string Samples16(const std::vector<int16_t>& samples);
// Writes bytes to a file; false when it cannot.
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace wav_test
