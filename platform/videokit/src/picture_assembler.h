// Gathers the RTP payloads of one coded picture into its bit stream: strips the payload
// headers, joins the partial bytes that neighbouring packets share (SBIT/EBIT), follows the
// sequence numbers (duplicates and late packets dropped, gaps reported), and after a loss
// skips to the next packet that starts at a GOB header, where decoding can pick up again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_reader.h"
#include "videokit/video_codec.h"

namespace videokit {

class PictureAssembler {
 public:
  enum class Outcome {
    Added,     // packet taken; the picture goes on
    Dropped,   // packet not usable
    Complete,  // the picture ended (marker); Bits() holds it
  };

  explicit PictureAssembler(VideoCodecType type) : type_(type) {}

  void Reset();
  Outcome Add(const uint8_t* payload, size_t size, bool marker, uint16_t sequence);

  // True once after a gap in the sequence numbers.
  bool TakeGap();
  // The completed picture's bit stream (valid after Complete until the next Add).
  const std::vector<uint8_t>& Bits() const { return writer_.Bytes(); }
  // Whether packets of the completed picture were lost.
  bool Damaged() const { return damaged_; }
  // Pictures begun and never completed (their end lost).
  int PicturesAbandoned() const { return abandoned_; }

  // Packets at most this far behind the newest are late (dropped); further behind, they mark a
  // restart of the sender's numbering.
  static constexpr int kMaxMisorder = 100;
  // Upper bound of one picture's bit stream (far above what QCIF or CIF needs).
  static constexpr size_t kMaxPictureBytes = 512 * 1024;

 private:
  // Where the coded bits of a payload lie, from its RFC 4587 / RFC 2190 header.
  bool CodedBits(const uint8_t* payload, size_t size, size_t& first, size_t& end) const;
  bool PictureStartAt(const uint8_t* payload, size_t size, size_t bit) const;
  bool GobStartAt(const uint8_t* payload, size_t size, size_t bit) const;

  VideoCodecType type_;
  BitWriter writer_;
  bool collecting_ = false;  // a picture start was seen and its end is awaited
  bool resync_ = false;      // packets were lost inside the picture: wait for a GOB header
  bool damaged_ = false;
  bool haveSequence_ = false;
  uint16_t lastSequence_ = 0;
  bool gap_ = false;
  int abandoned_ = 0;
};

}  // namespace videokit
