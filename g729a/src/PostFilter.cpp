// The decoder's post-filter: pitch post-filter, tilt compensation and adaptive gain control.
#include <cfloat>
#include <cmath>

#include "Decoder.h"
#include "LinearPrediction.h"

namespace {
constexpr int M = G729A_LP_ORDER;
constexpr int MP1 = M + 1;
constexpr int L = G729A_SUBFRAME_SAMPLES;
constexpr int kFrame = G729A_FRAME_SAMPLES;
constexpr double kNumeratorWeight = 0.55;
constexpr double kDenominatorWeight = 0.7;
constexpr double kTiltFactor = 0.8;
constexpr int kImpulseLength = 22;
constexpr double kGainSmoothing = 0.9;
constexpr double kGainUpdate = 1.0 - kGainSmoothing;  // 0.09999999999999998
}  // namespace

// Zeroes only the formant filter memory and the residual history, including the PITCH_MAX past
// samples the pitch search reads; the tilt memory and the gain-control state are left as they are.
void G729A_InitPostFilter(G729ADecoderState& st)
{
  G729A_Zero(st.formantMemory, M);
  G729A_Zero(st.postResidual, G729A_PITCH_MAX + L);
}

// Picks t0 in tmin..tmax with the largest correlation of r with r delayed by t, keeping the
// smaller lag on ties, so r needs tmax valid samples before it. If the squared correlation is
// below half the product of the two energies, out is r unchanged. A correlation above the delayed
// energy gives the fixed 2/3 and 1/3 mix. Otherwise g = 0.5c/(e + 0.5c); for example c = e/2 gives
// g = 0.2 and g0 = 0.8.
void G729A_PitchPostFilter(const double* r, int tmin, int tmax, int length, double* out)
{
  double best = -1e38;
  int t0 = tmin;
  for (int t = tmin; t <= tmax; ++t) {
    const double c = G729A_InnerProduct(r, r - t, length);
    if (c > best) {
      best = c;
      t0 = t;
    }
  }
  // Both energies start at 0.5, so the product in the test and the denominator e + 0.5*best are
  // never zero.
  double e = 0.5, e0 = 0.5;
  for (int n = 0; n < length; ++n) {
    e += r[n - t0] * r[n - t0];
    e0 += r[n] * r[n];
  }
  // A negative best correlation becomes 0, which the test below always sends to the plain copy.
  if (best < 0.0)
    best = 0.0;
  if (best * best < 0.5 * e * e0) {
    G729A_Copy(r, out, length);
    return;
  }
  double g0, g;
  if (best > e) {
    g0 = 2.0 / 3.0;
    g = 1.0 / 3.0;
  } else {
    g = 0.5 * best / (e + 0.5 * best);
    g0 = 1.0 - g;
  }
  for (int n = 0; n < length; ++n)
    out[n] = g0 * r[n] + g * r[n - t0];
}

// Filters from the end backward, so each x[n - 1] is still unfiltered when it is used. The last
// unfiltered sample is saved before it is overwritten and becomes the next call's x[-1].
void G729A_TiltCompensation(double* x, double mu, int length, double& memory)
{
  const double last = x[length - 1];
  for (int n = length - 1; n >= 1; --n)
    x[n] -= mu * x[n - 1];
  x[0] -= mu * memory;
  memory = last;
}

// Scales pf toward the energy of syn. Each sample, the state decays by 0.9 and gains
// 0.1*sqrt(gin/gout), so it converges to sqrt(gin/gout). For example, a ratio of 4 starting from
// state 0 reaches 2(1 - 0.9^40) after 40 samples. On a reset, pf is left unscaled.
void G729A_GainControl(const double* syn, double* pf, int length, double& state)
{
  double gout = 0.0;
  for (int n = 0; n < length; ++n)
    gout += pf[n] * pf[n];
  double gin = 0.0;
  for (int n = 0; n < length; ++n)
    gin += syn[n] * syn[n];
  // A post-filtered subframe too faint for the energy ratio to be a number counts as silent.
  if (gout == 0.0 || !(gin / gout <= DBL_MAX)) {
    state = 0.0;
    return;
  }
  // Silent syn gives s = 0, so the state only decays by 0.9 per sample and fades the output.
  const double s = gin == 0.0 ? 0.0 : kGainUpdate * std::sqrt(gin / gout);
  for (int n = 0; n < length; ++n) {
    state = kGainSmoothing * state + s;
    pf[n] *= state;
  }
}

// syn must have M writable samples before it, and az holds one set of MP1 coefficients per
// subframe. pf collects the filtered frame apart from syn, so syn stays unfiltered while both
// subframes are processed.
void G729A_PostFilter(G729ADecoderState& st, double* syn, const double* az, const int lags[2])
{
  double pf[kFrame];
  double* res = st.postResidual + G729A_PITCH_MAX;
  for (int s = 0; s < 2; ++s) {
    const int start = s * L;
    const double* a = az + s * MP1;
    // Searches three lags on each side of the decoded lag. Near the top the window is moved down:
    // lag 142 gives 139..145, which becomes 137..143, so no read reaches beyond the PITCH_MAX
    // residual history.
    int tmin = lags[s] - 3;
    int tmax = tmin + 6;
    if (tmax > G729A_PITCH_MAX) {
      tmax = G729A_PITCH_MAX;
      tmin = G729A_PITCH_MAX - 6;
    }
    double ap3[MP1], ap4[MP1];
    G729A_WeightLpc(a, kNumeratorWeight, M, ap3);
    G729A_WeightLpc(a, kDenominatorWeight, M, ap4);

    // The residual through the 0.55-weighted filter lands right after the history that the pitch
    // filter reads as its past.
    G729A_ResidualFilter(ap3, syn + start, res, L);
    double r[L];
    G729A_PitchPostFilter(res, tmin, tmax, L, r);

    // Tilt of the formant filter's impulse response.
    double hv[kImpulseLength];
    // ap3 padded with zeros and run through 1/ap4 with zero memory, which is not updated, gives
    // the first 22 samples of the formant filter's impulse response. mu is 0.8 times its lag-one
    // normalised autocorrelation, or 0 when that autocorrelation is not positive.
    G729A_Copy(ap3, hv, MP1);
    G729A_Zero(hv + MP1, kImpulseLength - MP1);
    double zero[M] = {};
    G729A_SynthesisFilter(ap4, hv, hv, kImpulseLength, zero, false);
    double e0 = 0.0, e1 = 0.0;
    for (int n = 0; n < kImpulseLength; ++n)
      e0 += hv[n] * hv[n];
    for (int n = 0; n < kImpulseLength - 1; ++n)
      e1 += hv[n] * hv[n + 1];
    const double mu = e1 <= 0.0 ? 0.0 : kTiltFactor * e1 / e0;
    G729A_TiltCompensation(r, mu, L, st.tiltMemory);

    // Uses the unfiltered syn subframe as the gain reference; formantMemory carries the filter
    // state on to the next subframe.
    G729A_SynthesisFilter(ap4, r, pf + start, L, st.formantMemory, true);
    G729A_GainControl(syn + start, pf + start, L, st.gainControl);

    // Slides the residual history down by one subframe, so the next subframe's res again has
    // PITCH_MAX past samples.
    G729A_Copy(st.postResidual + L, st.postResidual, G729A_PITCH_MAX);
  }
  // Before syn is overwritten, its last M unfiltered samples go into the M places ahead of it, so
  // that history holds synthesis, not post-filtered output.
  G729A_Copy(syn + kFrame - M, syn - M, M);
  G729A_Copy(pf, syn, kFrame);
}
