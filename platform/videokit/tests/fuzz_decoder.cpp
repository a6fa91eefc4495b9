// Arbitrary RTP payload streams into one decoder (H.261 or H.263, chosen at build time): every
// call returns, and a decoded picture is never above 352x288 and is fully readable.
//
// Input: records of [flags: bit 0 marker, bits 1-7 sequence step][length, 16 bits][payload].
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "videokit/video_codec.h"

#ifndef VIDEOKIT_FUZZ_H263
#define VIDEOKIT_FUZZ_H263 0
#endif

namespace {

void Check(bool condition)
{
  if (!condition)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  using namespace videokit;
  auto decoder = VideoDecoder::Create(VIDEOKIT_FUZZ_H263 ? VideoCodecType::H263 : VideoCodecType::H261);
  Check(decoder != nullptr);
  uint16_t sequence = 0;
  size_t pos = 0;
  while (pos + 3 <= size) {
    const uint8_t flags = data[pos];
    size_t length = size_t(data[pos + 1]) << 8 | data[pos + 2];
    pos += 3;
    length = std::min(length, size - pos);
    sequence = uint16_t(sequence + (flags >> 1));
    const DecodeResult result = decoder->Decode(data + pos, length, flags & 1, sequence);
    pos += length;
    if (result == DecodeResult::Picture) {
      const int w = decoder->Width();
      const int h = decoder->Height();
      Check(w > 0 && h > 0 && w <= kMaxWidth && h <= kMaxHeight);
      const uint8_t* picture = decoder->Picture();
      Check(picture != nullptr);
      unsigned sum = 0;
      for (size_t i = 0; i < size_t(w) * h * 3 / 2; ++i)
        sum += picture[i];
      Check(sum != 0xFFFFFFFFu || w > 0);
      // The picture's macroblocks are read again when a receiver asks whether it is intra.
      volatile bool intra = decoder->LastPictureWhole() && decoder->LastPictureIntra();
      (void)intra;
    }
    decoder->SequenceGapSeen();
  }
  return 0;
}
