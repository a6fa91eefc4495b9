// Arbitrary bytes as coded frames (with a loss flag per frame) or as speech samples (the first
// byte chooses): the decoder must keep every value finite, and the encoder must code any input
// into frames that decode.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "g729a/G729A.h"

namespace {

// Frames per input on each side.
constexpr std::size_t kMaxDecodedFrames = 16;
constexpr std::size_t kMaxEncodedFrames = 2;

void CheckFinite(const double* v, int n)
{
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i]))
      std::abort();
}

void CheckDecoder(const G729ADecoderState& d)
{
  CheckFinite(d.excitation, G729A_EXCITATION_PAST + G729A_FRAME_SAMPLES);
  CheckFinite(d.synthesis, G729A_LP_ORDER + G729A_FRAME_SAMPLES);
  CheckFinite(d.synthesisMemory, G729A_LP_ORDER);
  CheckFinite(d.previousLsp, G729A_LP_ORDER);
  CheckFinite(d.postResidual, G729A_PITCH_MAX + G729A_SUBFRAME_SAMPLES);
  CheckFinite(d.formantMemory, G729A_LP_ORDER);
  const double scalars[] = {d.tiltMemory,   d.gainControl,    d.lastPitchGain,
                            d.lastCodeGain, d.postProcess.y1, d.postProcess.y2};
  CheckFinite(scalars, 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static const auto quiet = [](const char*) {};
  if (size < 1)
    return 0;
  // The first byte picks the side, so each input does one small unit of work: a few frames
  // are enough to reach every state both sides keep, and many short inputs teach the fuzzer
  // more than a few long ones.
  const bool encode = data[0] & 1;
  ++data;
  --size;
  if (!encode) {
    G729ADecoderState decoder;
    decoder.warnings.write = quiet;
    std::int16_t out[G729A_FRAME_SAMPLES];
    // Each frame: one byte whose low bit marks the frame lost, then 10 bytes.
    std::size_t frames = 0;
    for (std::size_t pos = 0; frames < kMaxDecodedFrames && pos + 1 + G729A_FRAME_BYTES <= size;
         pos += 1 + G729A_FRAME_BYTES, ++frames) {
      G729A_DecodeFrame(decoder, data + pos + 1, out, data[pos] & 1);
      CheckDecoder(decoder);
    }
    return 0;
  }
  G729AEncoderState encoder;
  G729ADecoderState decoder;
  encoder.warnings.write = quiet;
  decoder.warnings.write = quiet;
  std::int16_t speech[G729A_FRAME_SAMPLES];
  std::int16_t out[G729A_FRAME_SAMPLES];
  std::uint8_t bits[G729A_FRAME_BYTES];
  std::size_t frames = 0;
  for (std::size_t pos = 0; frames < kMaxEncodedFrames && pos + sizeof speech <= size; pos += sizeof speech, ++frames) {
    std::memcpy(speech, data + pos, sizeof speech);
    G729A_EncodeFrame(encoder, speech, bits);
    G729A_DecodeFrame(decoder, bits, out, 0);
    CheckDecoder(decoder);
    // The encoder's own reconstruction is what the decoder decoded.
    if (std::memcmp(encoder.excitation, decoder.excitation, sizeof decoder.excitation) != 0)
      std::abort();
  }
  return 0;
}
