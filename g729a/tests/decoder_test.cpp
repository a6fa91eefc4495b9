// The decoder on lost frames, parity errors and hostile bits.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "AudioMetrics.h"
#include "CodecTables.h"
#include "LsfTables.h"
#include "g729a/G729A.h"
#include "g729a/G729ABitStream.h"

namespace {

// One NaN or infinity anywhere in the n values fails the whole check.
bool Finite(const double* v, int n)
{
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i]))
      return false;
  return true;
}

// Every number the decoder carries from frame to frame is finite.
bool DecoderStateFinite(const G729ADecoderState& d)
{
  // lsfMemory is read as one run of 4 * G729A_LP_ORDER doubles starting at rows[0][0], which
  // requires its rows to lie back to back.
  return Finite(d.excitation, G729A_EXCITATION_PAST + G729A_FRAME_SAMPLES) &&
         Finite(d.synthesis, G729A_LP_ORDER + G729A_FRAME_SAMPLES) && Finite(d.synthesisMemory, G729A_LP_ORDER) &&
         Finite(d.previousLsp, G729A_LP_ORDER) && Finite(&d.lsfMemory.rows[0][0], 4 * G729A_LP_ORDER) &&
         Finite(d.lastLsf, G729A_LP_ORDER) && std::isfinite(d.lastPitchGain) && std::isfinite(d.lastCodeGain) &&
         std::isfinite(d.sharpening) && Finite(d.gainMemory, 4) &&
         Finite(d.postResidual, G729A_PITCH_MAX + G729A_SUBFRAME_SAMPLES) && Finite(d.formantMemory, G729A_LP_ORDER) &&
         std::isfinite(d.tiltMemory) && std::isfinite(d.gainControl) && std::isfinite(d.postProcess.x1) &&
         std::isfinite(d.postProcess.x2) && std::isfinite(d.postProcess.y1) && std::isfinite(d.postProcess.y2);
}

// Discards the warning text so hostile frames print nothing. The counters in warnings still
// advance and are read by the hostile-pattern test.
void QuietWarnings(G729ADecoderState& d)
{
  d.warnings.write = [](const char*) {};
}

std::vector<std::uint8_t> Pack(const int (&prm)[G729A_PARAMETERS])
{
  std::vector<std::uint8_t> bits(G729A_FRAME_BYTES);
  G729A_PackParameters(prm, bits.data());
  return bits;
}

// Parameters of a frame with the given first-subframe lag code and a correct parity bit.
void SetLag(int (&prm)[G729A_PARAMETERS], int p1, int p2)
{
  // P0 is derived from P1, so the decoder accepts the first lag; a test that wants a parity error
  // flips P0 afterwards.
  prm[G729A_P1] = p1;
  prm[G729A_P0] = G729A_PitchParity(p1);
  prm[G729A_P2] = p2;
}

TEST(Decoder, LostFirstFrameAfterStartIsSilentWithStartLagsAndResetLsfs)
{
  G729ADecoderState decoder;
  // The bytes are nonzero, so a silent output cannot come from decoding them; with the bad flag
  // set, they must be ignored.
  const std::uint8_t bits[G729A_FRAME_BYTES] = {0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
  std::int16_t out[G729A_FRAME_SAMPLES];
  G729A_DecodeFrame(decoder, bits, out, 1);
  for (const std::int16_t s : out)
    EXPECT_EQ(s, 0);
  EXPECT_EQ(decoder.trace.lag[0], 60);
  EXPECT_EQ(decoder.trace.lag[1], 61);
  EXPECT_EQ(decoder.trace.pitchGain[0], 0.0);
  EXPECT_EQ(decoder.trace.codeGain[1], 0.0);
  for (int i = 0; i < 10; ++i) {
    // The trace holds LSPs, the cosines of the LSFs, so the reset vector is compared through
    // std::cos.
    EXPECT_DOUBLE_EQ(decoder.trace.lsp[i], std::cos(g729a::kLsfResetVector[i]));
  }
}

TEST(Decoder, LostFramesRaiseTheConcealedLagUpTo143)
{
  G729ADecoderState decoder;
  QuietWarnings(decoder);
  int prm[G729A_PARAMETERS] = {};
  SetLag(prm, 252, 31);  // lag 140, then the top code of the range 134..143 + 1: lag 144
  const auto bits = Pack(prm);
  std::int16_t out[G729A_FRAME_SAMPLES];
  G729A_DecodeFrame(decoder, bits.data(), out, 0);
  EXPECT_EQ(decoder.trace.lag[0], 140);
  const int last = decoder.trace.lag[1];
  // Concealment starts from the last good frame's second-subframe lag. Each lost subframe adds
  // one, held at 143, always with fraction 0.
  int expected = last;
  for (int frame = 0; frame < 5; ++frame) {
    G729A_DecodeFrame(decoder, bits.data(), out, 1);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(decoder.trace.lag[s], expected) << "frame " << frame << " subframe " << s;
      EXPECT_EQ(decoder.trace.fraction[s], 0);
      expected = std::min(expected + 1, 143);
    }
  }
  // Ten lost subframes lift the lag of the last good frame to the cap of 143.
  EXPECT_EQ(decoder.trace.lag[1], 143);
}

TEST(Decoder, ParityErrorAffectsOnlyTheFirstSubframesLag)
{
  G729ADecoderState decoder;
  QuietWarnings(decoder);
  int prm[G729A_PARAMETERS] = {};
  SetLag(prm, 212, 17);  // lag 100, then 100 again
  std::int16_t out[G729A_FRAME_SAMPLES];
  G729A_DecodeFrame(decoder, Pack(prm).data(), out, 0);
  EXPECT_EQ(decoder.trace.lag[0], 100);
  EXPECT_EQ(decoder.trace.lag[1], 100);

  SetLag(prm, 92, 17);  // lag 50, then 50 again
  // The copy is taken before the next frame, so the two decoders differ only in the parity bit
  // they receive. The copy shows what the correct bit yields.
  G729ADecoderState clean = decoder;
  G729A_DecodeFrame(clean, Pack(prm).data(), out, 0);
  EXPECT_EQ(clean.trace.lag[0], 50);
  EXPECT_EQ(clean.trace.lag[1], 50);

  // With parity failing, the decoder must keep the previous frame's first-subframe lag with
  // fraction 0, rather than decode P1.
  prm[G729A_P0] ^= 1;
  G729A_DecodeFrame(decoder, Pack(prm).data(), out, 0);
  EXPECT_EQ(decoder.trace.lag[0], 100);  // the last good lag, not 50
  EXPECT_EQ(decoder.trace.fraction[0], 0);
  EXPECT_EQ(decoder.trace.lag[1], 100);  // P2 decoded relative to it
}

struct Hostile {
  const char* name;
  std::vector<std::uint8_t> bits;
};

std::vector<Hostile> HostilePatterns()
{
  // The first four patterns are plain byte fills. The rest are packed from parameters, each with a
  // correct parity bit except the last.
  std::vector<Hostile> list;
  list.push_back({"all zero", std::vector<std::uint8_t>(10, 0x00)});
  list.push_back({"all one", std::vector<std::uint8_t>(10, 0xFF)});
  list.push_back({"alternating AA", std::vector<std::uint8_t>(10, 0xAA)});
  list.push_back({"alternating 55", std::vector<std::uint8_t>(10, 0x55)});
  // Largest pitch gain (first row 5, second row 15 -> code 5) at the shortest lag, loudest code.
  {
    int prm[G729A_PARAMETERS] = {0x7F, 0x3FF, 0, 0, 8191, 15, 5, 0, 8191, 15, 5};
    SetLag(prm, 0, 0);
    list.push_back({"max pitch gain, lag 19", Pack(prm)});
  }
  // Largest code gain (first row 7, second row 11 -> code 2 * 16 + 13).
  {
    int prm[G729A_PARAMETERS] = {0x00, 0x000, 0, 0, 0, 15, 45, 0, 0, 15, 45};
    SetLag(prm, 255, 31);
    list.push_back({"max code gain, lag 143/144", Pack(prm)});
  }
  // Largest gains of both kinds alternate with the predictor switch on and high LSF rows.
  {
    int prm[G729A_PARAMETERS] = {0xFF, 0x3FF, 0, 0, 1234, 9, 5, 0, 4321, 6, 45};
    SetLag(prm, 100, 31);
    list.push_back({"high LSFs, mixed gains", Pack(prm)});
  }
  {
    int prm[G729A_PARAMETERS] = {0x80, 0x000, 0, 0, 0, 0, 5, 31, 0, 0, 5};
    SetLag(prm, 196, 15);
    list.push_back({"switched predictor, low rows", Pack(prm)});
  }
  {
    int prm[G729A_PARAMETERS] = {0x11, 0x222, 0, 0, 777, 3, 100, 0, 888, 12, 101};
    SetLag(prm, 30, 7);
    prm[G729A_P0] ^= 1;
    list.push_back({"parity error every frame", Pack(prm)});
  }
  return list;
}

// Feeds hostile frames, then checks the state after each one.
void ExpectFiniteThroughout(G729ADecoderState& decoder, const std::uint8_t* bits, int frames, int badFrame,
                            const char* name)
{
  std::int16_t out[G729A_FRAME_SAMPLES];
  for (int f = 0; f < frames; ++f) {
    // The same frame is fed with the same bad flag on every pass, so a value that grows a little
    // each frame has time to overflow. The state is checked after each frame, not only at the end.
    G729A_DecodeFrame(decoder, bits, out, badFrame);
    ASSERT_TRUE(DecoderStateFinite(decoder)) << name << " frame " << f;
  }
}

TEST(Decoder, HostilePatternsKeepEveryValueFiniteAndTheDecoderRecovers)
{
  // The reference: speech through a decoder that never saw hostile frames.
  const g729a_test::Samples speech = g729a_test::ReadWav16Mono(G729A_TEST_DATA "/speech8k.wav");
  ASSERT_FALSE(speech.empty());
  std::vector<std::uint8_t> coded;
  {
    G729AEncoderState encoder;
    std::uint8_t bits[G729A_FRAME_BYTES];
    for (std::size_t f = 0; f + G729A_FRAME_SAMPLES <= speech.size(); f += G729A_FRAME_SAMPLES) {
      G729A_EncodeFrame(encoder, &speech[f], bits);
      coded.insert(coded.end(), bits, bits + G729A_FRAME_BYTES);
    }
  }
  const int frames = static_cast<int>(coded.size() / G729A_FRAME_BYTES);
  g729a_test::Samples reference(frames * G729A_FRAME_SAMPLES);
  {
    G729ADecoderState decoder;
    for (int f = 0; f < frames; ++f)
      G729A_DecodeFrame(decoder, &coded[f * 10], &reference[f * G729A_FRAME_SAMPLES], 0);
  }

  unsigned long warnings = 0, written = 0;
  const std::vector<Hostile> patterns = HostilePatterns();
  for (const Hostile& h : patterns) {
    G729ADecoderState decoder;
    QuietWarnings(decoder);
    // Six seconds of the pattern, then speech again.
    ExpectFiniteThroughout(decoder, h.bits.data(), 600, 0, h.name);
    // Warnings add up over all patterns; written counts only those that reached the output.
    warnings += decoder.warnings.lowCount + decoder.warnings.highCount;
    written += decoder.warnings.written;
    g729a_test::Samples out(frames * G729A_FRAME_SAMPLES);
    for (int f = 0; f < frames; ++f) {
      G729A_DecodeFrame(decoder, &coded[f * 10], &out[f * G729A_FRAME_SAMPLES], 0);
      ASSERT_TRUE(DecoderStateFinite(decoder)) << h.name;
    }
    // From half a second on the decoder has forgotten the hostile frames.
    const int from = 50 * G729A_FRAME_SAMPLES;
    const g729a_test::Samples a(reference.begin() + from, reference.end());
    const g729a_test::Samples b(out.begin() + from, out.end());
    // The output must correlate above 0.99 at zero lag with the clean reference, from frame 50 to
    // the end.
    EXPECT_GT(g729a_test::Correlation(a, b, 0), 0.99) << h.name;
  }
  // The patterns reach the LSP repairs, and hostile frames cannot flood the output with warnings.
  EXPECT_GT(warnings, 300u);
  // At most 2 * G729A_WARNING_FIRST warnings may be written per pattern, plus one per
  // G729A_WARNING_EVERY warnings counted over the whole run.
  EXPECT_LE(written, 2 * G729A_WARNING_FIRST * patterns.size() + warnings / G729A_WARNING_EVERY);
}

TEST(Decoder, RandomFramesAndLossesKeepEveryValueFinite)
{
  // The fixed seed gives the same 20000 random frames on every run, about one in sixteen of them
  // marked lost.
  std::mt19937 random(2024);
  G729ADecoderState decoder;
  QuietWarnings(decoder);
  std::uint8_t bits[G729A_FRAME_BYTES];
  std::int16_t out[G729A_FRAME_SAMPLES];
  for (int f = 0; f < 20000; ++f) {
    // Each byte keeps the low 8 bits of one 32-bit draw.
    for (std::uint8_t& b : bits)
      b = static_cast<std::uint8_t>(random());
    const int lost = random() % 16 == 0 ? 1 : 0;
    G729A_DecodeFrame(decoder, bits, out, lost);
    ASSERT_TRUE(DecoderStateFinite(decoder)) << "frame " << f;
  }
}

}  // namespace
