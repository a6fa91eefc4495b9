// The codec's signal-processing tools: high-pass filters, LP analysis and the LP-LSP conversions.
#include "LinearPrediction.h"

#include <cmath>
#include <cstring>

#include "CodecTables.h"

using namespace g729a;

namespace {
constexpr int M = G729A_LP_ORDER;

// Second-order IIR section in direct form I, filtering in place. The feedback coefficients are
// added, so their sign is stored in the table. memory carries x and y across calls, so consecutive
// blocks filter as one signal.
void HighPass(const HighPassCoefficients& c, G729AHighPassMemory& mem, double* signal, int count)
{
  for (int n = 0; n < count; ++n) {
    const double x = signal[n];
    const double y = c.b0 * x + c.b1 * mem.x1 + c.b2 * mem.x2 + c.a1 * mem.y1 + c.a2 * mem.y2;
    signal[n] = y;
    mem.x2 = mem.x1;
    mem.x1 = x;
    mem.y2 = mem.y1;
    mem.y1 = y;
  }
}
}  // namespace

void G729A_InitPreProcess(G729AHighPassMemory& memory)
{
  memory = G729AHighPassMemory{};
}

void G729A_PreProcess(G729AHighPassMemory& memory, double* signal, int count)
{
  HighPass(kPreProcessFilter, memory, signal, count);
}

void G729A_InitPostProcess(G729AHighPassMemory& memory)
{
  memory = G729AHighPassMemory{};
}

void G729A_PostProcess(G729AHighPassMemory& memory, double* signal, int count)
{
  HighPass(kPostProcessFilter, memory, signal, count);
}

void G729A_Autocorrelation(const double* frame, int m, double* r, double* windowed)
{
  const double* w = AnalysisWindow();
  // windowed must hold all 240 samples, and r[k] is the lag-k sum of the windowed frame.
  for (int n = 0; n < G729A_SPEECH_HISTORY; ++n) {
    windowed[n] = frame[n] * w[n];
  }
  for (int k = 0; k <= m; ++k) {
    r[k] = G729A_InnerProduct(windowed, windowed + k, G729A_SPEECH_HISTORY - k);
  }
  // The floor keeps the Levinson recursion's first division away from zero on silent frames.
  if (r[0] < 1.0) {
    r[0] = 1.0;
  }
}

void G729A_LagWindow(int m, double* r)
{
  const double* lw = LagWindow();
  for (int k = 0; k <= m; ++k) {
    r[k] *= lw[k];
  }
}

// Builds a[1..10] in place from r[0..10]; rc[i-1] receives the reflection coefficient of step i.
double G729A_Levinson(const double* r, double* a, double* rc)
{
  rc[0] = -r[1] / r[0];
  a[0] = 1.0;
  a[1] = rc[0];
  double err = r[0] + r[1] * rc[0];
  for (int i = 2; i <= M; ++i) {
    double s = 0.0;
    for (int j = 0; j < i; ++j) {
      s += a[j] * r[i - j];
    }
    const double k = -s / err;
    rc[i - 1] = k;
    // Updates a[j] and a[i-j] as a pair. For even i the middle term has j == l: a[l] is first
    // changed, then overwritten with t, leaving a[j](1+k).
    for (int j = 1; j <= i / 2; ++j) {
      const int l = i - j;
      const double t = a[j] + k * a[l];
      a[l] += k * a[j];
      a[j] = t;
    }
    a[i] = k;
    err += k * s;
    // The error floor keeps the next step's division by err finite and positive.
    if (err <= 0.0) {
      err = 0.001;
    }
  }
  return err;
}

// Clenshaw recurrence that evaluates, at x = cos w, the Chebyshev-form polynomial with a leading 1
// and coefficients f[1..n]. f[0] is never read, and f[n] is halved.
double G729A_Chebyshev(double x, const double* f, int n)
{
  double b2 = 1.0;
  const double x2 = 2.0 * x;
  double b1 = x2 + f[1];
  for (int i = 2; i < n; ++i) {
    const double b0 = x2 * b1 - b2 + f[i];
    b2 = b1;
    b1 = b0;
  }
  return x * b1 - b2 + 0.5 * f[n];
}

void G729A_LpcToLsp(const double* a, double* lsp, const double* previousLsp)
{
  constexpr int NC = M / 2;
  double f1[NC + 1], f2[NC + 1];
  f1[0] = 1.0;
  f2[0] = 1.0;
  // f1 and f2 are the sum and difference polynomials of A(z), with their fixed roots at z = -1 and
  // z = 1 divided out by the running subtraction and addition.
  for (int i = 0; i < NC; ++i) {
    f1[i + 1] = a[i + 1] + a[M - i] - f1[i];
    f2[i + 1] = a[i + 1] - a[M - i] + f2[i];
  }

  // The grid runs through decreasing cosines. The roots of f1 and f2 interlace, so after each root
  // the search switches polynomial and carries on from that root.
  const double* grid = LspGrid();
  const double* f = f1;
  bool onFirst = true;
  int found = 0;
  int j = 0;
  double xlow = grid[0];
  double ylow = G729A_Chebyshev(xlow, f, NC);
  while (found < M && j < kLspGridIntervals) {
    ++j;
    double xhigh = xlow;
    double yhigh = ylow;
    xlow = grid[j];
    ylow = G729A_Chebyshev(xlow, f, NC);
    if (ylow * yhigh <= 0.0) {
      --j;  // the grid point that closed the interval is walked to again
      for (int halving = 0; halving < 2; ++halving) {
        const double xmid = 0.5 * (xlow + xhigh);
        const double ymid = G729A_Chebyshev(xmid, f, NC);
        if (ymid * ylow <= 0.0) {
          xhigh = xmid;
          yhigh = ymid;
        } else {
          xlow = xmid;
          ylow = ymid;
        }
      }
      // After two halvings, the root is the linear interpolation between the bracketing points.
      const double root = xlow - ylow * (xhigh - xlow) / (yhigh - ylow);
      lsp[found++] = root;
      onFirst = !onFirst;
      f = onFirst ? f1 : f2;
      xlow = root;
      ylow = G729A_Chebyshev(xlow, f, NC);
    }
  }
  // When fewer than 10 roots turn up, the whole result falls back to the previous LSPs.
  if (found < M) {
    G729A_Copy(previousLsp, lsp, M);
  }
}

// Computes the first half, f[0..5], of the product of (1 - 2 q z^-1 + z^-2) over five q. For two
// factors this gives f[1] = -2(q0+q1) and f[2] = 2 + 4 q0 q1.
void G729A_LspPolynomial(const double* q, double* f)
{
  f[0] = 1.0;
  f[1] = -2.0 * q[0];
  for (int i = 2; i <= 5; ++i) {
    const double b = -2.0 * q[i - 1];
    f[i] = b * f[i - 1] + 2.0 * f[i - 2];
    for (int j = i - 1; j >= 2; --j) {
      f[j] += b * f[j - 1] + f[j - 2];
    }
    f[1] += b;
  }
}

void G729A_LspToLpc(const double* lsp, double* a)
{
  double even[5], odd[5];
  for (int i = 0; i < 5; ++i) {
    even[i] = lsp[2 * i];
    odd[i] = lsp[2 * i + 1];
  }
  double f1[6], f2[6];
  G729A_LspPolynomial(even, f1);
  G729A_LspPolynomial(odd, f2);
  // Multiplies F1 by (1 + z^-1) and F2 by (1 - z^-1). The downward loop lets each step read an
  // unchanged f[i-1].
  for (int i = 5; i >= 1; --i) {
    f1[i] += f1[i - 1];
    f2[i] -= f2[i - 1];
  }
  a[0] = 1.0;
  // F1 is symmetric and F2 antisymmetric, so their half sum and half difference give a[i] and
  // a[11-i].
  for (int i = 1; i <= 5; ++i) {
    a[i] = 0.5 * (f1[i] + f2[i]);
    a[M + 1 - i] = 0.5 * (f1[i] - f2[i]);
  }
}

// a22 must hold 22 values: the first subframe's LP from the midpoint of the previous and current
// LSPs, then the second subframe's from the current ones.
void G729A_InterpolateLsp(const double* previousLsp, const double* lsp, double* a22)
{
  double mean[M];
  for (int i = 0; i < M; ++i) {
    mean[i] = 0.5 * (previousLsp[i] + lsp[i]);
  }
  G729A_LspToLpc(mean, a22);
  G729A_LspToLpc(lsp, a22 + M + 1);
}

// ap[i] = a[i] gamma^i; for example, gamma 0.75 scales a[2] by 0.5625.
void G729A_WeightLpc(const double* a, double gamma, int m, double* ap)
{
  ap[0] = a[0];
  double factor = gamma;
  for (int i = 1; i <= m; ++i) {
    ap[i] = a[i] * factor;
    factor *= gamma;
  }
}

void G729A_ResidualFilter(const double* a, const double* x, double* e, int lg)
{
  for (int n = 0; n < lg; ++n) {
    const double* p = x + n;
    e[n] = p[0] + ((a[1] * p[-1] + a[2] * p[-2]) + (a[3] * p[-3] + a[4] * p[-4]) + (a[5] * p[-5] + a[6] * p[-6]) +
                   (a[7] * p[-7] + a[8] * p[-8]) + (a[9] * p[-9] + a[10] * p[-10]));
  }
}

void G729A_SynthesisFilter(const double* a, const double* x, double* y, int lg, double* memory, bool update)
{
  // work holds the old memory followed by the new outputs, so p[-k] reaches into the memory for n
  // < k. This is why lg may not exceed 40.
  double work[M + G729A_SUBFRAME_SAMPLES];
  G729A_Copy(memory, work, M);
  double* yy = work + M;
  for (int n = 0; n < lg; ++n) {
    // The older nine terms do not wait for the newest output, so they are summed first.
    const double* p = yy + n;
    const double older = (a[2] * p[-2] + a[3] * p[-3]) + (a[4] * p[-4] + a[5] * p[-5]) + (a[6] * p[-6] + a[7] * p[-7]) +
                         (a[8] * p[-8] + a[9] * p[-9]) + a[10] * p[-10];
    // x[n] is read before y[n] is written, so in-place calls work. The clipped value is also what
    // feeds back.
    const double s = G729A_LimitSignal(x[n] - (older + a[1] * p[-1]));
    yy[n] = s;
    y[n] = s;
  }
  if (update) {
    // For lg < 10 the copy spans old memory and new outputs, which are still the last 10 values,
    // oldest first.
    G729A_Copy(yy + lg - M, memory, M);
  }
}

void G729A_Zero(double* x, int n)
{
  for (int i = 0; i < n; ++i)
    x[i] = 0.0;
}

void G729A_Copy(const double* source, double* destination, int n)
{
  // Callers only move histories toward their start, where a forward copy equals memmove.
  if (n > 0)
    std::memmove(destination, source, static_cast<std::size_t>(n) * sizeof(double));
}
