// Measures for comparing a codec's output with its input: WAV loading, test signals, delay,
// correlation, segmental SNR, log-spectral distance and tone analysis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace g729a_test {

using Samples = std::vector<std::int16_t>;

// 16-bit PCM of a WAV file (its first channel); empty when the file is missing or not such a WAV.
Samples ReadWav16Mono(const std::string& path, int* sampleRate = nullptr);

Samples Tone(double frequency, double amplitude, int count, int sampleRate = 8000);

// Encodes and decodes whole frames (the tail that does not fill a frame is dropped).
Samples EncodeDecode(const Samples& input);

// Lag d in [0, maxLag] at which output[n + d] best matches input[n] (normalised correlation).
int BestDelay(const Samples& input, const Samples& output, int maxLag);
// Correlation coefficient of input[n] and output[n + delay].
double Correlation(const Samples& input, const Samples& output, int delay);
// Mean over 10 ms frames whose input is above the activity level (RMS in 16-bit units) of each
// frame's SNR in dB, each limited to [-10, 35] dB.
double SegmentalSnr(const Samples& input, const Samples& output, int delay, double activityRms = 300.0);
// Mean over active 32 ms frames (Hann window, 256-point spectra) of the RMS difference in dB of
// the two signals' energies in 125 Hz bands from 125 to 3600 Hz.
double LogSpectralDistance(const Samples& input, const Samples& output, int delay, double activityRms = 300.0);
// Frequency of the strongest spectral peak (parabolic interpolation) and RMS of a stretch.
double PeakFrequency(const Samples& signal, int begin, int count, int sampleRate = 8000);
double Rms(const Samples& signal, int begin, int count);

}  // namespace g729a_test
