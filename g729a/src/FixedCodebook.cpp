// Algebraic fixed codebook: the search and coding of 4 unit pulses in a 40-sample subframe.
#include "FixedCodebook.h"

#include "LinearPrediction.h"
#include "g729a/G729A.h"

namespace {
constexpr int L = G729A_SUBFRAME_SAMPLES;
constexpr int kTracks = 5;
constexpr int kPerTrack = 8;

// Block number of each ordered track pair (first < second); -1 where no pair is searched.
constexpr int kPairBlock[kTracks][kTracks] = {
    {-1, 0, 1, 2, 3}, {-1, -1, 4, 5, 6}, {-1, -1, -1, 7, 8}, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}};

struct Best {
  double sq = -1.0;
  double alp = 1.0;
};

// Criterion ps^2/alp compared without division; earlier candidates win ties.
bool Better(double sq, double alp, const Best& best)
{
  return sq * best.alp - alp * best.sq > 0.0;
}

// The two places of a track with the largest d (the largest first).
void TwoLargest(const double* d, int track, int& first, int& second)
{
  first = track;
  double best = -1.0;
  for (int p = track; p < L; p += kTracks) {
    if (d[p] > best) {
      best = d[p];
      first = p;
    }
  }
  best = -1.0;
  second = first == track ? track + kTracks : track;
  for (int p = track; p < L; p += kTracks) {
    if (p != first && d[p] > best) {
      best = d[p];
      second = p;
    }
  }
}
}  // namespace

namespace {
constexpr int ComputeCorrelationIndex(int p, int q)
{
  int tp = p % kTracks, tq = q % kTracks;
  if (p == q)
    return tp * kPerTrack + p / kTracks;
  if (tp > tq) {
    const int t = p;
    p = q;
    q = t;
    const int tt = tp;
    tp = tq;
    tq = tt;
  }
  if (kPairBlock[tp][tq] < 0)
    return -1;
  return kTracks * kPerTrack + kPairBlock[tp][tq] * kPerTrack * kPerTrack + (p / kTracks) * kPerTrack + q / kTracks;
}

struct IndexTable {
  short index[L][L];
  constexpr IndexTable() : index{}
  {
    for (int p = 0; p < L; ++p)
      for (int q = 0; q < L; ++q)
        index[p][q] = static_cast<short>(ComputeCorrelationIndex(p, q));
  }
};
constexpr IndexTable kIndex;
}  // namespace

int G729A_CorrelationIndex(int p, int q)
{
  return kIndex.index[p][q];
}

namespace {
double Rr(const double* matrix, int p, int q)
{
  return matrix[kIndex.index[p][q]];
}

struct StageResult {
  Best best;
  int candidate, partner, outer, inner;
};

// One depth-first stage: the best pair of one of the two strongest places of candidateTrack with
// any place of partnerTrack, then the best completion by one place of outerTrack and one of
// innerTrack (inner loop), all in increasing order with earlier sets winning ties.
StageResult SearchStage(const double* d, const double* matrix, int candidateTrack, int partnerTrack, int outerTrack,
                        int innerTrack)
{
  int cand[2];
  TwoLargest(d, candidateTrack, cand[0], cand[1]);
  StageResult r{};
  Best pair;
  double psPair = 0.0, alpPair = 0.0;
  r.candidate = cand[0];
  r.partner = partnerTrack;
  for (const int c : cand) {
    for (int p = partnerTrack; p < L; p += kTracks) {
      const double ps = d[c] + d[p];
      const double alp = 0.5 * Rr(matrix, c, c) + 0.5 * Rr(matrix, p, p) + Rr(matrix, c, p);
      if (Better(ps * ps, alp, pair)) {
        pair = {ps * ps, alp};
        psPair = ps;
        alpPair = alp;
        r.candidate = c;
        r.partner = p;
      }
    }
  }
  r.outer = outerTrack;
  r.inner = innerTrack;
  for (int u = outerTrack; u < L; u += kTracks) {
    const double alpU = alpPair + 0.5 * Rr(matrix, u, u) + Rr(matrix, u, r.candidate) + Rr(matrix, u, r.partner);
    for (int v = innerTrack; v < L; v += kTracks) {
      const double ps = psPair + d[u] + d[v];
      const double alp =
          alpU + 0.5 * Rr(matrix, v, v) + Rr(matrix, u, v) + Rr(matrix, v, r.candidate) + Rr(matrix, v, r.partner);
      if (Better(ps * ps, alp, r.best)) {
        r.best = {ps * ps, alp};
        r.outer = u;
        r.inner = v;
      }
    }
  }
  return r;
}
}  // namespace

void G729A_ImpulseCorrelations(const double* h, double* matrix)
{
  // sums[k][end] = sum of h[n]*h[n+k] over n = 0..end, accumulated along each diagonal.
  // Running sums along all diagonals at once: sums[k][n] = sums[k][n - 1] + h[n]*h[n+k].
  double sums[L][L];
  for (int k = 0; k < L; ++k)
    sums[k][0] = h[0] * h[k];
  for (int n = 1; n < L; ++n) {
    for (int k = 0; n + k < L; ++k)
      sums[k][n] = sums[k][n - 1] + h[n] * h[n + k];
  }
  for (int p = 0; p < L; ++p) {
    matrix[kIndex.index[p][p]] = sums[0][L - 1 - p];
  }
  for (int tp = 0; tp < kTracks; ++tp) {
    for (int tq = tp + 1; tq < kTracks; ++tq) {
      if (kPairBlock[tp][tq] < 0)
        continue;
      for (int p = tp; p < L; p += kTracks) {
        for (int q = tq; q < L; q += kTracks) {
          const int k = p > q ? p - q : q - p;
          const int last = p > q ? p : q;
          matrix[kIndex.index[p][q]] = sums[k][L - 1 - last];
        }
      }
    }
  }
}

void G729A_CorrelateTarget(const double* h, const double* target, double* d)
{
  for (int i = 0; i < L; ++i) {
    d[i] = G729A_InnerProduct(target + i, h, L - i);
  }
}

int G729A_SearchPulses(double* d, double* matrix, const double* h, double* code, double* y2, int& signs)
{
  double sign[L];
  for (int n = 0; n < L; ++n) {
    if (d[n] >= 0.0) {
      sign[n] = 1.0;
    } else {
      sign[n] = -1.0;
      d[n] = -d[n];
    }
  }
  for (int tp = 0; tp < kTracks; ++tp) {
    for (int tq = tp + 1; tq < kTracks; ++tq) {
      if (kPairBlock[tp][tq] < 0)
        continue;
      for (int p = tp; p < L; p += kTracks) {
        for (int q = tq; q < L; q += kTracks) {
          matrix[kIndex.index[p][q]] *= sign[p] * sign[q];
        }
      }
    }
  }
  Best global;
  int pulse[4] = {0, 1, 2, 3};
  const auto take = [&](const StageResult& r, int i0, int i1, int i2, int i3) {
    if (Better(r.best.sq, r.best.alp, global)) {
      global = r.best;
      pulse[0] = i0;
      pulse[1] = i1;
      pulse[2] = i2;
      pulse[3] = i3;
    }
  };
  for (int t = 3; t <= 4; ++t) {
    // Stage A: (i2, i3) from the two strongest places of track 2 and all of track t; i0, i1.
    const StageResult a = SearchStage(d, matrix, 2, t, 0, 1);
    take(a, a.outer, a.inner, a.candidate, a.partner);
    // Stage B: (i3, i0) from the two strongest places of track t and all of track 0; i1, i2.
    const StageResult b = SearchStage(d, matrix, t, 0, 1, 2);
    take(b, b.partner, b.outer, b.inner, b.candidate);
  }

  G729A_Zero(code, L);
  G729A_Zero(y2, L);
  signs = 0;
  for (int k = 0; k < 4; ++k) {
    const int p = pulse[k];
    const double s = sign[p];
    code[p] = s;
    if (s > 0.0)
      signs += 1 << k;
    for (int n = p; n < L; ++n)
      y2[n] += s * h[n - p];
  }
  const int j = pulse[3] % kTracks - 3;
  return pulse[0] / kTracks + 8 * (pulse[1] / kTracks) + 64 * (pulse[2] / kTracks) +
         512 * (2 * (pulse[3] / kTracks) + j);
}

int G729A_SearchFixedCodebook(const double* x2, double* h, int lag, double sharpening, double* code, double* y2,
                              int& signs, double* matrix, double* d)
{
  if (lag < L) {
    for (int n = lag; n < L; ++n)
      h[n] += sharpening * h[n - lag];
  }
  G729A_ImpulseCorrelations(h, matrix);
  G729A_CorrelateTarget(h, x2, d);
  const int positions = G729A_SearchPulses(d, matrix, h, code, y2, signs);
  if (lag < L) {
    for (int n = lag; n < L; ++n)
      code[n] += sharpening * code[n - lag];
  }
  return positions;
}

void G729A_DecodeFixedCodebook(int signs, int positions, double* code)
{
  const int place[4] = {5 * (positions & 7), 5 * ((positions >> 3) & 7) + 1, 5 * ((positions >> 6) & 7) + 2,
                        5 * ((positions >> 10) & 7) + 3 + ((positions >> 9) & 1)};
  G729A_Zero(code, L);
  for (int k = 0; k < 4; ++k) {
    code[place[k]] = ((signs >> k) & 1) ? 1.0 : -1.0;
  }
}
