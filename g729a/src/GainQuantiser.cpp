// Gain quantisation: MA prediction of the fixed-codebook gain and the two-stage gain codebook.
#include "GainQuantiser.h"

#include <cmath>

#include "CodecTables.h"

using namespace g729a;

// Fills only g[2..4]; g[0] and g[1] come from G729A_PitchGain. Each sum starts at 0.01, so g[2]
// stays positive even when y2 is all zero. The five g values are the coefficients of the error
// quadratic that G729A_QuantiseGains evaluates for every candidate pair.
void G729A_GainCorrelations(const double* target, const double* y1, const double* y2, double* g)
{
  double yy = 0.01, xy = 0.01, y12 = 0.01;
  for (int i = 0; i < 40; ++i) {
    yy += y2[i] * y2[i];
    xy += target[i] * y2[i];
    y12 += y1[i] * y2[i];
  }
  g[2] = yy;
  g[3] = -2.0 * xy;
  g[4] = 2.0 * y12;
}

// Returns 10^(p/20), where p is kMeanEnergy minus the code vector's mean energy in dB plus the
// weighted four past factors in dB. For example, p = 20 gives 10. The 0.01 start keeps the
// logarithm finite for an all-zero code. length must be positive.
double G729A_PredictGain(const double* gainMemory, const double* code, int length)
{
  double energy = 0.01;
  for (int n = 0; n < length; ++n)
    energy += code[n] * code[n];
  double p = kMeanEnergy - 10.0 * std::log10(energy / length);
  for (int i = 0; i < 4; ++i)
    p += kGainPredictor[i] * gainMemory[i];
  return std::pow(10.0, 0.05 * p);
}

void G729A_UpdateGainMemory(double* gainMemory, double factor)
{
  gainMemory[3] = gainMemory[2];
  gainMemory[2] = gainMemory[1];
  gainMemory[1] = gainMemory[0];
  // Stores the newest factor in dB at index 0, after the older three have shifted one place toward
  // index 3.
  gainMemory[0] = 20.0 * std::log10(factor);
}

void G729A_UpdateGainMemoryErased(double* gainMemory)
{
  // Mean of the four stored dB values less 4 dB, floored at kGainMemoryStart. For example, four
  // values of -10 give -14 unless the floor is higher.
  double av = 0.25 * (gainMemory[0] + gainMemory[1] + gainMemory[2] + gainMemory[3]) - 4.0;
  if (av < kGainMemoryStart)
    av = kGainMemoryStart;
  gainMemory[3] = gainMemory[2];
  gainMemory[2] = gainMemory[1];
  gainMemory[1] = gainMemory[0];
  gainMemory[0] = av;
}

void G729A_GainPreselect(const double* bestGains, int& cand1, int& cand2, double g0)
{
  const double gp = bestGains[0], gc = bestGains[1];
  // x and y place the unquantised gains, relative to g0, in the two codebooks' search coordinates.
  // cand1 counts the first-stage thresholds below y (0..4) and cand2 the second-stage ones below x
  // (0..8). The search then reads rows cand1..cand1+3 and cand2..cand2+7.
  const double x = (gc - (kGainC00 * gp + kGainC11) * g0) * kGainPreselectScale;
  const double y = (kGainC10 * (kGainC00 * gp - kGainC01) * g0 - kGainC00 * gc) * kGainPreselectScale;
  cand1 = 0;
  while (cand1 < 4 && y > kGainThresholdFirst[cand1] * g0)
    ++cand1;
  cand2 = 0;
  while (cand2 < 8 && x > kGainThresholdSecond[cand2] * g0)
    ++cand2;
}

int G729A_QuantiseGains(double* gainMemory, const double* code, const double* g, int length, double& pitchGain,
                        double& codeGain, int taming)
{
  const double g0 = G729A_PredictGain(gainMemory, code, length);

  // Closed-form minimum of the quadratic: both partial derivatives set to zero and solved for gp
  // (best[0]) and gc (best[1]).
  const double t = -1.0 / (4.0 * g[0] * g[2] - g[4] * g[4]);
  double best[2];
  best[0] = (2.0 * g[2] * g[1] - g[3] * g[4]) * t;
  best[1] = (2.0 * g[0] * g[3] - g[1] * g[4]) * t;
  // With taming on, the pitch gain is held to 0.94 before pre-selection, and the search below
  // skips any pair whose quantised pitch gain is not below 0.9999.
  if (taming == 1 && best[0] > 0.94)
    best[0] = 0.94;

  int cand1, cand2;
  G729A_GainPreselect(best, cand1, cand2, g0);

  double bestDistance = 1e38;
  // If taming skips every pair, the start rows cand1 and cand2 are the result.
  int a = cand1, b = cand2;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 8; ++j) {
      const GainRow& r1 = kGainFirstStage[cand1 + i];
      const GainRow& r2 = kGainSecondStage[cand2 + j];
      const double gp = r1.pitch + r2.pitch;
      if (taming == 1 && !(gp < 0.9999))
        continue;
      const double gc = g0 * (r1.code + r2.code);
      const double distance = gp * gp * g[0] + gp * g[1] + gc * gc * g[2] + gc * g[3] + gp * gc * g[4];
      if (distance < bestDistance) {
        bestDistance = distance;
        a = cand1 + i;
        b = cand2 + j;
      }
    }
  }
  pitchGain = kGainFirstStage[a].pitch + kGainSecondStage[b].pitch;
  const double factor = kGainFirstStage[a].code + kGainSecondStage[b].code;
  codeGain = factor * g0;
  G729A_UpdateGainMemory(gainMemory, factor);
  // Upper 3 bits carry the mapped first-stage row and lower 4 bits the mapped second-stage row.
  // For example, maps of 5 and 9 give 89.
  return kGainMapFirst[a] * 16 + kGainMapSecond[b];
}

void G729A_DecodeGains(double* gainMemory, int index, const double* code, int length, int lost, double& pitchGain,
                       double& codeGain)
{
  if (lost != 0) {
    // On a lost frame, the previous gains held by the caller are attenuated: 1.2 becomes 1.08 and
    // is then capped to 0.9. The code gain is scaled by 0.98.
    pitchGain *= 0.9;
    if (pitchGain > 0.9)
      pitchGain = 0.9;
    codeGain *= 0.98;
    G729A_UpdateGainMemoryErased(gainMemory);
    return;
  }
  // Bits 4-6 and 0-3 are unmapped back to table rows. The prediction uses the same code vector and
  // memory as the encoder, so the decoded gains match the encoder's.
  const int a = kGainUnmapFirst[(index >> 4) & 7];
  const int b = kGainUnmapSecond[index & 15];
  pitchGain = kGainFirstStage[a].pitch + kGainSecondStage[b].pitch;
  const double g0 = G729A_PredictGain(gainMemory, code, length);
  const double factor = kGainFirstStage[a].code + kGainSecondStage[b].code;
  codeGain = factor * g0;
  G729A_UpdateGainMemory(gainMemory, factor);
}
