// RTP payload format for H.263 (RFC 2190): mode A, B and C payload headers and packetisation.
#include "rfc2190.h"

#include <algorithm>

#include "bit_reader.h"
#include "h263_bitstream.h"
#include "payload_split.h"

namespace videokit {

namespace {

// Sign-extends a 7-bit two's complement field: 0..63 stay as they are, and 64..127 become -64..-1
// (for example, 127 gives -1).
int Signed7(uint32_t v)
{
  return (v & 64) ? int(v) - 128 : int(v);
}

}  // namespace

void Rfc2190Header::Write(uint8_t* out) const
{
  // The four picture-coding flags are packed I, U, S, A from high to low. Each mode places the
  // group at a different position.
  const uint32_t flags = (uint32_t(intra) << 3) | (uint32_t(unrestrictedVectors) << 2) |
                         (uint32_t(arithmeticCoding) << 1) | uint32_t(advancedPrediction);
  const uint32_t common = (uint32_t(sbit & 7) << 27) | (uint32_t(ebit & 7) << 24) | (uint32_t(src & 7) << 21);
  if (mode == 'A') {
    // Mode A is a single word: F and P are both zero, so Read recognises it from the top bit
    // alone.
    PutWord(out, common | (flags << 17) | (uint32_t(dbq & 3) << 11) | (uint32_t(trb & 7) << 8) | uint32_t(tr & 255));
    return;
  }
  // F is set for modes B and C and P only for mode C. Read picks the mode from exactly these two
  // bits.
  const uint32_t f = 1u << 31;
  const uint32_t p = mode == 'C' ? 1u << 30 : 0;
  PutWord(out,
          f | p | common | (uint32_t(quant & 31) << 16) | (uint32_t(gobn & 31) << 11) | (uint32_t(mba & 511) << 2));
  // Masking stores negative vectors in 7-bit two's complement (for example, -1 becomes 127), which
  // Signed7 reverses.
  PutWord(out + 4, (flags << 28) | (uint32_t(hmv1 & 127) << 21) | (uint32_t(vmv1 & 127) << 14) |
                       (uint32_t(hmv2 & 127) << 7) | uint32_t(vmv2 & 127));
  if (mode == 'C')
    PutWord(out + 8, (uint32_t(dbq & 3) << 11) | (uint32_t(trb & 7) << 8) | uint32_t(tr & 255));
}

bool Rfc2190Header::Read(const uint8_t* in, size_t size, Rfc2190Header& h)
{
  if (size < 4)
    return false;
  const uint32_t w0 = GetWord(in);
  // Clearing h first leaves at their defaults the fields that the announced mode does not carry.
  h = Rfc2190Header{};
  // With F clear the header is mode A whatever P holds.
  h.mode = !(w0 >> 31) ? 'A' : !((w0 >> 30) & 1) ? 'B' : 'C';
  // The length is checked only once the mode is known. For example, 6 bytes with F set announce
  // mode B, which needs 8, so Read returns false.
  if (size < h.Size())
    return false;
  h.sbit = int(w0 >> 27) & 7;
  h.ebit = int(w0 >> 24) & 7;
  h.src = int(w0 >> 21) & 7;
  if (h.mode == 'A') {
    h.intra = (w0 >> 20) & 1;
    h.unrestrictedVectors = (w0 >> 19) & 1;
    h.arithmeticCoding = (w0 >> 18) & 1;
    h.advancedPrediction = (w0 >> 17) & 1;
    h.dbq = int(w0 >> 11) & 3;
    h.trb = int(w0 >> 8) & 7;
    h.tr = int(w0 & 255);
    return true;
  }
  h.quant = int(w0 >> 16) & 31;
  h.gobn = int(w0 >> 11) & 31;
  h.mba = int(w0 >> 2) & 511;
  const uint32_t w1 = GetWord(in + 4);
  h.intra = (w1 >> 31) & 1;
  h.unrestrictedVectors = (w1 >> 30) & 1;
  h.arithmeticCoding = (w1 >> 29) & 1;
  h.advancedPrediction = (w1 >> 28) & 1;
  h.hmv1 = Signed7((w1 >> 21) & 127);
  h.vmv1 = Signed7((w1 >> 14) & 127);
  h.hmv2 = Signed7((w1 >> 7) & 127);
  h.vmv2 = Signed7(w1 & 127);
  if (h.mode == 'C') {
    const uint32_t w2 = GetWord(in + 8);
    h.dbq = int(w2 >> 11) & 3;
    h.trb = int(w2 >> 8) & 7;
    h.tr = int(w2 & 255);
  }
  return true;
}

namespace {

using H263SplitPoint = SplitPoint<Rfc2190Header>;

// Each record, as read below, is a 4-byte little-endian bit offset, one byte each of quantiser and
// GOB number, a 2-byte little-endian macroblock address and four signed motion vector bytes.
constexpr size_t kMbInfoRecord = 12;

}  // namespace

bool PacketiseH263(const uint8_t* data, size_t size, const uint8_t* mbInfo, size_t mbInfoSize, size_t maxPayload,
                   std::vector<VideoPacket>& packets, std::string* error)
{
  auto fail = [&](const char* why) {
    if (error)
      *error = why;
    return false;
  };
  packets.clear();
  H263PictureHeader picture;
  if (!ParseH263PictureHeader(data, size, picture))
    return fail("coded picture does not start with a picture header");
  // The payload must hold at least a mode B header (8 bytes) and two bytes of coded data.
  if (maxPayload < 8 + 2)
    return fail("maximum payload too small");
  const size_t endBit = size * 8;

  Rfc2190Header modeA;
  modeA.src = picture.sourceFormat;
  modeA.intra = !picture.inter;
  modeA.unrestrictedVectors = picture.unrestrictedVectors;
  modeA.arithmeticCoding = picture.arithmeticCoding;
  modeA.advancedPrediction = picture.advancedPrediction;
  modeA.tr = picture.temporalReference;

  // Mode A at the picture start and every GOB header; mode B at the recorded macroblocks,
  // except those right behind a GOB header (a GOB header stays with its first macroblock).
  const std::vector<size_t> codes = FindStartCodes(data, size, kH263StartZeros);
  std::vector<H263SplitPoint> points;
  for (size_t code : codes) {
    // A start code at bit 0 is the picture start, where the first payload begins anyway, so it
    // adds no split point.
    if (code > 0)
      points.push_back(H263SplitPoint{code, modeA});
  }
  // A trailing partial record is ignored.
  for (size_t offset = 0; offset + kMbInfoRecord <= mbInfoSize; offset += kMbInfoRecord) {
    const uint8_t* r = mbInfo + offset;
    const size_t bit = size_t(r[0]) | size_t(r[1]) << 8 | size_t(r[2]) << 16 | size_t(r[3]) << 24;
    const int mba = r[6] | r[7] << 8;
    // Offsets at the very start or at or past the end of the picture cannot split it.
    if (bit == 0 || bit >= endBit)
      continue;
    // Macroblock address 0 within 64 bits after a start code is the first macroblock of that GOB.
    // For example, a code at bit 1000 and a record at bit 1040 give no split, so the header stays
    // with it.
    const bool behindHeader = mba == 0 && std::any_of(codes.begin(), codes.end(),
                                                      [bit](size_t code) { return code < bit && bit - code <= 64; });
    if (behindHeader)
      continue;
    Rfc2190Header b = modeA;
    b.mode = 'B';
    // Mode B carries no TR field; Write emits none for it.
    b.tr = 0;
    b.quant = r[4];
    b.gobn = r[5];
    b.mba = mba;
    b.hmv1 = int8_t(r[8]);
    b.vmv1 = int8_t(r[9]);
    b.hmv2 = int8_t(r[10]);
    b.vmv2 = int8_t(r[11]);
    points.push_back(H263SplitPoint{bit, b});
  }
  // After sorting, points sharing a bit offset collapse to one, so each offset starts at most one
  // payload.
  std::sort(points.begin(), points.end(),
            [](const H263SplitPoint& a, const H263SplitPoint& b) { return a.bit < b.bit; });
  points.erase(std::unique(points.begin(), points.end(),
                           [](const H263SplitPoint& a, const H263SplitPoint& b) { return a.bit == b.bit; }),
               points.end());
  // The end-of-picture point closes the last piece.
  points.push_back(H263SplitPoint{endBit, modeA});

  return SplitAtPoints(data, endBit, maxPayload, modeA, points, packets,
                       "a piece of the picture is larger than the maximum payload", error);
}

}  // namespace videokit
