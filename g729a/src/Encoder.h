// The encoder's work for one frame after pre-processing.
#pragma once

#include "g729a/G729A.h"

// LP analysis and LSP quantisation, perceptual weighting, open-loop pitch, then per subframe the
// closed-loop pitch, fixed codebook and gains; writes the 11 parameters.
void G729A_AnalyseFrame(G729AEncoderState& state, int parameters[G729A_PARAMETERS]);

// The LSP vector the encoder and decoder start from: cos(k*pi/11), k = 1..10.
void G729A_StartLsp(double* lsp);

// The pitch-sharpening factor taken from a quantised pitch gain: within [0.2, 0.7945].
double G729A_SharpeningFactor(double pitchGain);
