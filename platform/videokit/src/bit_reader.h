// Bit-level reading and writing of coded video, most significant bit first.
//
// BitReader never reads outside its buffer: reading past the end yields zero bits and sets the
// overrun flag, so a parser checks once after a unit instead of before every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace videokit {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size), bits_(size * 8) {}

  size_t Position() const { return pos_; }
  size_t SizeBits() const { return bits_; }
  size_t BitsLeft() const { return pos_ < bits_ ? bits_ - pos_ : 0; }
  bool Overrun() const { return overrun_; }
  void Seek(size_t bit) { pos_ = bit; }

  // The next n (0..32) bits without consuming them; bits past the end read as 0.
  uint32_t Peek(int n) const
  {
    if (n == 0)
      return 0;
    const size_t byte = pos_ >> 3;
    uint64_t window = 0;
    for (size_t i = 0; i < 5; ++i)
      window = (window << 8) | (byte + i < size_ ? data_[byte + i] : 0u);
    const int shift = 40 - static_cast<int>(pos_ & 7) - n;
    return static_cast<uint32_t>((window >> shift) & ((uint64_t{1} << n) - 1));
  }
  uint32_t Read(int n)
  {
    const uint32_t value = Peek(n);
    Skip(n);
    return value;
  }
  void Skip(size_t n)
  {
    pos_ += n;
    if (pos_ > bits_)
      overrun_ = true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t bits_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

// Appends bit ranges to a growing byte buffer; the unused low bits of the last byte are 0.
class BitWriter {
 public:
  size_t SizeBits() const { return bits_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void Clear()
  {
    bytes_.clear();
    bits_ = 0;
  }
  // Appends bits [firstBit, endBit) of `data`.
  void Append(const uint8_t* data, size_t firstBit, size_t endBit);

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// True when a start code (at least 15 zero bits followed by a one bit, the prefix shared by the
// H.261 and H.263 start codes) begins at `bit`.
bool StartCodeAt(const uint8_t* data, size_t size, size_t bit, int zeroBits);

// Bit positions of every start code with `zeroBits` leading zeros followed by a one bit
// (H.261: 15, H.263: 16), in increasing order.
std::vector<size_t> FindStartCodes(const uint8_t* data, size_t size, int zeroBits);

}  // namespace videokit
