// Decoding of one variable-length code table by direct lookup of its longest code's worth of
// bits.
#pragma once

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "bit_reader.h"

namespace videokit {

struct VlcCode {
  const char* bits;  // the code as '0'/'1' characters
  int value;
};

class VlcTable {
 public:
  static constexpr int kInvalid = -1000;

  explicit VlcTable(std::initializer_list<VlcCode> codes)
  {
    for (const VlcCode& code : codes)
      maxBits_ = std::max(maxBits_, Length(code.bits));
    entries_.assign(size_t{1} << maxBits_, Entry{0, kInvalid});
    for (const VlcCode& code : codes) {
      const int length = Length(code.bits);
      uint32_t prefix = 0;
      for (int i = 0; i < length; ++i)
        prefix = (prefix << 1) | (code.bits[i] == '1' ? 1u : 0u);
      const uint32_t first = prefix << (maxBits_ - length);
      const uint32_t count = 1u << (maxBits_ - length);
      for (uint32_t i = 0; i < count; ++i)
        entries_[first + i] = Entry{static_cast<uint8_t>(length), code.value};
    }
  }

  // The value of the code at the reader's position, consuming it; kInvalid (consuming nothing)
  // when no code matches.
  int Read(BitReader& reader) const
  {
    const Entry& entry = entries_[reader.Peek(maxBits_)];
    if (entry.length == 0)
      return kInvalid;
    reader.Skip(entry.length);
    return entry.value;
  }

 private:
  struct Entry {
    uint8_t length;
    int value;
  };
  static int Length(const char* bits)
  {
    int n = 0;
    while (bits[n] != '\0')
      ++n;
    return n;
  }

  int maxBits_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace videokit
