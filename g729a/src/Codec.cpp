// The module's one encoder and one decoder behind the single-instance interface.
#include "g729a/G729A.h"

namespace {
// A function-local static is built on first use, and its constructor initialises it. Every call to
// the single-instance functions below then shares that one state.
G729AEncoderState& ModuleEncoder()
{
  static G729AEncoderState encoder;
  return encoder;
}

G729ADecoderState& ModuleDecoder()
{
  static G729ADecoderState decoder;
  return decoder;
}
}  // namespace

// Resets only the shared encoder; the shared decoder keeps its state.
void G729A_InitEncoder()
{
  G729A_InitEncoder(ModuleEncoder());
}

void G729A_EncodeFrame(const std::int16_t speech[G729A_FRAME_SAMPLES], std::uint8_t bits[G729A_FRAME_BYTES])
{
  G729A_EncodeFrame(ModuleEncoder(), speech, bits);
}

void G729A_InitDecoder()
{
  G729A_InitDecoder(ModuleDecoder());
}

// badFrame goes through unchanged as the lost-frame flag.
void G729A_DecodeFrame(const std::uint8_t bits[G729A_FRAME_BYTES], std::int16_t speech[G729A_FRAME_SAMPLES],
                       int badFrame)
{
  G729A_DecodeFrame(ModuleDecoder(), bits, speech, badFrame);
}
