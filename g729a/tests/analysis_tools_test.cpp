// The encoder's and decoder's building blocks on inputs whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <ptlib/plog.h>

#include "Decoder.h"
#include "Encoder.h"
#include "FixedCodebook.h"
#include "GainQuantiser.h"
#include "LinearPrediction.h"
#include "LspQuantiser.h"
#include "LsfTables.h"
#include "Pitch.h"

namespace {

// An all-zero frame still yields r[0] = 1. The lag window raises that to 1.0001 and leaves the
// other lags at 0, and Levinson then returns the flat filter 1, 0, ..., 0.
TEST(LinearPrediction, SilentFrameGivesTheFlatFilter)
{
  double frame[G729A_SPEECH_HISTORY] = {}, windowed[G729A_SPEECH_HISTORY];
  double r[11], a[11], rc[10];
  G729A_Autocorrelation(frame, 10, r, windowed);
  EXPECT_EQ(r[0], 1.0);
  G729A_LagWindow(10, r);
  EXPECT_DOUBLE_EQ(r[0], 1.0001);
  for (int k = 1; k <= 10; ++k)
    EXPECT_EQ(r[k], 0.0);
  G729A_Levinson(r, a, rc);
  EXPECT_EQ(a[0], 1.0);
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(a[i], 0.0);
}

TEST(LinearPrediction, LevinsonKeepsGoingWhenThePredictionErrorVanishes)
{
  // A tone at a quarter of the sampling rate is perfectly predictable from two samples back:
  // the error reaches zero at the second step.
  double r[11] = {1.0, 0.0, -1.0, 0.0, 1.0, 0.0, -1.0, 0.0, 1.0, 0.0, -1.0}, a[11], rc[10];
  // Only finiteness of the error and of all 11 coefficients is asserted, not their values.
  const double err = G729A_Levinson(r, a, rc);
  EXPECT_TRUE(std::isfinite(err));
  for (int i = 0; i <= 10; ++i)
    EXPECT_TRUE(std::isfinite(a[i])) << i;
}

// The start vector and a hand-placed descending set both survive LSP to LPC to LSP within 2e-4 per
// entry; the zero fallback plays no part when all roots are found.
TEST(LinearPrediction, LpcToLspInvertsLspToLpc)
{
  double start[10];
  G729A_StartLsp(start);
  const double shifted[10] = {0.97, 0.90, 0.70, 0.45, 0.20, -0.05, -0.35, -0.60, -0.85, -0.96};
  for (const double* lsp : {static_cast<const double*>(start), shifted}) {
    double a[11], back[10], fallback[10] = {};
    G729A_LspToLpc(lsp, a);
    G729A_LpcToLsp(a, back, fallback);
    for (int i = 0; i < 10; ++i)
      EXPECT_NEAR(back[i], lsp[i], 2e-4) << i;
  }
}

// 1 - 2.5z^-1 + 2z^-2 has its poles at modulus sqrt(2); the output must equal the previous vector
// exactly.
TEST(LinearPrediction, LpcToLspFallsBackToThePreviousVectorWhenRootsAreMissing)
{
  // An unstable filter (pole outside the unit circle) has fewer than 10 roots on the grid.
  double a[11] = {1.0, -2.5, 2.0, 0, 0, 0, 0, 0, 0, 0, 0};
  double previous[10], lsp[10];
  G729A_StartLsp(previous);
  G729A_LpcToLsp(a, lsp, previous);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(lsp[i], previous[i]);
}

TEST(LinearPrediction, SynthesisFilterUpdatesItsMemoryOnlyWhenAsked)
{
  const double a[11] = {1.0, -0.9, 0.2, 0, 0, 0, 0, 0, 0, 0.05, -0.01};
  double x[40], y[40];
  for (int n = 0; n < 40; ++n)
    x[n] = std::sin(0.3 * n) * 100.0;
  double memory[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const double kept[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // With the flag false, memory is read but must come back unchanged.
  G729A_SynthesisFilter(a, x, y, 40, memory, false);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(memory[i], kept[i]);
  // Same input again from the same memory, now updating it: same output, memory = last outputs.
  double y2[40];
  G729A_SynthesisFilter(a, x, y2, 40, memory, true);
  for (int n = 0; n < 40; ++n)
    EXPECT_EQ(y2[n], y[n]);
  // The memory holds the last 10 outputs, oldest first, so memory[9] is y[39].
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(memory[i], y[30 + i]);
  // The residual filter undoes the synthesis filter.
  double padded[50], e[40];
  // The 10 samples ahead of the residual filter's input serve as its past outputs, in the same
  // oldest-first order the synthesis memory uses, so the starting memory goes there.
  for (int i = 0; i < 10; ++i)
    padded[i] = kept[i];
  for (int n = 0; n < 40; ++n)
    padded[10 + n] = y[n];
  G729A_ResidualFilter(a, padded + 10, e, 40);
  for (int n = 0; n < 40; ++n)
    EXPECT_NEAR(e[n], x[n], 1e-9);
}

TEST(LinearPrediction, InterpolatingAVectorWithItselfGivesTwoEqualFilters)
{
  double lsp[10], a[22];
  G729A_StartLsp(lsp);
  // Both halves of a hold 11 coefficients, one set per subframe.
  G729A_InterpolateLsp(lsp, lsp, a);
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(a[i], a[11 + i]);
}

TEST(LspQuantiser, QuantisedVectorFollowsTheInput)
{
  G729AEncoderState state;
  // Vectors spread over the band, slightly moved from frame to frame.
  double worst = 0.0;
  for (int frame = 0; frame < 50; ++frame) {
    double lsf[10], lsp[10], lspq[10];
    for (int i = 0; i < 10; ++i) {
      // Even spacing of pi/11 plus a wobble of at most 0.05 rad that drifts slowly from frame to
      // frame.
      lsf[i] = (i + 1) * std::numbers::pi / 11.0 + 0.05 * std::sin(0.3 * frame + i);
      lsp[i] = std::cos(lsf[i]);
    }
    int code[2];
    G729A_QuantiseLsp(state, lsp, lspq, code);
    // The two indices must fit in 8 and 10 bits.
    EXPECT_LT(code[0], 256);
    EXPECT_LT(code[1], 1024);
    for (int i = 0; i < 10; ++i)
      worst = std::max(worst, std::fabs(std::acos(lspq[i]) - lsf[i]));
  }
  // No quantised frequency may stray 0.06 rad or more from its input over the 50 frames.
  EXPECT_LT(worst, 0.06);
}

TEST(LspQuantiser, EncoderAndDecoderReconstructTheSameVector)
{
  G729AEncoderState encoder;
  G729ADecoderState decoder;
  std::mt19937 random(3);
  for (int frame = 0; frame < 40; ++frame) {
    double lsp[10], lspq[10], decoded[10];
    for (int i = 0; i < 10; ++i) {
      lsp[i] = std::cos((i + 1) * 0.28 + 0.02 * static_cast<double>(random() % 100) / 100.0);
    }
    int code[2];
    G729A_QuantiseLsp(encoder, lsp, lspq, code);
    // With loss flag 0 and the same codes, the decoder's predictor must stay in step, giving
    // bit-identical vectors. ASSERT stops at the first mismatch, since every later frame would
    // differ too.
    G729A_DecodeLsp(decoder, code, decoded, 0);
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(decoded[i], lspq[i]);
  }
}

TEST(LspQuantiser, LostFrameRightAfterStartRepeatsTheResetVector)
{
  G729ADecoderState decoder;
  const int code[2] = {0x55, 0x2AA};  // ignored
  double lsp[10];
  // A lost frame before any good one ignores the codes and repeats the cosines of the reset LSF
  // vector.
  G729A_DecodeLsp(decoder, code, lsp, 1);
  for (int i = 0; i < 10; ++i)
    EXPECT_DOUBLE_EQ(lsp[i], std::cos(g729a::kLsfResetVector[i]));
}

TEST(LspQuantiser, StabilityOrdersSpacesAndClampsAndWarns)
{
  G729ALspWarnings warnings;
  int lines = 0;
  // The writer lambda has no capture, so it reaches the line count through a static pointer.
  static int* counter;
  counter = &lines;
  warnings.write = [](const char*) { ++*counter; };
  // Too close to 0 at the start, out of order at 0.5 and 0.4, and too close to pi at the end.
  double v[10] = {0.001, 0.5, 0.4, 0.41, 1.0, 1.5, 2.0, 2.5, 3.0, 3.2};
  G729A_LsfStability(v, warnings);
  // The low end is raised to 0.005 and the high end lowered to 3.135, with one warning each.
  EXPECT_EQ(v[0], 0.005);
  EXPECT_EQ(v[9], 3.135);
  for (int j = 0; j < 8; ++j)
    EXPECT_GE(v[j + 1] - v[j], 0.0392 - 1e-12) << j;
  EXPECT_EQ(warnings.lowCount, 1u);
  EXPECT_EQ(warnings.highCount, 1u);
  EXPECT_EQ(lines, 2);
}

TEST(LspQuantiser, WarningsAreRateLimited)
{
  G729ALspWarnings warnings;
  static int lines;
  lines = 0;
  warnings.write = [](const char*) { ++lines; };
  // 5000 alternating calls give 2500 of each kind.
  for (int i = 0; i < 5000; ++i)
    G729A_LspWarning(warnings, i % 2 == 0);
  EXPECT_EQ(warnings.lowCount, 2500u);
  EXPECT_EQ(warnings.highCount, 2500u);
  // The first ten of each kind, then the 1000th, 2000th of each.
  EXPECT_EQ(lines, 2 * 10 + 2 * 2);
  // written counts the lines passed to the writer.
  EXPECT_EQ(warnings.written, static_cast<unsigned long>(lines));
}

// Without a writer of the caller's the warnings go to the log at Trace, never to standard output,
// where the headless phone prints the event lines that scripts read.
TEST(LspQuantiser, WarningsGoToTheLogAtTraceNotToStandardOutput)
{
  using Lines = std::vector<std::pair<PLogLevel, std::string>>;
  // With a Trace threshold, both lines reach the sink at Trace; with Info, none do. written is 2
  // either way, so it counts lines sent, not lines the log kept.
  const struct {
    PLogLevel threshold;
    Lines expected;
  } cases[] = {
      {PLogLevel::Trace,
       {{PLogLevel::Trace, "G.729A: warning LSP Low"}, {PLogLevel::Trace, "G.729A: warning LSP High"}}},
      {PLogLevel::Info, {}},
  };
  for (const auto& c : cases) {
    Lines lines;
    PLogScopedSink sink([&lines](PLogLevel level, const std::string& line) { lines.emplace_back(level, line); },
                        c.threshold);
    G729ALspWarnings warnings;
    testing::internal::CaptureStdout();
    G729A_LspWarning(warnings, false);
    G729A_LspWarning(warnings, true);
    // Flushing pushes anything still buffered into the capture before it is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(lines, c.expected) << static_cast<int>(c.threshold);
    EXPECT_EQ(warnings.written, 2u);
  }
}

TEST(Pitch, LagCodesRoundTripOverTheWholeRange)
{
  // Every first-subframe lag with each fraction allowed to it must decode to the same lag and
  // fraction from a code in 0..255.
  for (int lag = 20; lag <= 143; ++lag) {
    for (int fraction = -1; fraction <= 1; ++fraction) {
      if (lag >= 85 && fraction != 0)
        continue;  // the first subframe has fractions up to 84
      int tmin = 0, tmax = 0;
      const int code = G729A_EncodeLag(lag, fraction, tmin, tmax, 20, 143, 0);
      ASSERT_GE(code, 0);
      ASSERT_LE(code, 255);
      int decodedLag = 0, decodedFraction = 0;
      G729A_DecodeLag(code, 20, 143, 0, decodedLag, decodedFraction);
      ASSERT_EQ(decodedLag, lag);
      ASSERT_EQ(decodedFraction, fraction);
      // Every lag of the second subframe's range round-trips relative to the first.
      for (int lag2 = tmin; lag2 <= tmax; ++lag2) {
        for (int fraction2 = -1; fraction2 <= 1; ++fraction2) {
          // Copies, since EncodeLag takes the range by reference and the loop bounds must stay as
          // the first subframe left them.
          int t1 = tmin, t2 = tmax;
          const int code2 = G729A_EncodeLag(lag2, fraction2, t1, t2, 20, 143, 40);
          ASSERT_GE(code2, 0);
          ASSERT_LE(code2, 31);
          // The second subframe's lag decodes relative to the first, so l2 starts at the first
          // subframe's lag; its code must fit in 0..31.
          int l2 = lag, f2 = 0;
          G729A_DecodeLag(code2, 20, 143, 40, l2, f2);
          ASSERT_EQ(l2, lag2);
          ASSERT_EQ(f2, fraction2);
        }
      }
    }
  }
}

TEST(Pitch, FirstSubframeCodesAroundTheFractionLimit)
{
  int tmin = 0, tmax = 0;
  // From 85 upward the code rises by 1 per integer lag: 85 gives 197 and 86 gives 198, so 130
  // gives 197 + 45 = 242.
  EXPECT_EQ(G729A_EncodeLag(85, 0, tmin, tmax, 20, 143, 0), 197);
  EXPECT_EQ(G729A_EncodeLag(86, 0, tmin, tmax, 20, 143, 0), 198);
  EXPECT_EQ(G729A_EncodeLag(130, 0, tmin, tmax, 20, 143, 0), 242);
  // The second subframe's range is 10 lags, tmin = lag - 5 to tmin + 9: 130 gives 125..134. 140
  // would give 135..144 and is moved down to 134..143, while 21 would start at 16 and is moved up
  // to 20..29.
  EXPECT_EQ(tmin, 125);
  EXPECT_EQ(tmax, 134);
  G729A_EncodeLag(140, 0, tmin, tmax, 20, 143, 0);
  EXPECT_EQ(tmin, 134);
  EXPECT_EQ(tmax, 143);
  G729A_EncodeLag(21, 0, tmin, tmax, 20, 143, 0);
  EXPECT_EQ(tmin, 20);
  EXPECT_EQ(tmax, 29);
}

TEST(Pitch, ShortLagReadsTheVectorItIsBuilding)
{
  // With lag 20 the vector repeats itself: v[n] for n >= 20 depends on v[n - 20].
  double buffer[G729A_EXCITATION_PAST + 40] = {};
  // The past before the subframe holds a sine; the subframe starts at zero.
  double* exc = buffer + G729A_EXCITATION_PAST;
  for (int n = -G729A_EXCITATION_PAST; n < 0; ++n)
    exc[n] = std::sin(0.7 * n) * 1000.0;
  G729A_InterpolatePitch(exc, 20, 0, 40);
  double first[40];
  for (int n = 0; n < 40; ++n)
    first[n] = exc[n];
  // Changing the places of the subframe beforehand changes nothing: they are rewritten in order.
  for (int n = 0; n < 40; ++n)
    exc[n] = 12345.0;
  G729A_InterpolatePitch(exc, 20, 0, 40);
  for (int n = 0; n < 40; ++n)
    EXPECT_EQ(exc[n], first[n]);
  // The second half is the vector's own first half carried one lag further.
  double again[G729A_EXCITATION_PAST + 40];
  for (int i = 0; i < G729A_EXCITATION_PAST + 40; ++i)
    again[i] = buffer[i];
  double* e2 = again + G729A_EXCITATION_PAST;
  // Rebuilding only the second half from a copy that already holds the first half must give the
  // same samples.
  G729A_InterpolatePitch(e2 + 20, 20, 0, 20);
  for (int n = 20; n < 40; ++n)
    EXPECT_EQ(e2[n], first[n]) << n;
}

TEST(Pitch, TamingTriggersOnlyAboveTheThreshold)
{
  double taming[4] = {1.0, 1.0, 1.0, 1.0};
  // Lag 60 with all four zones at 1 stays untamed; raising only zone 1 turns it on.
  EXPECT_EQ(G729A_TamingTest(taming, 60, 0), 0);
  taming[1] = 70000.0;  // zone of lags 40..79
  EXPECT_EQ(G729A_TamingTest(taming, 60, 0), 1);
  EXPECT_EQ(G729A_TamingTest(taming, 25, 0), 0);  // lags up to 33 look at zone 0 only
  taming[1] = 1.0;
  taming[3] = 70000.0;
  EXPECT_EQ(G729A_TamingTest(taming, 113, 0), 1);  // (113+8)/40 = 3
  // 110 does not reach zone 3, which 113 does, so 70000 there leaves it untamed.
  EXPECT_EQ(G729A_TamingTest(taming, 110, 0), 0);
  // An update with a full pitch gain accumulates.
  double t[4] = {1.0, 1.0, 1.0, 1.0};
  G729A_UpdateTamingError(t, 1.0, 30);
  EXPECT_DOUBLE_EQ(t[0], 3.0);  // 1 + (1 + 1)
  // A lag of 30 updates zone 0 only.
  EXPECT_DOUBLE_EQ(t[1], 1.0);
}

TEST(FixedCodebook, SilentTargetPicksTheFirstSetWithPositiveSigns)
{
  double x2[40] = {}, h[40] = {}, code[40], y2[40], matrix[G729A_CORRELATION_SIZE], d[40];
  h[0] = 1.0;
  for (int n = 1; n < 40; ++n)
    h[n] = h[n - 1] * 0.8;
  int signs = -1;
  // With a silent target, the expected answers are position code 0 and signs 15, all four sign
  // bits set.
  const int positions = G729A_SearchFixedCodebook(x2, h, 60, 0.2, code, y2, signs, matrix, d);
  EXPECT_EQ(positions, 0);
  EXPECT_EQ(signs, 15);
}

TEST(FixedCodebook, SearchFindsPulsesPlantedInTheTarget)
{
  // Target = filtered code with pulses at 10(+), 21(-), 37(+), 24(-); the search must find them.
  double h[40];
  // h decays by 0.6 per sample, and the target is the planted code convolved with it and cut at 40
  // samples.
  h[0] = 1.0;
  for (int n = 1; n < 40; ++n)
    h[n] = 0.6 * h[n - 1];
  double planted[40] = {};
  planted[10] = 1.0;
  planted[21] = -1.0;
  planted[37] = 1.0;
  planted[24] = -1.0;
  double target[40] = {};
  for (int n = 0; n < 40; ++n)
    for (int k = 0; k <= n; ++k)
      target[n] += planted[k] * h[n - k];
  double code[40], y2[40], matrix[G729A_CORRELATION_SIZE], d[40];
  int signs = 0;
  double hCopy[40];
  for (int n = 0; n < 40; ++n)
    hCopy[n] = h[n];
  // The search must recover each pulse and its sign, and y2, the filtered code, must match the
  // target to 1e-12.
  const int positions = G729A_SearchFixedCodebook(target, hCopy, 80, 0.2, code, y2, signs, matrix, d);
  for (int n = 0; n < 40; ++n)
    EXPECT_EQ(code[n], planted[n]) << n;
  for (int n = 0; n < 40; ++n)
    EXPECT_NEAR(y2[n], target[n], 1e-12) << n;
  double decoded[40];
  // Decoding the returned signs and positions must give back the planted vector exactly.
  G729A_DecodeFixedCodebook(signs, positions, decoded);
  for (int n = 0; n < 40; ++n)
    EXPECT_EQ(decoded[n], planted[n]) << n;
}

TEST(FixedCodebook, DecodesTheExtremePositionCodes)
{
  double code[40];
  // All sign bits and all 13 position bits set put +1 pulses at 35, 36, 37 and 39. All zeros put
  // -1 pulses at 0 through 3, so a set sign bit means +1.
  G729A_DecodeFixedCodebook(0xF, 8191, code);
  for (int n = 0; n < 40; ++n) {
    const bool pulse = n == 35 || n == 36 || n == 37 || n == 39;
    EXPECT_EQ(code[n], pulse ? 1.0 : 0.0) << n;
  }
  G729A_DecodeFixedCodebook(0, 0, code);
  for (int n = 0; n < 40; ++n)
    EXPECT_EQ(code[n], n < 4 ? -1.0 : 0.0) << n;
}

TEST(Gains, FirstCodeMapsToRowsFiveAndTwo)
{
  // The memory starts at -14, the floor the loss test below checks.
  double memory[4] = {-14.0, -14.0, -14.0, -14.0};
  double code[40] = {};
  code[0] = 1.0;
  code[1] = -1.0;
  code[2] = 1.0;
  code[3] = 1.0;
  double gp = 0.0, gc = 0.0;
  // Index 0 with no loss: gp is the sum of the two pitch entries of its rows, and gc is the sum of
  // the two code-gain entries times the predicted gain g0.
  G729A_DecodeGains(memory, 0, code, 40, 0, gp, gc);
  EXPECT_DOUBLE_EQ(gp, 0.197901 + 0.313871);
  // p = 36 - 10 log10(4.01/40) - 14 * 1.79
  const double g0 = std::pow(10.0, 0.05 * (36.0 - 10.0 * std::log10(4.01 / 40.0) - 14.0 * 1.79));
  EXPECT_NEAR(gc, (1.214512 + 0.072357) * g0, 1e-9);
  EXPECT_NEAR(memory[0], 20.0 * std::log10(1.214512 + 0.072357), 1e-12);
  // memory[1] reads -14 whether or not the older entries shift, since all four started there.
  EXPECT_EQ(memory[1], -14.0);
}

TEST(Gains, LostSubframesDecayTowardTheFloor)
{
  double memory[4] = {10.0, 8.0, 6.0, 4.0};
  double gp = 1.2, gc = 1000.0;
  double code[40] = {};
  for (int i = 0; i < 30; ++i) {
    // Loss flag 1: the pitch gain is capped at 0.9 and the memory never drops below -14.
    G729A_DecodeGains(memory, 0, code, 40, 1, gp, gc);
    EXPECT_LE(gp, 0.9);
    EXPECT_GE(memory[0], -14.0);
  }
  EXPECT_EQ(memory[0], -14.0);
  // The code gain shrinks by 0.98 per lost subframe: 1000 * 0.98^30 is about 545.5.
  EXPECT_NEAR(gc, 1000.0 * std::pow(0.98, 30), 1e-9);
}

TEST(Gains, QuantisedGainsDecodeToTheSameValues)
{
  std::mt19937 random(11);
  double encoderMemory[4] = {-14.0, -14.0, -14.0, -14.0};
  double decoderMemory[4] = {-14.0, -14.0, -14.0, -14.0};
  for (int trial = 0; trial < 200; ++trial) {
    double x[40], y1[40], y2[40], code[40] = {};
    for (int n = 0; n < 40; ++n) {
      y1[n] = static_cast<double>(random() % 2001) - 1000.0;
      y2[n] = static_cast<double>(random() % 201) - 100.0;
      // Targets mix a strong pitch part, a weaker code part and noise in -50..50, so each trial
      // has two gains to find.
      x[n] = 0.7 * y1[n] + 3.0 * y2[n] + static_cast<double>(random() % 101) - 50.0;
    }
    code[random() % 40] = 1.0;
    code[random() % 40] = -1.0;
    double g[5];
    // PitchGain fills g[0] and g[1], and GainCorrelations fills the rest of the five correlations
    // the quantiser needs.
    G729A_PitchGain(x, y1, g, 40);
    G729A_GainCorrelations(x, y1, y2, g);
    double gp = 0, gc = 0, dgp = 0, dgc = 0;
    const int taming = trial % 2;
    // Alternate trials turn taming on, which must keep the pitch gain below 0.9999; the index must
    // fit in 7 bits.
    const int index = G729A_QuantiseGains(encoderMemory, code, g, 40, gp, gc, taming);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 128);
    if (taming) {
      EXPECT_LT(gp, 0.9999);
    }
    // Separate memories, updated by encoder and decoder alike, must give bit-identical gains in
    // every trial.
    G729A_DecodeGains(decoderMemory, index, code, 40, 0, dgp, dgc);
    ASSERT_EQ(dgp, gp);
    ASSERT_EQ(dgc, gc);
  }
}

TEST(PostFilter, StrongPeriodicityUsesTheFixedGains)
{
  // The residual doubles from one period to the next: the correlation exceeds the delayed energy.
  constexpr int kLag = 50;
  // PITCH_MAX past samples ahead of r, so any lag in the search window reads valid data.
  double buffer[G729A_PITCH_MAX + 40];
  for (int i = 0; i < G729A_PITCH_MAX + 40; ++i)
    buffer[i] = std::sin(0.9 * i) * 10.0;
  double* r = buffer + G729A_PITCH_MAX;
  for (int n = 0; n < 40; ++n)
    r[n] = 2.0 * r[n - kLag];
  double out[40];
  // Since r[n] = 2r[n - 50], the correlation at lag 50 is twice the delayed energy, above it. The
  // output must therefore be exactly the fixed 2/3 and 1/3 mix at lag 50.
  G729A_PitchPostFilter(r, kLag - 3, kLag + 3, 40, out);
  for (int n = 0; n < 40; ++n)
    EXPECT_NEAR(out[n], 2.0 / 3.0 * r[n] + 1.0 / 3.0 * r[n - kLag], 1e-12);
}

TEST(PostFilter, SilentOutputResetsTheGainControl)
{
  double syn[40], pf[40] = {};
  for (int n = 0; n < 40; ++n)
    syn[n] = 1000.0 * std::sin(0.2 * n);
  double state = 0.8;
  // A silent pf resets the state to 0 and stays silent.
  G729A_GainControl(syn, pf, 40, state);
  EXPECT_EQ(state, 0.0);
  for (const double v : pf)
    EXPECT_EQ(v, 0.0);
  // Output too faint for the energy ratio to be a number counts as silent, not as infinite gain.
  for (double& v : pf)
    v = 1e-160;
  state = 0.8;
  G729A_GainControl(syn, pf, 40, state);
  EXPECT_EQ(state, 0.0);
  for (const double v : pf)
    EXPECT_EQ(v, 1e-160);
  // Otherwise the gain moves smoothly toward the energy ratio, starting from its state.
  for (int n = 0; n < 40; ++n)
    pf[n] = 0.5 * syn[n];
  state = 0.0;
  G729A_GainControl(syn, pf, 40, state);
  EXPECT_NEAR(state, 2.0 * (1.0 - std::pow(0.9, 40)), 1e-12);
  EXPECT_NEAR(pf[0], 0.5 * syn[0] * 0.2, 1e-9);
}

}  // namespace
