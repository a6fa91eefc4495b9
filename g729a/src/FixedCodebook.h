// Algebraic fixed codebook: 4 unit pulses in a 40-sample subframe (13 position bits, 4 sign
// bits). Pulse i0 lies on track 0 (0, 5, ..., 35), i1 on track 1, i2 on track 2 and i3 on
// track 3 or 4.
#pragma once

inline constexpr int G729A_CORRELATION_SIZE = 616;

// Impulse-response correlations rr(p, q) of the pulse pairs the search needs: five diagonal
// blocks of 8 (one per track), then nine 8x8 blocks for the track pairs (0,1), (0,2), (0,3),
// (0,4), (1,2), (1,3), (1,4), (2,3), (2,4); row = place in the first track. -1 for a pair on
// one track or on tracks 3 and 4, which the search never rates.
int G729A_CorrelationIndex(int p, int q);

// Encoder search. h is sharpened in place when lag < 40; code and y2 (the filtered code) get
// 40 values; returns the positions parameter and sets signs. matrix and d are work storage
// (616 and 40 values).
int G729A_SearchFixedCodebook(const double* x2, double* h, int lag, double sharpening, double* code, double* y2,
                              int& signs, double* matrix, double* d);
void G729A_ImpulseCorrelations(const double* h, double* matrix);
// d[i] = sum of target[j]*h[j-i] over j = i..39.
void G729A_CorrelateTarget(const double* h, const double* target, double* d);
int G729A_SearchPulses(double* d, double* matrix, const double* h, double* code, double* y2, int& signs);

// Decoder: the unsharpened code vector of a positions and signs parameter.
void G729A_DecodeFixedCodebook(int signs, int positions, double* code);
