// The H.263 picture header fields that RFC 2190 payload headers repeat.
#include "h263_bitstream.h"

#include "bit_reader.h"

namespace videokit {

// Any code other than 1, 2 or 3 (4CIF, 16CIF, extended, or an unused one) yields 0, which callers
// take as a size the kit does not handle.
int H263PictureHeader::width() const
{
  switch (sourceFormat) {
    case 1:
      return 128;
    case 2:
      return 176;
    case 3:
      return 352;
    default:
      return 0;
  }
}

int H263PictureHeader::height() const
{
  switch (sourceFormat) {
    case 1:
      return 96;
    case 2:
      return 144;
    case 3:
      return 288;
    default:
      return 0;
  }
}

bool ParseH263PictureHeader(const uint8_t* data, size_t size, H263PictureHeader& header)
{
  BitReader reader(data, size);
  // The 22-bit PSC is sixteen zeros, a one and five zeros, so it reads as 0x20.
  if (reader.Read(22) != 0x20u)
    return false;
  header.temporalReference = static_cast<int>(reader.Read(8));
  if (reader.Read(2) != 2u)  // PTYPE bits 1-2: "1 0"
    return false;
  reader.Skip(3);  // split screen, document camera, freeze picture release
  header.sourceFormat = static_cast<int>(reader.Read(3));
  // With the extended format (7) these fields are not read and keep whatever values `header`
  // already held.
  if (header.sourceFormat != 7) {
    header.inter = reader.Read(1) != 0;
    header.unrestrictedVectors = reader.Read(1) != 0;
    header.arithmeticCoding = reader.Read(1) != 0;
    header.advancedPrediction = reader.Read(1) != 0;
    header.pbFrames = reader.Read(1) != 0;
    header.quant = static_cast<int>(reader.Read(5));
  }
  // Reads past the end yield zero bits, so a cut-short header can pass the checks above; only the
  // overrun flag shows it.
  return !reader.Overrun();
}

}  // namespace videokit
