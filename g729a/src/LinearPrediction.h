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
double G729A_LimitSignal(double value);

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
void G729A_SynthesisFilter(const double* a, const double* x, double* y, int lg, double* memory,
                           bool update);
void G729A_Zero(double* x, int n);
void G729A_Copy(const double* source, double* destination, int n);
