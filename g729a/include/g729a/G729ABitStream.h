// The G.729 frame: 11 coded parameters packed most significant bit first into 10 bytes
// (the octet order of the G.729 RTP payload), and the parity of the first pitch lag.
//
// Parameters in transmission order, with their widths:
//   L0L1 8, L2L3 10, P1 8, P0 1, C1 13, S1 4, GA1GB1 7, P2 5, C2 13, S2 4, GA2GB2 7.
#pragma once

#include <cstdint>

#include "g729a/G729A.h"

inline constexpr int G729A_PARAMETER_BITS[G729A_PARAMETERS] = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};

// Places of the parameters in the array of 11.
enum G729AParameter {
  G729A_L0L1 = 0,
  G729A_L2L3 = 1,
  G729A_P1 = 2,
  G729A_P0 = 3,
  G729A_C1 = 4,
  G729A_S1 = 5,
  G729A_GA1GB1 = 6,
  G729A_P2 = 7,
  G729A_C2 = 8,
  G729A_S2 = 9,
  G729A_GA2GB2 = 10,
};

// Bit packer: a 16-bit accumulator of pending bits and their count.
struct G729ABitWriter {
  std::uint16_t pending = 0;
  int count = 0;
  std::uint8_t* out = nullptr;  // next output byte
};

// Bit unpacker, reading the frame from its last byte backwards.
struct G729ABitReader {
  std::uint8_t pending = 0;
  int count = 0;
  const std::uint8_t* in = nullptr;  // one past the next byte to read
};

// Appends the n low bits of value (not masked: value must fit in n bits).
void G729A_WriteBits(G729ABitWriter& writer, int value, int n);
// Reads the next parameter of width n, last parameter first.
int G729A_ReadBits(G729ABitReader& reader, int n);

void G729A_PackParameters(const int parameters[G729A_PARAMETERS], std::uint8_t bits[G729A_FRAME_BYTES]);
void G729A_UnpackParameters(const std::uint8_t bits[G729A_FRAME_BYTES], int parameters[G729A_PARAMETERS]);

// (1 + number of one bits among bits 2..7 of P1) modulo 2.
int G729A_PitchParity(int p1);
// 0 when P0 matches the parity of P1, 1 on a mismatch.
int G729A_CheckPitchParity(int p1, int p0);

// The decoder's conversion of a synthesised value to a 16-bit sample: rounded half away from
// zero, saturated to the 16-bit range.
std::int16_t G729A_ToSample(double value);
