// LSP quantiser: two-stage split vector quantisation of the LSFs with switched fourth-order MA
// prediction (18 bits: L0..L3), and the decoder's LSF reconstruction with lost-frame repetition.
#pragma once

#include "g729a/G729A.h"

// The two stability warnings of a direction, written subject to the rate limit.
void G729A_LspWarning(G729ALspWarnings& warnings, bool high);

// Encoder.
void G729A_InitLspQuantiser(G729ALsfMemory& memory);
// code[0] = L0L1 (8 bits), code[1] = L2L3 (10 bits); lspq receives the quantised LSPs.
void G729A_QuantiseLsp(G729AEncoderState& state, const double* lsp, double* lspq, int code[2]);

// Decoder: resets the memory and the last vector to the reset vector and the switch to 0.
void G729A_InitLsfDecoder(G729ADecoderState& state);
void G729A_DecodeLsp(G729ADecoderState& state, const int code[2], double* lsp, int erase);

// Shared steps (also used by the tests).
void G729A_LsfWeights(const double* lsf, double* weight);
void G729A_LsfExpand(double* b, int first, int last, double gap);  // j = first..last
void G729A_LsfReconstruct(int c, int i1, int i2, int m, G729ALsfMemory& memory, double* lsfq,
                          G729ALspWarnings& warnings);
void G729A_LsfExtractPrediction(const double* lsf, const G729ALsfMemory& memory, int m, double* target);
void G729A_LsfUpdateMemory(G729ALsfMemory& memory, const double* b);
void G729A_LsfStability(double* v, G729ALspWarnings& warnings);
