// The G.729 frame's bits: the 11 parameters packed into 10 bytes and read back, and the lag parity.
#include "g729a/G729ABitStream.h"

// Each call shifts the n new bits in below the pending ones and emits at most one byte. Pending
// bits can therefore reach 8: after C1, 3 pending plus 13 makes 16, one byte goes out and 8 stay.
// For the widths in transmission order, the 80 bits give exactly 10 bytes with none left over.
void G729A_WriteBits(G729ABitWriter& writer, int value, int n)
{
  unsigned acc = (static_cast<unsigned>(writer.pending) << n) | static_cast<unsigned>(value);
  writer.count += n;
  if (writer.count >= 8) {
    writer.count -= 8;
    *writer.out++ = static_cast<std::uint8_t>(acc >> writer.count);
    acc &= (1u << writer.count) - 1u;
  }
  writer.pending = static_cast<std::uint16_t>(acc);
}

// Reads run from the frame's end, so pending holds the high bits left from the byte read last, and
// count says how many. Every read except a 1-bit read from pending takes exactly one earlier byte,
// placed above those bits. For example, after S1, 8 bits are pending, and C1 takes 13 of the 16
// bits that b3<<8 plus the pending bits give.
int G729A_ReadBits(G729ABitReader& reader, int n)
{
  if (n == 1 && reader.count > 0) {
    const int bit = reader.pending & 1;
    reader.pending = static_cast<std::uint8_t>(reader.pending >> 1);
    reader.count -= 1;
    return bit;
  }
  const unsigned merged = (static_cast<unsigned>(*--reader.in) << reader.count) | reader.pending;
  const unsigned mask = (1u << n) - 1u;
  reader.pending = static_cast<std::uint8_t>(merged >> n);
  reader.count += 8 - n;
  return static_cast<int>(merged & mask);
}

void G729A_PackParameters(const int parameters[G729A_PARAMETERS], std::uint8_t bits[G729A_FRAME_BYTES])
{
  G729ABitWriter writer;
  writer.out = bits;
  for (int i = 0; i < G729A_PARAMETERS; ++i) {
    G729A_WriteBits(writer, parameters[i], G729A_PARAMETER_BITS[i]);
  }
}

// Walks the parameters last to first, the mirror of the packer, so the reader starts one past the
// last byte.
void G729A_UnpackParameters(const std::uint8_t bits[G729A_FRAME_BYTES], int parameters[G729A_PARAMETERS])
{
  G729ABitReader reader;
  reader.in = bits + G729A_FRAME_BYTES;
  for (int i = G729A_PARAMETERS - 1; i >= 0; --i) {
    parameters[i] = 0;
    parameters[i] = G729A_ReadBits(reader, G729A_PARAMETER_BITS[i]);
  }
}

namespace {
// Counts the ones in bits 2..7, the six high bits of the 8-bit P1. For 0b11111100 that is 6, so
// G729A_PitchParity gives (1+6)%2 = 1.
int ParityCount(int p1)
{
  int ones = 0;
  for (int bit = 2; bit <= 7; ++bit) {
    ones += (p1 >> bit) & 1;
  }
  return ones;
}
}  // namespace

int G729A_PitchParity(int p1)
{
  return (1 + ParityCount(p1)) % 2;
}

int G729A_CheckPitchParity(int p1, int p0)
{
  // Adding p0 to the parity sum gives 0 exactly when p0 equals G729A_PitchParity(p1).
  return (1 + ParityCount(p1) + p0) % 2;
}

// The cast truncates toward zero, so adding plus or minus 0.5 first rounds half away from zero:
// 1.5 becomes 2 and -1.5 becomes -2. Clamping before the cast keeps it inside the 16-bit range, so
// 40000.2 gives 32767.
std::int16_t G729A_ToSample(double value)
{
  double v = value >= 0.0 ? value + 0.5 : value - 0.5;
  if (v > 32767.0) {
    v = 32767.0;
  } else if (v < -32768.0) {
    v = -32768.0;
  }
  return static_cast<std::int16_t>(v);
}
