// The decoder's frame: parameter decoding, excitation, LP synthesis and lost-frame concealment,
// then the adaptive post-filter.
#pragma once

#include <cstdint>

#include "g729a/G729A.h"

inline constexpr int G729A_DECODER_PARAMETERS = G729A_PARAMETERS + 1;

void G729A_InitDecoderState(G729ADecoderState& state);
// parameters[0] is the lost-frame flag, 1..11 the coded parameters (the P0 place holding the
// parity check result); synthesis has 10 history values before it.
void G729A_SynthesiseFrame(G729ADecoderState& state, const int parameters[G729A_DECODER_PARAMETERS], double* synthesis,
                           double* lpc22, int lags[2]);
std::uint16_t G729A_Random(G729ADecoderState& state);

void G729A_InitPostFilter(G729ADecoderState& state);
// Replaces the 80 synthesised samples (with 10 history values before them) by post-filtered ones.
void G729A_PostFilter(G729ADecoderState& state, double* synthesis, const double* lpc22, const int lags[2]);
void G729A_PitchPostFilter(const double* residual, int tmin, int tmax, int length, double* output);
void G729A_TiltCompensation(double* signal, double mu, int length, double& memory);
void G729A_GainControl(const double* synthesis, double* postFiltered, int length, double& gainState);
