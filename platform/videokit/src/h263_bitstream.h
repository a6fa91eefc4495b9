// The ITU-T H.263 picture header fields that RFC 2190 payload headers repeat and that decide
// whether a received picture may be decoded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace videokit {

// Start codes: PSC is 0000 0000 0000 0000 1 00000 (22 bits), GBSC 0000 0000 0000 0000 1 (17).
inline constexpr int kH263StartZeros = 16;

struct H263PictureHeader {
  int temporalReference = 0;
  int sourceFormat = 0;  // 1 sub-QCIF, 2 QCIF, 3 CIF, 4 4CIF, 5 16CIF, 7 extended (H.263+)
  bool inter = false;    // picture coding type: INTER (P) or INTRA (I)
  bool unrestrictedVectors = false;
  bool arithmeticCoding = false;
  bool advancedPrediction = false;
  bool pbFrames = false;
  int quant = 0;

  // Width and height of the source format; 0 for formats this kit does not handle (above CIF
  // or extended).
  int width() const;
  int height() const;
};

// Reads the picture header at the start of `data`; false when it does not start with a PSC or
// is cut short.
bool ParseH263PictureHeader(const uint8_t* data, size_t size, H263PictureHeader& header);

}  // namespace videokit
