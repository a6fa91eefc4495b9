// Pitch tools: the encoder's open-loop and closed-loop fractional lag search, lag coding, pitch
// gain and taming; the adaptive-codebook interpolation and lag decoding both directions share.
#pragma once

// Open-loop lag over length samples of weighted speech (143 past values before it).
int G729A_OpenLoopPitch(const double* weightedSpeech, int length);
// Closed-loop search over tmin..tmax; leaves the chosen adaptive-codebook vector in exc[0..39].
int G729A_ClosedLoopPitch(double* exc, const double* target, const double* h, int length, int tmin, int tmax,
                          int subframeStart, int& fraction);
// 0.1 + sum of x[i]*y[i].
double G729A_DotProduct(const double* x, const double* y, int n);
// Gain of the filtered adaptive vector y1 against the target, in [0, 1.2]; g[0] = 0.01 + y1.y1,
// g[1] = 0.01 - 2 x.y1.
double G729A_PitchGain(const double* target, const double* y1, double* g, int length);
int G729A_EncodeLag(int lag, int fraction, int& tmin, int& tmax, int pitMin, int pitMax, int subframeStart);
// lag holds the previous subframe's lag on entry.
void G729A_DecodeLag(int code, int pitMin, int pitMax, int subframeStart, int& lag, int& fraction);
// Adaptive-codebook vector at lag + fraction/3 into exc[0..length-1] from the past before it.
void G729A_InterpolatePitch(double* exc, int lag, int fraction, int length);
int G729A_TamingTest(const double* taming, int lag, int fraction);
void G729A_UpdateTamingError(double* taming, double pitchGain, int lag);
