// The parts of the ITU-T H.261 video multiplex (picture, group of blocks, macroblock) that
// packetisation and depacketisation need: where each group of blocks (GOB) starts, and where each
// macroblock of one GOB starts together with the decoder state in effect there (RFC 4587 header
// fields).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace videokit {

// Start codes: PSC is 0000 0000 0000 0001 0000 (20 bits), GBSC 0000 0000 0000 0001 (16 bits).
inline constexpr int kH261StartZeros = 15;

struct H261PictureHeader {
  int temporalReference = 0;
  bool cif = false;  // source format: CIF (352x288) or QCIF (176x144)
  int width() const { return cif ? 352 : 176; }
  int height() const { return cif ? 288 : 144; }
};

// Reads the picture header at the start of `data`; false when it does not start with a PSC.
bool ParseH261PictureHeader(const uint8_t* data, size_t size, H261PictureHeader& header);

// A macroblock boundary inside a GOB with what a decoder starting there needs to know.
struct H261MacroblockStart {
  size_t bit = 0;       // position of the macroblock's MBA code
  int gob = 0;          // GOB number (1..12)
  int previousMba = 0;  // address (1..33) of the previous coded macroblock of the GOB
  int quant = 0;        // quantiser in effect before this macroblock (1..31)
  int hmv = 0;          // motion vector of the previous macroblock when it was motion
  int vmv = 0;          //   compensated, else 0 (-15..15)
};

// Parses the GOB whose GBSC is at `gobBit` and which ends at `endBit` (the next start code or
// the end of the picture). Fills `starts` with every macroblock but the first (a packet may not
// separate a GOB header from the GOB's first macroblock). False when the bits do not form a
// valid GOB; `starts` is then unspecified. `intraMacroblocks`, when given, receives the number
// of the GOB's macroblocks coded intra (33 for a GOB coded intra throughout).
bool ParseH261Gob(const uint8_t* data, size_t size, size_t gobBit, size_t endBit,
                  std::vector<H261MacroblockStart>& starts, int* intraMacroblocks = nullptr);

// Whether the coded picture in `data` (from its PSC on) is intra throughout: every GOB of its
// size present, every macroblock of each coded intra. Such a picture needs no reference.
bool H261PictureIsIntra(const uint8_t* data, size_t size);

}  // namespace videokit
