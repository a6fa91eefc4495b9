// Gain quantisation: MA prediction of the fixed-codebook gain from the energies of the last four
// subframes, the two-stage conjugate-structure codebook (7 bits) with pre-selection in the
// encoder, and gain decoding with lost-frame attenuation in the decoder.
#pragma once

// g[0], g[1] come from G729A_PitchGain; this fills g[2] = 0.01 + y2.y2,
// g[3] = -2 (0.01 + x.y2), g[4] = 2 (0.01 + y1.y2).
void G729A_GainCorrelations(const double* target, const double* y1, const double* y2, double* g);
// Returns the 7-bit gain parameter and the quantised gains.
int G729A_QuantiseGains(double* gainMemory, const double* code, const double* g, int length, double& pitchGain,
                        double& codeGain, int taming);
// First-stage and second-stage start rows around the unquantised gains (gp*, gc*).
void G729A_GainPreselect(const double* bestGains, int& cand1, int& cand2, double predictedGain);
// 10^(0.05 p) with p the predicted energy in dB; always positive.
double G729A_PredictGain(const double* gainMemory, const double* code, int length);
void G729A_UpdateGainMemory(double* gainMemory, double factor);
void G729A_UpdateGainMemoryErased(double* gainMemory);
void G729A_DecodeGains(double* gainMemory, int index, const double* code, int length, int lost, double& pitchGain,
                       double& codeGain);
