// Encoding and decoding speed on one core, reported as multiples of real time
// (seconds of speech processed per second).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "AudioMetrics.h"
#include "g729a/G729A.h"

namespace {

// Loaded once on first use. A missing or too-short file aborts here, because both loops need at
// least one whole frame.
const g729a_test::Samples& Speech()
{
  static const g729a_test::Samples speech = g729a_test::ReadWav16Mono(G729A_TEST_DATA "/speech8k.wav");
  if (speech.size() < G729A_FRAME_SAMPLES)
    std::abort();
  return speech;
}

// Counts seconds of 8 kHz speech, one frame per iteration; kIsRate divides by elapsed time, so the
// value is a multiple of real time.
void SetRealTime(benchmark::State& state, std::int64_t frames)
{
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(frames) * G729A_FRAME_SAMPLES / 8000.0, benchmark::Counter::kIsRate);
}

void BM_Encode(benchmark::State& state)
{
  const auto& speech = Speech();
  const std::size_t frames = speech.size() / G729A_FRAME_SAMPLES;
  G729AEncoderState encoder;
  std::uint8_t bits[G729A_FRAME_BYTES];
  // Cycles through the file, wrapping to the first frame, with the encoder state carried across
  // the wrap.
  std::size_t f = 0;
  for (auto _ : state) {
    G729A_EncodeFrame(encoder, &speech[f * G729A_FRAME_SAMPLES], bits);
    benchmark::DoNotOptimize(bits);
    if (++f == frames)
      f = 0;
  }
  SetRealTime(state, state.iterations());
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state)
{
  const auto& speech = Speech();
  const std::size_t frames = speech.size() / G729A_FRAME_SAMPLES;
  // Every frame is coded up front, outside the timed loop, so only decoding is measured.
  std::vector<std::uint8_t> coded(frames * G729A_FRAME_BYTES);
  {
    G729AEncoderState encoder;
    for (std::size_t f = 0; f < frames; ++f)
      G729A_EncodeFrame(encoder, &speech[f * G729A_FRAME_SAMPLES], &coded[f * G729A_FRAME_BYTES]);
  }
  G729ADecoderState decoder;
  std::int16_t out[G729A_FRAME_SAMPLES];
  std::size_t f = 0;
  for (auto _ : state) {
    G729A_DecodeFrame(decoder, &coded[f * G729A_FRAME_BYTES], out, 0);
    benchmark::DoNotOptimize(out);
    if (++f == frames)
      f = 0;
  }
  SetRealTime(state, state.iterations());
}
BENCHMARK(BM_Decode);

}  // namespace
