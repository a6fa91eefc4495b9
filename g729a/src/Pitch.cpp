// Pitch tools: open-loop and closed-loop fractional lag search, lag coding and pitch gain.
#include "Pitch.h"

#include <cmath>

#include "CodecTables.h"
#include "FixedCodebook.h"
#include "LinearPrediction.h"
#include "g729a/G729A.h"

using namespace g729a;

namespace {
constexpr double kPitchGainMax = 1.2;
constexpr double kTamingThreshold = 60000.0;
constexpr double kZoneFactor = 0.025;  // 1/40: one taming zone per 40 lags

// Open-loop correlation over every second sample.
double OpenLoopCorrelation(const double* s, int length, int lag)
{
  // Uses every second sample of length. s must have lag samples of history before it.
  return G729A_InnerProduct(s, s - lag, length, 2);
}

double OpenLoopEnergy(const double* s, int length, int lag)
{
  // The 0.01 keeps the square root used for normalising above zero.
  return 0.01 + G729A_InnerProduct(s - lag, s - lag, length, 2);
}

// Best lag of lo..hi (step) by correlation; smallest lag on ties.
int OpenLoopBest(const double* s, int length, int lo, int hi, int step, double& best)
{
  best = -1e38;
  int lag = lo;
  for (int t = lo; t <= hi; t += step) {
    const double r = OpenLoopCorrelation(s, length, t);
    // The strict comparison keeps the smallest lag on ties.
    if (r > best) {
      best = r;
      lag = t;
    }
  }
  return lag;
}
}  // namespace

int G729A_OpenLoopPitch(const double* s, int length)
{
  double r1, r2, r3;
  // Three sections: 20-39, 40-79, and 80-142 in steps of 2, with the best even lag's two
  // neighbours tried afterwards. t3 can therefore reach 143.
  const int t1 = OpenLoopBest(s, length, 20, 39, 1, r1);
  const int t2 = OpenLoopBest(s, length, 40, 79, 1, r2);
  const int even = OpenLoopBest(s, length, 80, 142, 2, r3);
  int t3 = even;
  double r = OpenLoopCorrelation(s, length, even + 1);
  if (r > r3) {
    r3 = r;
    t3 = even + 1;
  }
  r = OpenLoopCorrelation(s, length, even - 1);
  if (r > r3) {
    r3 = r;
    t3 = even - 1;
  }
  // Each section's correlation is normalised by the square root of the delayed signal's energy.
  double m1 = r1 / std::sqrt(OpenLoopEnergy(s, length, t1));
  double m2 = r2 / std::sqrt(OpenLoopEnergy(s, length, t2));
  const double m3 = r3 / std::sqrt(OpenLoopEnergy(s, length, t3));

  // Favour the smaller lags against multiples of them.
  if (std::abs(2 * t2 - t3) < 5)
    m2 += 0.25 * m3;
  if (std::abs(3 * t2 - t3) < 7)
    m2 += 0.25 * m3;
  if (std::abs(2 * t1 - t2) < 5)
    m1 += 0.2 * m2;
  if (std::abs(3 * t1 - t2) < 7)
    m1 += 0.2 * m2;

  int lag = t1;
  double m = m1;
  // The strict comparisons keep the smaller-lag section on equal scores.
  if (m1 < m2) {
    lag = t2;
    m = m2;
  }
  if (m < m3)
    lag = t3;
  return lag;
}

double G729A_DotProduct(const double* x, const double* y, int n)
{
  return 0.1 + G729A_InnerProduct(x, y, n);
}

int G729A_ClosedLoopPitch(double* exc, const double* target, const double* h, int length, int tmin, int tmax,
                          int subframeStart, int& fraction)
{
  double d[G729A_SUBFRAME_SAMPLES];
  // d is the target correlated with h, so d · exc[n - t] measures how well the filtered delayed
  // excitation matches the target. exc must hold tmax samples of history.
  G729A_CorrelateTarget(h, target, d);

  double best = -1e38;
  int lag = tmin;
  for (int t = tmin; t <= tmax; ++t) {
    const double c = G729A_DotProduct(d, exc - t, length);
    if (c > best) {
      best = c;
      lag = t;
    }
  }

  // exc is overwritten with the integer-lag excitation. From here on exc holds the current best
  // candidate.
  G729A_InterpolatePitch(exc, lag, 0, length);
  best = G729A_DotProduct(d, exc, length);
  fraction = 0;
  // First-subframe lags above 84 are coded without a fraction, so only the integer lag is tried.
  if (subframeStart == 0 && lag > 84)
    return lag;

  // saved keeps the best excitation so far. The final excitation left in exc is the one that
  // matches the returned fraction.
  double saved[G729A_SUBFRAME_SAMPLES];
  G729A_Copy(exc, saved, length);
  G729A_InterpolatePitch(exc, lag, -1, length);
  double c = G729A_DotProduct(d, exc, length);
  if (c > best) {
    best = c;
    fraction = -1;
    G729A_Copy(exc, saved, length);
  }
  G729A_InterpolatePitch(exc, lag, 1, length);
  c = G729A_DotProduct(d, exc, length);
  if (c > best) {
    fraction = 1;
  } else {
    G729A_Copy(saved, exc, length);
  }
  return lag;
}

double G729A_PitchGain(const double* target, const double* y1, double* g, int length)
{
  double yy = 0.01, xy = 0.0;
  for (int i = 0; i < length; ++i) {
    yy += y1[i] * y1[i];
    xy += target[i] * y1[i];
  }
  // g[0] and g[1] are the pitch terms of the quadratic that G729A_GainCorrelations completes. The
  // returned gain xy/yy is held to 0..1.2.
  g[0] = yy;
  g[1] = 0.01 - 2.0 * xy;
  double gain = xy / yy;
  if (gain < 0.0)
    gain = 0.0;
  if (gain > kPitchGainMax)
    gain = kPitchGainMax;
  return gain;
}

int G729A_EncodeLag(int lag, int fraction, int& tmin, int& tmax, int pitMin, int pitMax, int subframeStart)
{
  if (subframeStart == 0) {
    // For lag <= 85, 3 lag - 58 + fraction; otherwise lag + 112. For example, 40 with fraction 1
    // gives 63, and 100 gives 212.
    const int code = lag <= 85 ? 3 * lag - 58 + fraction : lag + 112;
    // Sets the second subframe's 10-lag window around the lag, shifted inside pitMin..pitMax.
    tmin = lag - 5;
    if (tmin < pitMin)
      tmin = pitMin;
    tmax = tmin + 9;
    if (tmax > pitMax) {
      tmax = pitMax;
      tmin = pitMax - 9;
    }
    return code;
  }
  // For example, lag = tmin + 4 with fraction -1 gives 13.
  return 3 * (lag - tmin) + 2 + fraction;
}

void G729A_DecodeLag(int code, int pitMin, int pitMax, int subframeStart, int& lag, int& fraction)
{
  if (subframeStart == 0) {
    if (code < 197) {
      // Inverse of the first-subframe code. For example, 63 gives lag (65/3) + 19 = 40 and
      // fraction 63 - 120 + 58 = 1.
      lag = (code + 2) / 3 + 19;
      fraction = code - 3 * lag + 58;
    } else {
      lag = code - 112;
      fraction = 0;
    }
    return;
  }
  // On entry, lag holds the first subframe's lag; m rebuilds the encoder's tmin from it.
  int m = lag - 5;
  if (m < pitMin)
    m = pitMin;
  if (m + 9 > pitMax)
    m = pitMax - 9;
  // For example, code 13 gives i = 4 and fraction -1, so lag is m + 4.
  const int i = (code + 2) / 3 - 1;
  lag = m + i;
  fraction = code - 2 - 3 * i;
}

void G729A_InterpolatePitch(double* exc, int lag, int fraction, int length)
{
  // fraction +1 becomes phase 2 one sample earlier, and -1 becomes phase 1. With phase 0, the
  // ahead taps read table entries up to index 30.
  int f = -fraction;
  const double* base = exc - lag;
  if (f < 0) {
    f += 3;
    --base;
  }
  // The two filter halves at this phase: taps before and after the delayed place.
  double past[10], ahead[10];
  for (int i = 0; i < 10; ++i) {
    past[i] = kPitchInterpolation[f + 3 * i];
    ahead[i] = kPitchInterpolation[3 - f + 3 * i];
  }
  for (int n = 0; n < length; ++n) {
    const double* x1 = base + n;
    const double* x2 = x1 + 1;
    double v1 = 0.0, v2 = 0.0;
    for (int i = 0; i < 10; ++i) {
      v1 += x1[-i] * past[i];
      v2 += x2[i] * ahead[i];
    }
    // Each output sums ten taps back from the delayed place and ten forward from the next sample.
    exc[n] = v1 + v2;
  }
}

int G729A_TamingTest(const double* taming, int lag, int fraction)
{
  // Zones of 40 lags. For example, lag 100 with fraction 0 checks zones 1..2, since 50/40 = 1 and
  // 108/40 = 2.
  const int t1 = fraction > 0 ? lag + 1 : lag;
  int i = t1 - 50;
  if (i < 0)
    i = 0;
  const int z1 = static_cast<int>(i * kZoneFactor);
  const int z2 = static_cast<int>((t1 + 8) * kZoneFactor);
  double worst = -1.0;
  for (int z = z2; z >= z1; --z) {
    if (taming[z] > worst)
      worst = taming[z];
  }
  return worst > kTamingThreshold ? 1 : 0;
}

void G729A_UpdateTamingError(double* taming, double pitchGain, int lag)
{
  double worst = -1.0;
  // For lags under 40, one zone feeds back twice within the subframe, so the error is grown twice
  // from taming[0].
  const int n = lag - 40;
  if (n < 0) {
    double t = 1.0 + pitchGain * taming[0];
    if (t > worst)
      worst = t;
    t = 1.0 + pitchGain * t;
    if (t > worst)
      worst = t;
  } else {
    // For example, lag 90 covers zones 50/40 = 1 through 89/40 = 2.
    const int z1 = static_cast<int>(n * kZoneFactor);
    const int z2 = static_cast<int>((lag - 1) * kZoneFactor);
    for (int z = z1; z <= z2; ++z) {
      const double t = 1.0 + pitchGain * taming[z];
      if (t > worst)
        worst = t;
    }
  }
  // The zone errors shift toward index 3, and the new worst value takes zone 0.
  taming[3] = taming[2];
  taming[2] = taming[1];
  taming[1] = taming[0];
  taming[0] = worst;
}
