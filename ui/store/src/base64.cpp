// Base64 (RFC 4648, standard alphabet) over byte strings of any value.
#include "store/base64.h"

#include <array>
#include <cstdint>

namespace ui {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps every byte to its 6-bit value, or to -1 for any byte outside the alphabet ('=' included).
// The table is built at compile time.
constexpr std::array<int8_t, 256> MakeDecodeTable()
{
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

// Packs three bytes at a time into 24 bits and emits four 6-bit digits. A tail of one or two bytes
// is padded with zero bits and '='. Example: "Ma" is 0x4D6100, whose digits 19, 22 and 4 give
// "TWE=".
std::string Base64::Encode(std::string_view bytes)
{
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += kAlphabet[group >> 6 & 63];
    text += kAlphabet[group & 63];
  }
  size_t left = bytes.size() - i;
  if (left > 0) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2)
      group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += left == 2 ? kAlphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

// Everything from the first '=' on is ignored, and any other byte outside the alphabet fails.
// Digits shift in 6 bits at a time, and a byte is emitted whenever 8 bits are waiting; leftover
// tail bits are dropped. Example: in "TWE", 19 and 22 make 12 bits and the byte 0x4D, then 4 makes
// the byte 0x61 with 2 bits left. A length of 4n+1 is refused because its last digit cannot finish
// a byte.
std::optional<std::string> Base64::Decode(std::string_view text)
{
  size_t end = text.find('=');
  if (end != std::string_view::npos)
    text = text.substr(0, end);
  if (text.size() % 4 == 1)
    return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    int value = kDecode[static_cast<unsigned char>(c)];
    if (value < 0)
      return std::nullopt;
    // Only the low 24 bits are kept. That is more than the at most 13 bits that can be waiting,
    // and it keeps the shifts from overflowing.
    group = (group << 6 | static_cast<uint32_t>(value)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>(group >> bits & 0xFF);
    }
  }
  return bytes;
}

}  // namespace ui
