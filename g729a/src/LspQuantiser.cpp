// LSP quantiser: two-stage split vector quantisation of the LSFs with switched MA prediction.
#include "LspQuantiser.h"

#include <cmath>
#include <numbers>
#include <string_view>

#include <ptlib/plog.h>

#include "LsfTables.h"

using namespace g729a;

namespace {
constexpr int M = kLsfOrder;
// kGap1 and kGap2 are the spacings enforced on codebook vectors, and kGap3 the spacing enforced on
// the final LSFs between kLsfLow and kLsfHigh.
constexpr double kGap1 = 0.0012;
constexpr double kGap2 = 0.0006;
constexpr double kGap3 = 0.0392;
constexpr double kLsfLow = 0.005;
constexpr double kLsfHigh = 3.135;
constexpr double kWeightLow = 0.04 * std::numbers::pi;
constexpr double kWeightHigh = 0.92 * std::numbers::pi;
constexpr double kWeightBoost = 1.2;

// First stage: nearest row of the first-stage codebook to the target.
int LsfFirstStage(const double* t)
{
  // Unweighted squared distance. The strict comparison keeps the lowest row on ties.
  double best = 1e38;
  int index = 0;
  for (int row = 0; row < kLsfFirstRows; ++row) {
    double dist = 0.0;
    for (int j = 0; j < M; ++j) {
      const double d = t[j] - kLsfFirstStage[row][j];
      dist += d * d;
    }
    if (dist < best) {
      best = dist;
      index = row;
    }
  }
  return index;
}

// Second stage over columns first..last, weighted.
int LsfSecondStage(const double* t, const double* weight, int c, int first, int last)
{
  // Weighted distance of the residual left after first-stage row c, over the given columns only;
  // ties keep the lowest row.
  double best = 1e38;
  int index = 0;
  for (int row = 0; row < kLsfSecondRows; ++row) {
    double dist = 0.0;
    for (int j = first; j <= last; ++j) {
      const double d = t[j] - kLsfFirstStage[c][j] - kLsfSecondStage[row][j];
      dist += d * d * weight[j];
    }
    if (dist < best) {
      best = dist;
      index = row;
    }
  }
  return index;
}

struct Candidate {
  int c, i1, i2;
  double distance;
};

Candidate SearchLsfCodebooks(const double* lsf, const double* weight, const G729ALsfMemory& memory, int m)
{
  const LsfPredictorGains& gains = LsfGains();
  double t[M];
  // The target is the LSF with predictor m's MA part removed and scaled by 1/(1 - sum), so it
  // lives in codebook units.
  G729A_LsfExtractPrediction(lsf, memory, m, t);
  Candidate cand;
  cand.c = LsfFirstStage(t);
  double b[M];
  cand.i1 = LsfSecondStage(t, weight, cand.c, 0, 4);
  for (int j = 0; j < 5; ++j)
    b[j] = kLsfFirstStage[cand.c][j] + kLsfSecondStage[cand.i1][j];
  // Expanding 1..4 and then 5..9 performs the same steps as one pass over 1..9, so b here matches
  // what G729A_LsfReconstruct builds.
  G729A_LsfExpand(b, 1, 4, kGap1);
  cand.i2 = LsfSecondStage(t, weight, cand.c, 5, 9);
  for (int j = 5; j < M; ++j)
    b[j] = kLsfFirstStage[cand.c][j] + kLsfSecondStage[cand.i2][j];
  G729A_LsfExpand(b, 5, 9, kGap1);
  G729A_LsfExpand(b, 1, 9, kGap2);
  double dist = 0.0;
  for (int j = 0; j < M; ++j) {
    // Scaling by 1 - sum turns the codebook-domain error back into LSF units, which lets the two
    // predictors' distances be compared.
    const double d = (b[j] - t[j]) * gains.sum[m][j];
    dist += d * d * weight[j];
  }
  cand.distance = dist;
  return cand;
}

void ComposePrediction(const double* b, const G729ALsfMemory& memory, int m, double* lsfq)
{
  const LsfPredictorGains& gains = LsfGains();
  for (int j = 0; j < M; ++j) {
    // Inverse of G729A_LsfExtractPrediction: b times 1 - sum, plus the weighted past rows.
    double v = b[j] * gains.sum[m][j];
    for (int k = 0; k < kLsfPredictorLags; ++k) {
      v += kLsfPredictor[m][k][j] * memory.rows[k][j];
    }
    lsfq[j] = v;
  }
}

// Without a writer of the caller's the warnings go to the process's log, at its most detailed
// level: they describe the far end's frames, not a fault of this program, and standard output
// belongs to the programs that print their events there.
void DefaultWarningWriter(const char* text)
{
  std::string_view line(text);
  // Trailing newline and spaces are trimmed because the log adds its own line end.
  while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
    line.remove_suffix(1);
  PLog::Write(PLogLevel::Trace, "G.729A: %.*s", static_cast<int>(line.size()), line.data());
}
}  // namespace

void G729A_LspWarning(G729ALspWarnings& warnings, bool high)
{
  // Separate counters for each direction. The first G729A_WARNING_FIRST warnings are written, then
  // every G729A_WARNING_EVERY-th. written counts only those actually passed to a writer.
  const unsigned long count = high ? ++warnings.highCount : ++warnings.lowCount;
  if (count <= G729A_WARNING_FIRST || count % G729A_WARNING_EVERY == 0) {
    const char* text = high ? "warning LSP High \n" : "warning LSP Low \n";
    (warnings.write ? warnings.write : DefaultWarningWriter)(text);
    ++warnings.written;
  }
}

void G729A_InitLspQuantiser(G729ALsfMemory& memory)
{
  for (auto& row : memory.rows) {
    for (int j = 0; j < M; ++j)
      row[j] = kLsfResetVector[j];
  }
}

void G729A_LsfWeights(const double* lsf, double* weight)
{
  for (int i = 0; i < M; ++i) {
    double d;
    if (i == 0) {
      d = lsf[1] - kWeightLow - 1.0;
    } else if (i == M - 1) {
      d = kWeightHigh - lsf[8] - 1.0;
    } else {
      // d is a neighbour gap less 1 rad. Gaps over 1 give weight 1; a gap of 0.5 gives d = -0.5
      // and weight 3.5. The ends use kWeightLow and kWeightHigh as outer neighbours.
      d = lsf[i + 1] - lsf[i - 1] - 1.0;
    }
    weight[i] = d > 0.0 ? 1.0 : 10.0 * d * d + 1.0;
  }
  weight[4] *= kWeightBoost;
  weight[5] *= kWeightBoost;
}

void G729A_LsfExpand(double* b, int first, int last, double gap)
{
  for (int j = first; j <= last; ++j) {
    // t is half the shortfall below gap. For example, 1.0 and 1.0005 with gap 0.0012 become
    // 0.99965 and 1.00085. Moving b[j] can create a shortfall with b[j+1], which the next step
    // handles.
    const double t = (b[j - 1] - b[j] + gap) * 0.5;
    if (t > 0.0) {
      b[j - 1] -= t;
      b[j] += t;
    }
  }
}

void G729A_LsfExtractPrediction(const double* lsf, const G729ALsfMemory& memory, int m, double* target)
{
  const LsfPredictorGains& gains = LsfGains();
  for (int j = 0; j < M; ++j) {
    double v = lsf[j];
    for (int k = 0; k < kLsfPredictorLags; ++k) {
      v -= memory.rows[k][j] * kLsfPredictor[m][k][j];
    }
    target[j] = v * gains.inverse[m][j];
  }
}

void G729A_LsfUpdateMemory(G729ALsfMemory& memory, const double* b)
{
  // Rows shift toward index 3, and the newest vector b goes to row 0.
  for (int k = kLsfPredictorLags - 1; k > 0; --k) {
    for (int j = 0; j < M; ++j)
      memory.rows[k][j] = memory.rows[k - 1][j];
  }
  for (int j = 0; j < M; ++j)
    memory.rows[0][j] = b[j];
}

void G729A_LsfStability(double* v, G729ALspWarnings& warnings)
{
  // A single pass of adjacent swaps, before the floor, the spacing and the ceiling are applied in
  // turn.
  for (int j = 0; j < M - 1; ++j) {
    if (v[j + 1] - v[j] < 0.0) {
      const double t = v[j + 1];
      v[j + 1] = v[j];
      v[j] = t;
    }
  }
  if (v[0] < kLsfLow) {
    v[0] = kLsfLow;
    G729A_LspWarning(warnings, false);
  }
  for (int j = 0; j < M - 1; ++j) {
    if (v[j + 1] - v[j] < kGap3) {
      v[j + 1] = v[j] + kGap3;
    }
  }
  if (v[M - 1] > kLsfHigh) {
    v[M - 1] = kLsfHigh;
    G729A_LspWarning(warnings, true);
  }
}

void G729A_LsfReconstruct(int c, int i1, int i2, int m, G729ALsfMemory& memory, double* lsfq,
                          G729ALspWarnings& warnings)
{
  double b[M];
  for (int j = 0; j < 5; ++j)
    b[j] = kLsfFirstStage[c][j] + kLsfSecondStage[i1][j];
  for (int j = 5; j < M; ++j)
    b[j] = kLsfFirstStage[c][j] + kLsfSecondStage[i2][j];
  G729A_LsfExpand(b, 1, 9, kGap1);
  G729A_LsfExpand(b, 1, 9, kGap2);
  // The prediction reads the memory before the update. The memory then stores b, not the
  // stabilised lsfq.
  ComposePrediction(b, memory, m, lsfq);
  G729A_LsfUpdateMemory(memory, b);
  G729A_LsfStability(lsfq, warnings);
}

void G729A_QuantiseLsp(G729AEncoderState& state, const double* lsp, double* lspq, int code[2])
{
  double lsf[M], weight[M];
  for (int i = 0; i < M; ++i)
    lsf[i] = std::acos(lsp[i]);
  G729A_LsfWeights(lsf, weight);
  // Both predictors are searched against the same memory. The strict comparison picks predictor 0
  // on equal distances.
  const Candidate cand[2] = {SearchLsfCodebooks(lsf, weight, state.lsfMemory, 0),
                             SearchLsfCodebooks(lsf, weight, state.lsfMemory, 1)};
  const int m = cand[1].distance < cand[0].distance ? 1 : 0;
  // code[0] holds m in bit 7 and c in bits 0-6; code[1] holds i1 in bits 5-9 and i2 in bits 0-4.
  // For example, m = 1 and c = 3 give 131.
  code[0] = m * 128 + cand[m].c;
  code[1] = cand[m].i1 * 32 + cand[m].i2;
  double lsfq[M];
  // Running the decoder's reconstruction keeps the encoder's predictor memory identical to the
  // decoder's.
  G729A_LsfReconstruct(cand[m].c, cand[m].i1, cand[m].i2, m, state.lsfMemory, lsfq, state.warnings);
  for (int i = 0; i < M; ++i)
    lspq[i] = std::cos(lsfq[i]);
}

void G729A_InitLsfDecoder(G729ADecoderState& state)
{
  G729A_InitLspQuantiser(state.lsfMemory);
  for (int j = 0; j < M; ++j)
    state.lastLsf[j] = kLsfResetVector[j];
  state.lastPredictor = 0;
}

void G729A_DecodeLsp(G729ADecoderState& state, const int code[2], double* lsp, int erase)
{
  double lsfq[M];
  if (erase == 0) {
    // The masks keep every field inside its table, whatever integers arrive.
    const int m = (code[0] >> 7) & 1;
    const int c = code[0] & 127;
    const int i1 = (code[1] >> 5) & 31;
    const int i2 = code[1] & 31;
    G729A_LsfReconstruct(c, i1, i2, m, state.lsfMemory, lsfq, state.warnings);
    for (int j = 0; j < M; ++j)
      state.lastLsf[j] = lsfq[j];
    state.lastPredictor = m;
  } else {
    double residual[M];
    // On erasure the last LSFs repeat. The memory receives the vector that would rebuild them
    // under the last predictor, so later predictions continue from them, while lastLsf and
    // lastPredictor stay unchanged.
    G729A_LsfExtractPrediction(state.lastLsf, state.lsfMemory, state.lastPredictor, residual);
    G729A_LsfUpdateMemory(state.lsfMemory, residual);
    for (int j = 0; j < M; ++j)
      lsfq[j] = state.lastLsf[j];
  }
  for (int j = 0; j < M; ++j)
    lsp[j] = std::cos(lsfq[j]);
}
