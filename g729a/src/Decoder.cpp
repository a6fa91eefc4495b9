// The decoder's frame: parameter decoding, excitation, LP synthesis and lost-frame concealment.
#include "Decoder.h"

#include "CodecTables.h"
#include "Encoder.h"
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
// The noise generator's seed, restored by each G729A_InitDecoder.
constexpr std::uint16_t kSeedStart = 21845;
// The lag used for concealment before any frame has been decoded.
constexpr int kLagStart = 60;

// Places in the decoder's parameter array.
enum {
  // Places are one past those of G729AParameter because place 0 holds the lost flag. For example,
  // G729A_P0 = 3 maps to kParity = 4.
  kLost = 0,
  kLsp1 = 1,
  kLsp2 = 2,
  kLag1 = 3,
  kParity = 4,
  kPositions1 = 5,
  kSigns1 = 6,
  kGains1 = 7,
  kLag2 = 8,
  kPositions2 = 9,
  kSigns2 = 10,
  kGains2 = 11,
};

// Uses the last stored integer lag with fraction 0, then raises the stored lag by one, capped at
// G729A_PITCH_MAX. Two concealed subframes after lag 60 therefore use 60 and 61.
void ConcealLag(G729ADecoderState& st, int& lag, int& fraction)
{
  lag = st.lastLag;
  fraction = 0;
  if (++st.lastLag > G729A_PITCH_MAX)
    st.lastLag = G729A_PITCH_MAX;
}
}  // namespace

G729ADecoderState::G729ADecoderState()
{
  G729A_InitDecoder(*this);
}

// A 16-bit linear congruential generator; the cast wraps the product modulo 65536.
std::uint16_t G729A_Random(G729ADecoderState& st)
{
  st.seed = static_cast<std::uint16_t>(st.seed * 31821u + 13849u);
  return st.seed;
}

// Resets the excitation and synthesis path only. G729A_InitDecoder calls it and then also resets
// the post-filter, post-processing, gains and seed.
void G729A_InitDecoderState(G729ADecoderState& st)
{
  G729A_Zero(st.excitation, G729A_EXCITATION_PAST + kFrame);
  G729A_Zero(st.synthesisMemory, M);
  st.sharpening = 0.2;
  st.lastLag = kLagStart;
  st.lastPitchGain = 0.0;
  st.lastCodeGain = 0.0;
  G729A_InitLsfDecoder(st);
}

void G729A_InitDecoder(G729ADecoderState& st)
{
  G729A_Zero(st.synthesis, M);
  st.badLsf = 0;
  G729A_InitDecoderState(st);
  G729A_InitPostFilter(st);
  G729A_InitPostProcess(st.postProcess);
  // Every call starts from the values of a fresh process, not from what the previous call left.
  G729A_StartLsp(st.previousLsp);
  for (double& g : st.gainMemory)
    g = kGainMemoryStart;
  st.seed = kSeedStart;
  st.gainControl = 1.0;
  st.tiltMemory = 0.0;
  st.warnings.lowCount = 0;
  st.warnings.highCount = 0;
  st.warnings.written = 0;
  st.trace = G729AFrameTrace{};
}

// az receives two sets of M+1 coefficients, one per subframe, which G729A_PostFilter reuses.
void G729A_SynthesiseFrame(G729ADecoderState& st, const int parm[G729A_DECODER_PARAMETERS], double* syn, double* az,
                           int lags[2])
{
  const int lost = parm[kLost];
  const int lspCode[2] = {parm[kLsp1], parm[kLsp2]};
  double lsp[M];
  // The last argument is nonzero when the frame is lost or st.badLsf is set.
  G729A_DecodeLsp(st, lspCode, lsp, lost + st.badLsf);
  G729A_InterpolateLsp(st.previousLsp, lsp, az);
  // previousLsp is overwritten only after the interpolation, which needs the previous frame's
  // vector.
  G729A_Copy(lsp, st.previousLsp, M);
  G729A_Copy(lsp, st.trace.lsp, M);

  double* exc = st.excitation + G729A_EXCITATION_PAST;
  int lag = st.lastLag;
  int fraction = 0;
  for (int s = 0; s < 2; ++s) {
    const int start = s * L;
    double* e = exc + start;
    if (s == 0) {
      // kParity holds 0 when the parity matches, so the first lag is decoded only from a received
      // frame whose parity check passed. Otherwise it is concealed.
      if (lost + parm[kParity] == 0) {
        G729A_DecodeLag(parm[kLag1], G729A_PITCH_MIN, G729A_PITCH_MAX, 0, lag, fraction);
        st.lastLag = lag;
      } else {
        ConcealLag(st, lag, fraction);
      }
    } else {
      if (lost == 0) {
        // The second lag ignores the parity. It passes the subframe start L, and lag still holds
        // the first subframe's result.
        G729A_DecodeLag(parm[kLag2], G729A_PITCH_MIN, G729A_PITCH_MAX, L, lag, fraction);
        st.lastLag = lag;
      } else {
        ConcealLag(st, lag, fraction);
      }
    }
    lags[s] = lag;

    G729A_InterpolatePitch(e, lag, fraction, L);

    int positions = parm[s == 0 ? kPositions1 : kPositions2];
    int signs = parm[s == 0 ? kSigns1 : kSigns2];
    // A lost frame gets random 13-bit positions and 4-bit signs, the widths of C and S.
    if (lost != 0) {
      positions = G729A_Random(st) & 8191;
      signs = G729A_Random(st) & 15;
    }
    double code[L];
    G729A_DecodeFixedCodebook(signs, positions, code);
    // Uses the sharpening factor from the previous subframe's gain, because st.sharpening is
    // updated only afterwards.
    if (lag < L) {
      for (int n = lag; n < L; ++n)
        code[n] += st.sharpening * code[n - lag];
    }

    // Writes the decoded gains into st.lastPitchGain and st.lastCodeGain through references.
    G729A_DecodeGains(st.gainMemory, parm[s == 0 ? kGains1 : kGains2], code, L, lost, st.lastPitchGain,
                      st.lastCodeGain);
    const double gp = st.lastPitchGain;
    const double gc = st.lastCodeGain;
    st.sharpening = G729A_SharpeningFactor(gp);
    for (int n = 0; n < L; ++n)
      e[n] = G729A_LimitSignal(gp * e[n] + gc * code[n]);
    // The synthesis memory carries over from subframe to subframe and from frame to frame.
    G729A_SynthesisFilter(az + s * MP1, e, syn + start, L, st.synthesisMemory, true);

    st.trace.lag[s] = lag;
    st.trace.fraction[s] = fraction;
    st.trace.pitchGain[s] = gp;
    st.trace.codeGain[s] = gc;
  }
  // Moves the newest excitation to the front so that the next frame's pitch interpolation has its
  // past.
  G729A_Copy(st.excitation + kFrame, st.excitation, G729A_EXCITATION_PAST);
}

void G729A_DecodeFrame(G729ADecoderState& st, const std::uint8_t bits[G729A_FRAME_BYTES],
                       std::int16_t speech[G729A_FRAME_SAMPLES], int badFrame)
{
  int prm[G729A_PARAMETERS];
  G729A_UnpackParameters(bits, prm);
  int parm[G729A_DECODER_PARAMETERS];
  parm[kLost] = badFrame;
  for (int i = 0; i < G729A_PARAMETERS; ++i)
    parm[i + 1] = prm[i];
  // Replaces the received P0 with the check result: 0 on a match, 1 on a mismatch.
  parm[kParity] = G729A_CheckPitchParity(parm[kLag1], parm[kParity]);

  double az[2 * MP1];
  int lags[2];
  // syn starts M values into st.synthesis, so the M values before it serve as the history that
  // G729A_SynthesiseFrame expects.
  double* syn = st.synthesis + M;
  G729A_SynthesiseFrame(st, parm, syn, az, lags);
  G729A_PostFilter(st, syn, az, lags);
  G729A_PostProcess(st.postProcess, syn, kFrame);
  // Converts to samples only after both the post-filter and the post-processing have run in place
  // on syn.
  for (int n = 0; n < kFrame; ++n)
    speech[n] = G729A_ToSample(syn[n]);
}
