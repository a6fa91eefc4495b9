// Bit-level reading and writing of coded video, most significant bit first.
#include "bit_reader.h"

#include <algorithm>

namespace videokit {

void BitWriter::Append(const uint8_t* data, size_t firstBit, size_t endBit)
{
  if (endBit <= firstBit)
    return;
  // Whole bytes in the common aligned case.
  if ((bits_ & 7) == 0 && (firstBit & 7) == 0) {
    const size_t wholeBytes = (endBit - firstBit) / 8;
    bytes_.insert(bytes_.end(), data + firstBit / 8, data + firstBit / 8 + wholeBytes);
    bits_ += wholeBytes * 8;
    firstBit += wholeBytes * 8;
  }
  for (size_t bit = firstBit; bit < endBit; ++bit) {
    if ((bits_ & 7) == 0)
      bytes_.push_back(0);
    const unsigned value = (data[bit >> 3] >> (7 - (bit & 7))) & 1u;
    bytes_.back() |= static_cast<uint8_t>(value << (7 - (bits_ & 7)));
    ++bits_;
  }
}

bool StartCodeAt(const uint8_t* data, size_t size, size_t bit, int zeroBits)
{
  BitReader reader(data, size);
  if (reader.SizeBits() < bit + zeroBits + 1)
    return false;
  reader.Seek(bit);
  return reader.Peek(zeroBits + 1) == 1u;
}

std::vector<size_t> FindStartCodes(const uint8_t* data, size_t size, int zeroBits)
{
  // A run of 15 or more zero bits covers at least one whole zero byte, so only the bits around
  // zero bytes need looking at.
  std::vector<size_t> found;
  size_t next = 0;  // no start code begins before this bit
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0)
      continue;
    // A start code whose zero run covers byte i begins within the 7 bits before it.
    for (size_t bit = std::max(next, i * 8 >= 7 ? i * 8 - 7 : 0); bit <= i * 8; ++bit) {
      if (StartCodeAt(data, size, bit, zeroBits)) {
        found.push_back(bit);
        next = bit + zeroBits + 1;
        break;
      }
    }
    next = std::max(next, i * 8 + 1);
  }
  return found;
}

}  // namespace videokit
