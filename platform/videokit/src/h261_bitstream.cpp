// The parts of the H.261 video multiplex (picture, group of blocks, macroblock) the kit reads.
#include "h261_bitstream.h"

#include "bit_reader.h"
#include "h261_tables.h"

namespace videokit {

namespace {

constexpr int kMaxMba = 33;
constexpr int kMaxStuffing = 64;  // MBA stuffing codes accepted in a row

// Motion vectors wrap into -16..15 (the difference codes stand for two values 32 apart).
int WrapVector(int value)
{
  if (value > 15)
    return value - 32;
  if (value < -16)
    return value + 32;
  return value;
}

// One block's transform coefficients up to and including its EOB.
bool SkipBlock(BitReader& reader, bool intra)
{
  int index = 0;
  if (intra) {
    const uint32_t dc = reader.Read(8);
    if (dc == 0 || dc == 128)
      return false;
    index = 1;
  } else if (reader.Peek(1) == 1u) {
    reader.Skip(2);  // "1s": run 0, level +-1 as the first coefficient
    index = 1;
  }
  for (;;) {
    int run = h261::TcoeffTable().Read(reader);
    if (run == VlcTable::kInvalid || reader.Overrun())
      return false;
    if (run == h261::kEndOfBlock)
      return index > 0 || intra;
    if (run == h261::kEscape) {
      run = static_cast<int>(reader.Read(6));
      const uint32_t level = reader.Read(8);
      if (level == 0 || level == 128)
        return false;
    } else {
      reader.Skip(1);  // sign
    }
    index += run + 1;
    if (index > 64)
      return false;
  }
}

}  // namespace

bool ParseH261PictureHeader(const uint8_t* data, size_t size, H261PictureHeader& header)
{
  BitReader reader(data, size);
  if (reader.Read(20) != 0x00010u)
    return false;
  header.temporalReference = static_cast<int>(reader.Read(5));
  const uint32_t ptype = reader.Read(6);
  header.cif = (ptype & 0x04u) != 0;
  return !reader.Overrun();
}

bool ParseH261Gob(const uint8_t* data, size_t size, size_t gobBit, size_t endBit,
                  std::vector<H261MacroblockStart>& starts, int* intraMacroblocks)
{
  starts.clear();
  int intra = 0;
  if (endBit > size * 8 || gobBit >= endBit)
    return false;
  BitReader reader(data, (endBit + 7) / 8);
  reader.Seek(gobBit);
  if (reader.Read(16) != 1u)
    return false;
  const int gob = static_cast<int>(reader.Read(4));
  int quant = static_cast<int>(reader.Read(5));
  if (gob < 1 || gob > 12 || quant == 0)
    return false;
  for (int spare = 0; reader.Read(1) == 1u; ++spare) {  // GEI, GSPARE
    if (spare > 256 || reader.Overrun())
      return false;
    reader.Skip(8);
  }

  int mba = 0;
  bool previousMotion = false;
  int mvx = 0;
  int mvy = 0;
  for (;;) {
    const size_t mbStart = reader.Position();
    if (mbStart >= endBit)
      break;
    if (reader.Peek(8) == 0u) {
      // No MBA code starts with eight zeros: only padding up to the next start code (or the
      // end of the picture) may follow the GOB's last macroblock.
      while (reader.Position() < endBit) {
        if (reader.Read(1) != 0u)
          return false;
      }
      break;
    }
    int increment = h261::MbaTable().Read(reader);
    for (int n = 0; increment == h261::kMbaStuffing; ++n) {
      if (n > kMaxStuffing)
        return false;
      increment = h261::MbaTable().Read(reader);
    }
    if (increment == VlcTable::kInvalid)
      return false;
    if (mba > 0) {
      starts.push_back(
          H261MacroblockStart{mbStart, gob, mba, quant, previousMotion ? mvx : 0, previousMotion ? mvy : 0});
    }
    const int previousMba = mba;
    mba += increment;
    if (mba > kMaxMba)
      return false;

    const int type = h261::MtypeTable().Read(reader);
    if (type == VlcTable::kInvalid)
      return false;
    intra += (type & h261::kIntra) ? 1 : 0;
    if (type & h261::kQuant) {
      quant = static_cast<int>(reader.Read(5));
      if (quant == 0)
        return false;
    }
    if (type & h261::kMotion) {
      // The previous vector predicts this one only for consecutive motion-compensated MBs
      // within a row of the GOB.
      const bool predicted = previousMotion && mba - previousMba == 1 && mba != 1 && mba != 12 && mba != 23;
      const int dx = h261::MvdTable().Read(reader);
      const int dy = h261::MvdTable().Read(reader);
      if (dx == VlcTable::kInvalid || dy == VlcTable::kInvalid)
        return false;
      mvx = WrapVector((predicted ? mvx : 0) + dx);
      mvy = WrapVector((predicted ? mvy : 0) + dy);
    } else {
      mvx = mvy = 0;
    }
    previousMotion = (type & h261::kMotion) != 0;

    int cbp = 0;
    if (type & h261::kCbp) {
      cbp = h261::CbpTable().Read(reader);
      if (cbp == VlcTable::kInvalid)
        return false;
    } else if (type & h261::kIntra) {
      cbp = 63;
    }
    for (int block = 0; block < 6; ++block) {
      if ((cbp & (32 >> block)) && !SkipBlock(reader, (type & h261::kIntra) != 0))
        return false;
    }
    if (reader.Overrun() || reader.Position() > endBit)
      return false;
  }
  if (intraMacroblocks != nullptr)
    *intraMacroblocks = intra;
  return !reader.Overrun() && reader.Position() <= endBit;
}

bool H261PictureIsIntra(const uint8_t* data, size_t size)
{
  H261PictureHeader header;
  if (!ParseH261PictureHeader(data, size, header))
    return false;
  // CIF has GOBs 1..12, QCIF the odd ones 1, 3 and 5.
  const unsigned wanted = header.cif ? 0x1ffeu : 0x2au;
  unsigned seen = 0;
  const std::vector<size_t> codes = FindStartCodes(data, size, kH261StartZeros);
  std::vector<H261MacroblockStart> starts;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == 0)
      continue;  // the picture start code
    BitReader reader(data, size);
    reader.Seek(codes[i] + 16);
    const unsigned gob = reader.Read(4);
    const size_t end = i + 1 < codes.size() ? codes[i + 1] : size * 8;
    int intra = 0;
    if (gob == 0 || !ParseH261Gob(data, size, codes[i], end, starts, &intra) || intra != kMaxMba ||
        (seen & (1u << gob)) != 0)
      return false;
    seen |= 1u << gob;
  }
  return seen == wanted;
}

}  // namespace videokit
