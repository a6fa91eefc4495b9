// Signal-processing tools of the codec: the input and output high-pass filters, the encoder's
// LP analysis (windowed autocorrelation, lag window, Levinson-Durbin, LP to LSP) and the LP
// tools both directions share (LSP interpolation, LSP to LP, bandwidth expansion, residual and
// synthesis filters).
//
// LP vectors have 11 coefficients with a[0] = 1; LSP vectors hold 10 cosines in decreasing order.
#pragma once

#include "g729a/G729A.h"

// Largest magnitude an excitation or synthesis value may take. Speech from 16-bit input stays
// far below it; it only keeps filters and excitation driven by hostile parameters finite.
inline constexpr double G729A_SIGNAL_LIMIT = 1.0e6;
inline double G729A_LimitSignal(double value)
{
  if (value > G729A_SIGNAL_LIMIT)
    return G729A_SIGNAL_LIMIT;
  if (value < -G729A_SIGNAL_LIMIT)
    return -G729A_SIGNAL_LIMIT;
  return value;
}

void G729A_InitPreProcess(G729AHighPassMemory& memory);
void G729A_PreProcess(G729AHighPassMemory& memory, double* signal, int count);
void G729A_InitPostProcess(G729AHighPassMemory& memory);
void G729A_PostProcess(G729AHighPassMemory& memory, double* signal, int count);

// r[0..m] of the 240-sample frame times the analysis window; windowed receives the product.
void G729A_Autocorrelation(const double* frame, int m, double* r, double* windowed);
void G729A_LagWindow(int m, double* r);
// Order-10 recursion; returns the final prediction error.
double G729A_Levinson(const double* r, double* a, double* rc);
void G729A_LpcToLsp(const double* a, double* lsp, const double* previousLsp);
double G729A_Chebyshev(double x, const double* f, int n);
void G729A_InterpolateLsp(const double* previousLsp, const double* lsp, double* a22);
void G729A_LspToLpc(const double* lsp, double* a);
void G729A_LspPolynomial(const double* lsp, double* f);
void G729A_WeightLpc(const double* a, double gamma, int m, double* ap);
// e = A(z) x over lg samples; reads the 10 samples before x[0].
void G729A_ResidualFilter(const double* a, const double* x, double* e, int lg);
// y = x through 1/A(z) from memory (oldest value first), lg <= 40; x and y may be the same.
// With update set, memory receives the last 10 outputs.
void G729A_SynthesisFilter(const double* a, const double* x, double* y, int lg, double* memory, bool update);
// Sum of x[i]*y[i] over i = 0, step, 2*step, ... < n, kept in four partial sums so consecutive
// products do not wait for each other.
inline double G729A_InnerProduct(const double* x, const double* y, int n, int step = 1)
{
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 3 * step < n; i += 4 * step) {
    s0 += x[i] * y[i];
    s1 += x[i + step] * y[i + step];
    s2 += x[i + 2 * step] * y[i + 2 * step];
    s3 += x[i + 3 * step] * y[i + 3 * step];
  }
  for (; i < n; i += step)
    s0 += x[i] * y[i];
  return (s0 + s1) + (s2 + s3);
}
void G729A_Zero(double* x, int n);
// n doubles in increasing order (nothing when n <= 0); overlapping ranges only with the
// destination before the source (histories moving toward their start).
void G729A_Copy(const double* source, double* destination, int n);
