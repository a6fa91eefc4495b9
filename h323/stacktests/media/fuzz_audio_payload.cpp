// Arbitrary bytes as received G.711 and G.726 payloads: the first byte chooses the codec, the
// rest is decoded frame by frame as the receive path hands it over, short tails included.
#include <h323/g711codec.h>
#include <h323/g726codec.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<H323FramedAudioCodec> MakeDecoder(uint8_t choice)
{
  switch (choice % 6) {
    case 0:
      return std::make_unique<H323_G711Codec>(H323_G711Codec::ALaw, H323Codec::Decoder);
    case 1:
      return std::make_unique<H323_G711Codec>(H323_G711Codec::MuLaw, H323Codec::Decoder);
    case 2:
      return std::make_unique<H323_G726_Codec>(16, H323Codec::Decoder);
    case 3:
      return std::make_unique<H323_G726_Codec>(24, H323Codec::Decoder);
    case 4:
      return std::make_unique<H323_G726_Codec>(32, H323Codec::Decoder);
    default:
      return std::make_unique<H323_G726_Codec>(40, H323Codec::Decoder);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  std::unique_ptr<H323FramedAudioCodec> codec = MakeDecoder(data[0]);
  const BYTE* payload = data + 1;
  size_t left = size - 1;
  // The frame size of the codec: 8 samples of 8 (G.711) or 2 to 5 bits (G.726).
  unsigned frameBytes = codec->GetSamplesPerFrame() * (data[0] % 6 < 2 ? 8 : (data[0] % 6)) / 8;
  while (left > 0) {
    unsigned length = static_cast<unsigned>(std::min<size_t>(left, frameBytes));
    unsigned written = frameBytes;
    if (!codec->DecodeFrame(payload, length, written))
      codec->DecodeSilenceFrame();
    payload += length;
    left -= length;
  }
  return 0;
}
