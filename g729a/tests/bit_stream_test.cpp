// Tests of the frame's bit packing: every parameter on its stream bits, known frames byte for byte.
#include <gtest/gtest.h>

#include <random>

#include "g729a/G729ABitStream.h"

namespace {

// Stream bits (0 = most significant bit of byte 0) that each parameter occupies.
struct Field {
  int parameter;
  int firstBit;
  int lastBit;
};
// The ranges run one after another with no gap or overlap from stream bit 0 to bit 79, which
// together fill the whole frame.
constexpr Field kFields[] = {{G729A_L0L1, 0, 7}, {G729A_L2L3, 8, 17}, {G729A_P1, 18, 25},     {G729A_P0, 26, 26},
                             {G729A_C1, 27, 39}, {G729A_S1, 40, 43},  {G729A_GA1GB1, 44, 50}, {G729A_P2, 51, 55},
                             {G729A_C2, 56, 68}, {G729A_S2, 69, 72},  {G729A_GA2GB2, 73, 79}};

// Counts bits from the most significant bit of byte 0. For example, index 10 reads byte 1 shifted
// right by 7 - 2 = 5, which is the third bit from its top.
bool StreamBit(const std::uint8_t* bits, int index)
{
  return (bits[index / 8] >> (7 - index % 8)) & 1;
}

TEST(BitStream, EachParameterLandsOnItsStreamBitsMostSignificantFirst)
{
  for (const Field& field : kFields) {
    // Each range must be exactly as wide as the declared bit count, or the positions expected
    // below would name the wrong bits.
    const int width = G729A_PARAMETER_BITS[field.parameter];
    ASSERT_EQ(field.lastBit - field.firstBit + 1, width);
    // A value with only its top bit set, then one with only its low bit set.
    for (const int value : {1 << (width - 1), 1}) {
      // Every other parameter stays zero, so the one set bit in the frame can only come from this
      // parameter.
      int prm[G729A_PARAMETERS] = {};
      prm[field.parameter] = value;
      std::uint8_t bits[G729A_FRAME_BYTES];
      G729A_PackParameters(prm, bits);
      // Value 1 sets only the lowest bit, which must land on lastBit; the top-bit value must land
      // on firstBit. For the one-bit field at stream bit 26, both values are 1, so the same check
      // runs twice.
      const int expected = value == 1 ? field.lastBit : field.firstBit;
      // All 80 stream bits are checked, so a stray bit written anywhere else in the frame also
      // fails the test.
      for (int b = 0; b < 80; ++b) {
        EXPECT_EQ(StreamBit(bits, b), b == expected)
            << "parameter " << field.parameter << " value " << value << " bit " << b;
      }
    }
  }
}

TEST(BitStream, KnownFrameHasTheOctetsOfTheRtpPayload)
{
  // Each field holds a distinct pattern; the octets are worked out by hand from the layout.
  const int prm[G729A_PARAMETERS] = {0xA5, 0x3C3, 0x96, 1, 0x1234, 0xC, 0x5A, 0x13, 0x0F0F, 0x9, 0x7F};
  std::uint8_t bits[G729A_FRAME_BYTES];
  G729A_PackParameters(prm, bits);
  // 10100101 1111000011 10010110 1 1001000110100 1100 1011010 10011 0111100001111 1001 1111111
  const std::uint8_t expected[G729A_FRAME_BYTES] = {0xA5, 0xF0, 0xE5, 0xB2, 0x34, 0xCB, 0x53, 0x78, 0x7C, 0xFF};
  for (int i = 0; i < G729A_FRAME_BYTES; ++i)
    EXPECT_EQ(bits[i], expected[i]) << "byte " << i;
}

TEST(BitStream, PackingRoundTripsAndLeavesNoPendingBits)
{
  // The fixed seed gives the same 2000 frames on every run, so a failing trial number can be
  // reproduced.
  std::mt19937 random(7);
  for (int trial = 0; trial < 2000; ++trial) {
    int prm[G729A_PARAMETERS];
    for (int i = 0; i < G729A_PARAMETERS; ++i) {
      // This is the largest value the field holds. For example, the 13-bit range from bit 27 to
      // bit 39 gives 8191.
      const int max = (1 << G729A_PARAMETER_BITS[i]) - 1;
      // The extremes first, then random values.
      prm[i] = trial == 0 ? 0 : trial == 1 ? max : static_cast<int>(random() % (max + 1));
    }
    std::uint8_t bits[G729A_FRAME_BYTES];
    G729ABitWriter writer;
    writer.out = bits;
    for (int i = 0; i < G729A_PARAMETERS; ++i)
      G729A_WriteBits(writer, prm[i], G729A_PARAMETER_BITS[i]);
    // After all 80 bits, the writer must hold no pending bits, and out must have moved forward
    // exactly one frame.
    EXPECT_EQ(writer.count, 0);
    EXPECT_EQ(writer.out, bits + G729A_FRAME_BYTES);

    G729ABitReader reader;
    // The reader starts at the end of the frame and the fields are read last to first, so
    // G729A_ReadBits takes bits from the end backward. It must finish with nothing pending and
    // with in back at the start of the frame.
    reader.in = bits + G729A_FRAME_BYTES;
    int back[G729A_PARAMETERS];
    for (int i = G729A_PARAMETERS - 1; i >= 0; --i)
      back[i] = G729A_ReadBits(reader, G729A_PARAMETER_BITS[i]);
    EXPECT_EQ(reader.count, 0);
    EXPECT_EQ(reader.in, bits);

    // Whole-frame unpacking must agree with the bit-by-bit reader. Packing its result again must
    // reproduce the same bytes.
    int unpacked[G729A_PARAMETERS];
    G729A_UnpackParameters(bits, unpacked);
    for (int i = 0; i < G729A_PARAMETERS; ++i) {
      ASSERT_EQ(back[i], prm[i]) << "trial " << trial << " parameter " << i;
      ASSERT_EQ(unpacked[i], prm[i]) << "trial " << trial << " parameter " << i;
    }
    std::uint8_t repacked[G729A_FRAME_BYTES];
    G729A_PackParameters(unpacked, repacked);
    for (int i = 0; i < G729A_FRAME_BYTES; ++i)
      ASSERT_EQ(repacked[i], bits[i]);
  }
}

TEST(BitStream, PitchParityCoversTheSixTopBitsOfP1)
{
  struct Case {
    int p1, parity;
  };
  // Across these cases, the expected bit is 1 when the six top bits (p1 >> 2) hold an even number
  // of ones (0 for 0 and 3, 6 for 255 and 0xFC). It is 0 when they hold an odd number (1 for 4 and
  // 0x80, 5 for 0x7C). The two low bits of 3 lie outside the six.
  const Case cases[] = {{0, 1}, {255, 1}, {4, 0}, {3, 1}, {0x80, 0}, {0xFC, 1}, {0x7C, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(G729A_PitchParity(c.p1), c.parity) << c.p1;
    // A matching parity bit returns 0, and the opposite bit returns 1.
    EXPECT_EQ(G729A_CheckPitchParity(c.p1, c.parity), 0) << c.p1;
    EXPECT_EQ(G729A_CheckPitchParity(c.p1, 1 - c.parity), 1) << c.p1;
  }
}

TEST(BitStream, SamplesAreRoundedHalfAwayFromZeroAndSaturated)
{
  struct Case {
    double value;
    std::int16_t sample;
  };
  // The halves -0.5 and 0.5 go away from zero to -1 and 1, while ±0.49 go to 0. 32766.5 rounds up
  // to 32767 and -32767.5 rounds down to -32768, both still in range. Anything past the 16-bit
  // range, whether by a fraction or by 1e9, saturates to 32767 or -32768.
  const Case cases[] = {{32767.6, 32767}, {-32768.7, -32768}, {0.49, 0},      {-0.5, -1},       {0.5, 1},
                        {-0.49, 0},       {1e9, 32767},       {-1e9, -32768}, {32766.5, 32767}, {-32767.5, -32768}};
  for (const Case& c : cases)
    EXPECT_EQ(G729A_ToSample(c.value), c.sample) << c.value;
}

}  // namespace
