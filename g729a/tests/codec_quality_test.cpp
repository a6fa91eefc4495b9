// Speech, tones and silence through the encoder and decoder; the two stay in step; every call
// starts fresh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "AudioMetrics.h"
#include "g729a/G729A.h"

namespace {
using g729a_test::Samples;

constexpr int kCodecDelay = 40;  // the encoder's 5 ms look-ahead

// The checks require the test speech to be sampled at 8000 Hz and to last more than three seconds,
// so every measure below has enough frames.
Samples Speech()
{
  int rate = 0;
  Samples s = g729a_test::ReadWav16Mono(G729A_TEST_DATA "/speech8k.wav", &rate);
  EXPECT_EQ(rate, 8000);
  EXPECT_GT(s.size(), 3u * 8000u);
  return s;
}

// Only whole frames are encoded; a tail shorter than G729A_FRAME_SAMPLES is dropped. Each frame
// appends G729A_FRAME_BYTES to one flat byte vector.
std::vector<std::uint8_t> EncodeAll(G729AEncoderState& encoder, const Samples& input)
{
  std::vector<std::uint8_t> coded;
  std::uint8_t bits[G729A_FRAME_BYTES];
  for (std::size_t f = 0; f + G729A_FRAME_SAMPLES <= input.size(); f += G729A_FRAME_SAMPLES) {
    G729A_EncodeFrame(encoder, &input[f], bits);
    coded.insert(coded.end(), bits, bits + G729A_FRAME_BYTES);
  }
  return coded;
}

// Decodes frame by frame; lost[f] marks frame f as lost.
Samples DecodeAll(G729ADecoderState& decoder, const std::vector<std::uint8_t>& coded,
                  const std::vector<bool>& lost = {})
{
  // Frames past the end of lost count as received, so the default empty vector decodes every frame
  // as good.
  const std::size_t frames = coded.size() / G729A_FRAME_BYTES;
  Samples out(frames * G729A_FRAME_SAMPLES);
  for (std::size_t f = 0; f < frames; ++f) {
    const int bad = f < lost.size() && lost[f] ? 1 : 0;
    G729A_DecodeFrame(decoder, &coded[f * G729A_FRAME_BYTES], &out[f * G729A_FRAME_SAMPLES], bad);
  }
  return out;
}

TEST(CodecQuality, SpeechKeepsItsContent)
{
  const Samples input = Speech();
  const Samples output = g729a_test::EncodeDecode(input);
  // BestDelay searches lags up to 200 samples. The delay it returns aligns input and output for
  // the correlation, SNR and spectral distance alike.
  const int delay = g729a_test::BestDelay(input, output, 200);
  const double correlation = g729a_test::Correlation(input, output, delay);
  const double snr = g729a_test::SegmentalSnr(input, output, delay);
  const double lsd = g729a_test::LogSpectralDistance(input, output, delay);
  // The measures are recorded in the test report whether or not the checks below pass.
  RecordProperty("delay", delay);
  RecordProperty("correlation", std::to_string(correlation));
  RecordProperty("segmentalSnrDb", std::to_string(snr));
  RecordProperty("logSpectralDistanceDb", std::to_string(lsd));
  // Measured: delay 40, correlation 0.84, segmental SNR 3.5 dB, distance 8.6 dB. Flipping one
  // bit of any field in every frame (LSF, lag, gain, pulse position or sign) fails at least one.
  EXPECT_NEAR(delay, kCodecDelay, 2);
  EXPECT_GT(correlation, 0.80);
  EXPECT_GT(snr, 2.5);
  EXPECT_LT(lsd, 9.0);
}

TEST(CodecQuality, TonesKeepFrequencyAndLevel)
{
  struct Case {
    double frequency, amplitude;
  };
  // The cases cover low, middle and high frequencies, a quiet level at 1000 Hz next to a loud one,
  // and an amplitude of 30000 near the 16-bit limit.
  const Case cases[] = {{300, 10000}, {1000, 10000}, {1000, 1000}, {2500, 10000}, {440, 30000}};
  for (const Case& c : cases) {
    const Samples input = g729a_test::Tone(c.frequency, c.amplitude, 8000);
    const Samples output = g729a_test::EncodeDecode(input);
    // Half a second in, once the codec has settled.
    const double frequency = g729a_test::PeakFrequency(output, 4000, 2048);
    // The level is the output RMS over the input RMS in dB, over the same 2048 samples from sample
    // 4000 (half a second at 8 kHz). 0 dB means the level is kept; a halved amplitude would read
    // about -6 dB.
    const double level = 20.0 * std::log10(g729a_test::Rms(output, 4000, 2048) / g729a_test::Rms(input, 4000, 2048));
    EXPECT_NEAR(frequency, c.frequency, 3.0) << c.frequency << " Hz";
    EXPECT_NEAR(level, 0.0, 1.5) << c.frequency << " Hz at " << c.amplitude;  // measured <= 0.7
  }
}

TEST(CodecQuality, SilenceStaysNearSilence)
{
  // 8000 samples of digital zero, one second at 8 kHz.
  const Samples input(8000, 0);
  const Samples output = g729a_test::EncodeDecode(input);
  // The peak is taken in int, since -32768 has no positive 16-bit counterpart for abs.
  int peak = 0;
  for (const std::int16_t s : output)
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LE(peak, 10);  // measured 2
  EXPECT_LT(g729a_test::Rms(output, 0, 8000), 3.0);
}

TEST(CodecQuality, EncoderAndDecoderStayInStep)
{
  Samples input = Speech();
  // A steady tone follows the speech, so the encoder and decoder are also compared on a periodic
  // signal.
  const Samples tone = g729a_test::Tone(700, 8000, 4000);
  input.insert(input.end(), tone.begin(), tone.end());
  G729AEncoderState encoder;
  G729ADecoderState decoder;
  std::uint8_t bits[G729A_FRAME_BYTES];
  std::int16_t out[G729A_FRAME_SAMPLES];
  // Each frame is decoded right after it is encoded, with no loss. After every frame, the
  // decoder's traced LSPs, lags, fractions and both gains of both subframes must equal the
  // encoder's exactly.
  for (std::size_t f = 0; f + G729A_FRAME_SAMPLES <= input.size(); f += G729A_FRAME_SAMPLES) {
    G729A_EncodeFrame(encoder, &input[f], bits);
    G729A_DecodeFrame(decoder, bits, out, 0);
    const G729AFrameTrace& e = encoder.trace;
    const G729AFrameTrace& d = decoder.trace;
    for (int i = 0; i < G729A_LP_ORDER; ++i)
      ASSERT_EQ(d.lsp[i], e.lsp[i]) << "frame " << f / 80;
    for (int s = 0; s < 2; ++s) {
      ASSERT_EQ(d.lag[s], e.lag[s]) << "frame " << f / 80;
      ASSERT_EQ(d.fraction[s], e.fraction[s]) << "frame " << f / 80;
      ASSERT_EQ(d.pitchGain[s], e.pitchGain[s]) << "frame " << f / 80;
      ASSERT_EQ(d.codeGain[s], e.codeGain[s]) << "frame " << f / 80;
    }
    // Same excitation, so the next frame's adaptive codebook agrees too.
    ASSERT_EQ(std::memcmp(decoder.excitation, encoder.excitation, sizeof decoder.excitation), 0) << "frame " << f / 80;
  }
}

TEST(CodecQuality, LostFramesAreConcealedAndTheDecoderRecovers)
{
  const Samples input = Speech();
  G729AEncoderState encoder;
  const auto coded = EncodeAll(encoder, input);
  const std::size_t frames = coded.size() / G729A_FRAME_BYTES;
  G729ADecoderState clean;
  // The clean reference: the same bits decoded with no frame lost.
  const Samples reference = DecodeAll(clean, coded);

  // Lose five frames (50 ms) in the loudest stretch of the speech.
  std::size_t loudest = 0;
  double loudestRms = 0.0;
  // The search starts at frame 20 and stops 40 frames before the end. That leaves room for the
  // five lost frames plus the 10 skipped and 20 compared frames after them, since loudest + 35
  // stays below frames.
  for (std::size_t f = 20; f + 40 < frames; ++f) {
    // Each candidate's RMS spans 400 samples, the five frames that would be lost from f onward.
    const double rms = g729a_test::Rms(reference, static_cast<int>(f * 80), 400);
    if (rms > loudestRms) {
      loudestRms = rms;
      loudest = f;
    }
  }
  std::vector<bool> lost(frames, false);
  for (std::size_t f = loudest; f < loudest + 5; ++f)
    lost[f] = true;
  G729ADecoderState decoder;
  const Samples output = DecodeAll(decoder, coded, lost);

  // The gap is filled with something of the surrounding level, not silence and not a blast.
  const double gapRms = g729a_test::Rms(output, static_cast<int>(loudest * 80), 400);
  EXPECT_GT(gapRms, 0.1 * loudestRms);
  EXPECT_LT(gapRms, 2.0 * loudestRms);
  // Before the loss the output is untouched; 100 ms after it, it matches the clean decoding.
  const auto stretch = [](const Samples& s, std::size_t first, std::size_t count) {
    return Samples(s.begin() + first * 80, s.begin() + (first + count) * 80);
  };
  // Frames before the loss must match sample for sample, because both decoders saw the same good
  // frames until then.
  EXPECT_EQ(stretch(output, 0, loudest), stretch(reference, 0, loudest));
  // Ten frames after the gap are left for the decoder to settle. The next 20 frames are then
  // compared at zero lag.
  const std::size_t after = loudest + 5 + 10;
  EXPECT_GT(g729a_test::Correlation(stretch(reference, after, 20), stretch(output, after, 20), 0), 0.98);
}

TEST(CodecQuality, EverySecondCallBehavesLikeTheFirst)
{
  const Samples input = Speech();
  std::vector<bool> lost(input.size() / G729A_FRAME_SAMPLES, false);
  lost[0] = lost[1] = lost[100] = lost[101] = true;  // the random generator takes part too

  // The argument-less init, encode and decode calls act on the module's own encoder and decoder
  // instances. Running the same call twice shows that nothing carries from one call into the next.
  const auto call = [&] {
    G729A_InitEncoder();
    G729A_InitDecoder();
    std::vector<std::uint8_t> coded;
    Samples decoded;
    std::uint8_t bits[G729A_FRAME_BYTES];
    std::int16_t out[G729A_FRAME_SAMPLES];
    for (std::size_t f = 0; f + G729A_FRAME_SAMPLES <= input.size(); f += G729A_FRAME_SAMPLES) {
      G729A_EncodeFrame(&input[f], bits);
      coded.insert(coded.end(), bits, bits + G729A_FRAME_BYTES);
      G729A_DecodeFrame(bits, out, lost[f / G729A_FRAME_SAMPLES] ? 1 : 0);
      decoded.insert(decoded.end(), out, out + G729A_FRAME_SAMPLES);
    }
    return std::make_pair(coded, decoded);
  };
  const auto first = call();
  const auto second = call();
  EXPECT_EQ(second.first, first.first);
  EXPECT_EQ(second.second, first.second);

  // And the module's instances after a call equal fresh state objects.
  G729AEncoderState freshEncoder;
  G729ADecoderState freshDecoder;
  EXPECT_EQ(EncodeAll(freshEncoder, input), first.first);
  EXPECT_EQ(DecodeAll(freshDecoder, first.first, lost), first.second);
}

TEST(CodecQuality, ReinitialisedStateObjectsEqualFreshOnes)
{
  const Samples input = Speech();
  G729AEncoderState used;
  G729ADecoderState usedDecoder;
  const auto coded = EncodeAll(used, input);
  // One flag per 10-byte frame, all true: every frame is concealed, which moves the used decoder's
  // state far from its start.
  DecodeAll(usedDecoder, coded, std::vector<bool>(coded.size() / 10, true));
  // Reinitialising in place must restore what a default-constructed state holds. Arrays are
  // compared byte for byte with memcmp, and scalars with ==.
  G729A_InitEncoder(used);
  G729A_InitDecoder(usedDecoder);
  G729AEncoderState fresh;
  G729ADecoderState freshDecoder;
  EXPECT_EQ(std::memcmp(used.previousLsp, fresh.previousLsp, sizeof fresh.previousLsp), 0);
  EXPECT_EQ(std::memcmp(used.previousLspq, fresh.previousLspq, sizeof fresh.previousLspq), 0);
  EXPECT_EQ(std::memcmp(used.gainMemory, fresh.gainMemory, sizeof fresh.gainMemory), 0);
  EXPECT_EQ(std::memcmp(usedDecoder.previousLsp, freshDecoder.previousLsp, sizeof freshDecoder.previousLsp), 0);
  EXPECT_EQ(std::memcmp(usedDecoder.gainMemory, freshDecoder.gainMemory, sizeof freshDecoder.gainMemory), 0);
  EXPECT_EQ(usedDecoder.seed, freshDecoder.seed);
  EXPECT_EQ(usedDecoder.gainControl, freshDecoder.gainControl);
  EXPECT_EQ(usedDecoder.tiltMemory, freshDecoder.tiltMemory);
  // Side by side, the two encoders now code the same bits.
  EXPECT_EQ(EncodeAll(used, input), EncodeAll(fresh, input));
}

}  // namespace
