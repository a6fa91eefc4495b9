// The encoder's work for one frame after pre-processing.
#include "Encoder.h"

#include <cmath>
#include <numbers>

#include "CodecTables.h"
#include "FixedCodebook.h"
#include "GainQuantiser.h"
#include "LinearPrediction.h"
#include "LspQuantiser.h"
#include "Pitch.h"
#include "g729a/G729ABitStream.h"

using namespace g729a;

namespace {
constexpr int M = G729A_LP_ORDER;
constexpr int MP1 = M + 1;
constexpr int L = G729A_SUBFRAME_SAMPLES;
constexpr int kFrame = G729A_FRAME_SAMPLES;
// The coded frame spans 120..199, so the new input at 160..239 reaches 40 samples beyond it.
constexpr int kCodedFrameStart = 120;  // the frame being coded within the speech history
constexpr int kNewSpeechStart = 160;   // the newest input within the speech history
constexpr double kGamma = 0.75;        // perceptual weighting
constexpr double kWeightTilt = 0.7;    // tilt of the weighted-speech filter
constexpr double kTamingClip = 0.95;
}  // namespace

// Gives evenly spaced values from cos(pi/11), about 0.959, down to cos(10pi/11), about -0.959.
void G729A_StartLsp(double* lsp)
{
  for (int k = 1; k <= M; ++k)
    lsp[k - 1] = std::cos(k * std::numbers::pi / 11.0);
}

// Clamps, for example 1.2 to 0.7945 and 0.1 to 0.2.
double G729A_SharpeningFactor(double pitchGain)
{
  if (pitchGain > 0.7945)
    return 0.7945;
  if (pitchGain < 0.2)
    return 0.2;
  return pitchGain;
}

G729AEncoderState::G729AEncoderState()
{
  G729A_InitEncoder(*this);
}

void G729A_InitEncoder(G729AEncoderState& st)
{
  G729A_InitPreProcess(st.preProcess);
  G729A_Zero(st.speech, G729A_SPEECH_HISTORY);
  G729A_Zero(st.windowed, G729A_SPEECH_HISTORY);
  G729A_Zero(st.excitation, G729A_EXCITATION_PAST + kFrame);
  G729A_Zero(st.weightedSpeech, G729A_PITCH_MAX + kFrame);
  G729A_Zero(st.weightingMemory, M);
  G729A_Zero(st.targetMemory, M);
  G729A_Zero(st.zeroMemory, M);
  st.sharpening = 0.2;
  // Every call starts from the vectors and gain energies of a fresh process, not from what the
  // previous call left.
  G729A_StartLsp(st.previousLsp);
  // The quantised and unquantised previous vectors start out equal.
  G729A_Copy(st.previousLsp, st.previousLspq, M);
  G729A_InitLspQuantiser(st.lsfMemory);
  for (double& t : st.taming)
    t = 1.0;
  for (double& g : st.gainMemory)
    g = kGainMemoryStart;
  st.warnings.lowCount = 0;
  st.warnings.highCount = 0;
  st.warnings.written = 0;
  st.trace = G729AFrameTrace{};
}

void G729A_AnalyseFrame(G729AEncoderState& st, int prm[G729A_PARAMETERS])
{
  // LP analysis and quantisation.
  double r[MP1], a[MP1], rc[M], lsp[M], lspq[M];
  G729A_Autocorrelation(st.speech, M, r, st.windowed);
  G729A_LagWindow(M, r);
  G729A_Levinson(r, a, rc);
  // st.previousLsp still holds the previous frame's vector here; it is overwritten only after this
  // call.
  G729A_LpcToLsp(a, lsp, st.previousLsp);
  int lspCode[2];
  G729A_QuantiseLsp(st, lsp, lspq, lspCode);
  prm[G729A_L0L1] = lspCode[0];
  prm[G729A_L2L3] = lspCode[1];

  double aq[2 * MP1], ap[2 * MP1];
  // Must run before st.previousLspq is overwritten, since the quantised vectors are interpolated
  // from the previous frame's.
  G729A_InterpolateLsp(st.previousLspq, lspq, aq);
  G729A_WeightLpc(aq, kGamma, M, ap);
  G729A_WeightLpc(aq + MP1, kGamma, M, ap + MP1);
  G729A_Copy(lsp, st.previousLsp, M);
  G729A_Copy(lspq, st.previousLspq, M);
  G729A_Copy(lspq, st.trace.lsp, M);

  // LP residual of the frame into the excitation, and the weighted speech.
  double* exc = st.excitation + G729A_EXCITATION_PAST;
  double* wsp = st.weightedSpeech + G729A_PITCH_MAX;
  // Each subframe's residual uses its own quantised filter and goes into the excitation after the
  // past part.
  G729A_ResidualFilter(aq, st.speech + kCodedFrameStart, exc, L);
  G729A_ResidualFilter(aq + MP1, st.speech + kCodedFrameStart + L, exc + L, L);
  for (int s = 0; s < 2; ++s) {
    const double* aps = ap + s * MP1;
    double a1[MP1];
    // a1[i] = ap[i] - 0.7*ap[i-1] for i = 1..M, with a1[0] = 1; filtering the residual through it
    // gives the weighted speech.
    a1[0] = 1.0;
    for (int i = 1; i <= M; ++i)
      a1[i] = aps[i] - kWeightTilt * aps[i - 1];
    G729A_SynthesisFilter(a1, exc + s * L, wsp + s * L, L, st.weightingMemory, true);
  }

  const int openLoop = G729A_OpenLoopPitch(wsp, kFrame);
  // The closed-loop range is always 7 lags. For example, openLoop 100 gives 97..103, and near
  // G729A_PITCH_MAX the range becomes G729A_PITCH_MAX-6..G729A_PITCH_MAX.
  int tmin = openLoop - 3;
  if (tmin < G729A_PITCH_MIN)
    tmin = G729A_PITCH_MIN;
  int tmax = tmin + 6;
  if (tmax > G729A_PITCH_MAX) {
    tmax = G729A_PITCH_MAX;
    tmin = G729A_PITCH_MAX - 6;
  }

  for (int s = 0; s < 2; ++s) {
    const int start = s * L;
    const double* aps = ap + s * MP1;
    double* e = exc + start;

    double h[L];
    // h starts as a unit impulse and is filtered in place, giving the weighted filter's impulse
    // response.
    h[0] = 1.0;
    G729A_Zero(h + 1, L - 1);
    G729A_SynthesisFilter(aps, h, h, L, st.zeroMemory, false);

    double x[L];
    // The target starts from st.targetMemory, which is set at the end of each subframe.
    G729A_SynthesisFilter(aps, e, x, L, st.targetMemory, false);

    int fraction = 0;
    const int lag = G729A_ClosedLoopPitch(e, x, h, L, tmin, tmax, start, fraction);
    const int lagCode = G729A_EncodeLag(lag, fraction, tmin, tmax, G729A_PITCH_MIN, G729A_PITCH_MAX, start);
    if (s == 0) {
      prm[G729A_P1] = lagCode;
      // Only the first lag carries parity; the decoder checks it with G729A_CheckPitchParity.
      prm[G729A_P0] = G729A_PitchParity(lagCode);
    } else {
      prm[G729A_P2] = lagCode;
    }

    double y1[L];
    G729A_SynthesisFilter(aps, e, y1, L, st.zeroMemory, false);
    double g[5];
    double gp = G729A_PitchGain(x, y1, g, L);
    // When the taming test returns 1, the pitch gain is capped at 0.95, and the same flag goes to
    // the gain quantiser.
    const int taming = G729A_TamingTest(st.taming, lag, fraction);
    if (taming == 1 && gp > kTamingClip)
      gp = kTamingClip;

    double x2[L];
    // The fixed codebook's target is the pitch target minus the gain-scaled pitch contribution.
    for (int n = 0; n < L; ++n)
      x2[n] = x[n] - gp * y1[n];

    double code[L], y2[L];
    int signs = 0;
    // Adds pitch sharpening to h and code in place when lag < L, using the previous subframe's
    // factor. st.correlations and st.targetCorrelation serve as the search's work arrays.
    const int positions =
        G729A_SearchFixedCodebook(x2, h, lag, st.sharpening, code, y2, signs, st.correlations, st.targetCorrelation);
    prm[s == 0 ? G729A_C1 : G729A_C2] = positions;
    prm[s == 0 ? G729A_S1 : G729A_S2] = signs;

    // g, partly filled by G729A_PitchGain, is completed with the correlations that involve y2.
    G729A_GainCorrelations(x, y1, y2, g);
    double gpq = 0.0, gcq = 0.0;
    prm[s == 0 ? G729A_GA1GB1 : G729A_GA2GB2] = G729A_QuantiseGains(st.gainMemory, code, g, L, gpq, gcq, taming);

    st.sharpening = G729A_SharpeningFactor(gpq);
    // e becomes the total excitation, which later subframes and frames use as past excitation.
    for (int n = 0; n < L; ++n)
      e[n] = G729A_LimitSignal(gpq * e[n] + gcq * code[n]);
    G729A_UpdateTamingError(st.taming, gpq, lag);
    for (int j = 0; j < M; ++j) {
      // Keeps the last M error samples, 30..39 since L - M = 30, as the memory for the next
      // subframe's target.
      st.targetMemory[j] = x[30 + j] - gpq * y1[30 + j] - gcq * y2[30 + j];
    }

    st.trace.lag[s] = lag;
    st.trace.fraction[s] = fraction;
    st.trace.pitchGain[s] = gpq;
    st.trace.codeGain[s] = gcq;
  }

  // Shifts every history by one frame so that the next call sees this frame as past.
  G729A_Copy(st.speech + kFrame, st.speech, G729A_SPEECH_HISTORY - kFrame);
  G729A_Copy(st.weightedSpeech + kFrame, st.weightedSpeech, G729A_PITCH_MAX);
  G729A_Copy(st.excitation + kFrame, st.excitation, G729A_EXCITATION_PAST);
}

// New samples go in at 160 and are pre-processed in place; the frame is then analysed and its 11
// parameters are packed into bits.
void G729A_EncodeFrame(G729AEncoderState& st, const std::int16_t speech[G729A_FRAME_SAMPLES],
                       std::uint8_t bits[G729A_FRAME_BYTES])
{
  double* fresh = st.speech + kNewSpeechStart;
  for (int n = 0; n < kFrame; ++n)
    fresh[n] = speech[n];
  G729A_PreProcess(st.preProcess, fresh, kFrame);
  int prm[G729A_PARAMETERS];
  G729A_AnalyseFrame(st, prm);
  G729A_PackParameters(prm, bits);
}
