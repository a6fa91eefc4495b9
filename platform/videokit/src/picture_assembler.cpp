// Gathers the RTP payloads of one coded picture into its bit stream.
#include "picture_assembler.h"

#include "h261_bitstream.h"
#include "h263_bitstream.h"
#include "rfc2190.h"
#include "rfc4587.h"

namespace videokit {

// Reset drops any partial picture and forgets the last sequence number, so the next packet is
// taken without a sequence check; the count of abandoned pictures is kept.
void PictureAssembler::Reset()
{
  writer_.Clear();
  collecting_ = false;
  resync_ = false;
  damaged_ = false;
  haveSequence_ = false;
  gap_ = false;
}

// Reading the flag clears it, so each gap is reported to only one caller.
bool PictureAssembler::TakeGap()
{
  const bool gap = gap_;
  gap_ = false;
  return gap;
}

bool PictureAssembler::CodedBits(const uint8_t* payload, size_t size, size_t& first, size_t& end) const
{
  size_t headerSize = 0;
  int sbit = 0;
  int ebit = 0;
  if (type_ == VideoCodecType::H261) {
    if (size < Rfc4587Header::kSize)
      return false;
    const Rfc4587Header h = Rfc4587Header::Read(payload);
    headerSize = Rfc4587Header::kSize;
    sbit = h.sbit;
    ebit = h.ebit;
  } else {
    Rfc2190Header h;
    if (!Rfc2190Header::Read(payload, size, h))
      return false;
    headerSize = h.Size();
    sbit = h.sbit;
    ebit = h.ebit;
  }
  // Bit offsets count from the start of the payload, header included. For example, an H.261
  // payload of 100 bytes with SBIT 3 and EBIT 2 gives first = 4*8+3 = 35 and end = 800-2 = 798. A
  // payload whose SBIT and EBIT leave no bit between them is unusable.
  first = headerSize * 8 + size_t(sbit);
  end = size * 8 - size_t(ebit);
  return end > first;
}

bool PictureAssembler::PictureStartAt(const uint8_t* payload, size_t size, size_t bit) const
{
  BitReader reader(payload, size);
  reader.Seek(bit);
  if (type_ == VideoCodecType::H261)
    return reader.Peek(20) == 0x00010u && reader.BitsLeft() >= 20;
  return reader.Peek(22) == 0x20u && reader.BitsLeft() >= 22;
}

bool PictureAssembler::GobStartAt(const uint8_t* payload, size_t size, size_t bit) const
{
  return StartCodeAt(payload, size, bit, type_ == VideoCodecType::H261 ? kH261StartZeros : kH263StartZeros);
}

PictureAssembler::Outcome PictureAssembler::Add(const uint8_t* payload, size_t size, bool marker, uint16_t sequence)
{
  if (haveSequence_) {
    // Taking the 16-bit difference as signed handles wrap-around. For example, 65535 then 0 gives
    // delta 1. With 10 as the last number, 65500 gives 65490, read as -46, so that packet is
    // dropped as late.
    const auto delta = static_cast<int16_t>(uint16_t(sequence - lastSequence_));
    // A duplicate or a packet somewhat late has had its place; one far behind means the sender
    // started numbering afresh, and is taken as a jump.
    if (delta <= 0 && delta >= -kMaxMisorder)
      return Outcome::Dropped;
    // Any step other than +1 counts as a gap, whether packets were lost or numbering restarted.
    // Inside a picture it also marks the picture damaged and waits for a GOB header.
    if (delta != 1) {
      gap_ = true;
      if (collecting_) {
        resync_ = true;
        damaged_ = true;
      }
    }
  }
  haveSequence_ = true;
  lastSequence_ = sequence;

  // A picture whose end (marker) was missed is completed all the same; a decodable part of
  // it is better than none.
  auto finishPicture = [this]() {
    collecting_ = false;
    resync_ = false;
    return writer_.SizeBits() > 0 ? Outcome::Complete : Outcome::Dropped;
  };

  size_t first = 0;
  size_t end = 0;
  const bool usable = payload != nullptr && CodedBits(payload, size, first, end);
  const bool pictureStart = usable && PictureStartAt(payload, size, first);
  // A picture start always opens a new picture, even in the middle of one. Any bits of the old
  // picture make it count as abandoned.
  if (pictureStart) {
    if (collecting_ && writer_.SizeBits() > 0)
      ++abandoned_;
    writer_.Clear();
    collecting_ = true;
    resync_ = false;
    damaged_ = false;
  } else if (!usable || !collecting_ || (resync_ && !GobStartAt(payload, size, first))) {
    // A marker still ends a picture in progress, and what was gathered so far is handed out.
    if (marker && collecting_)
      return finishPicture();
    if (marker)
      collecting_ = false;
    return Outcome::Dropped;
  }
  resync_ = false;

  // On overflow the whole picture is discarded, and nothing more is taken until the next picture
  // start.
  if (writer_.SizeBits() + (end - first) > kMaxPictureBytes * 8) {
    writer_.Clear();
    collecting_ = false;
    return Outcome::Dropped;
  }
  // Appending by bit range lets the EBIT-trimmed last byte of one packet join the SBIT-trimmed
  // first byte of the next.
  writer_.Append(payload, first, end);
  if (!marker)
    return Outcome::Added;
  return finishPicture();
}

}  // namespace videokit
