// Test helpers for audio: tones, WAV files, and measuring frequency and level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media_test {

// A sine tone at 8 kHz: frequency in Hz, peak amplitude, length in samples.
std::vector<int16_t> Tone(double frequency, double amplitude, size_t samples);

// 16-bit mono 8 kHz WAV files.
bool WriteWav(const std::string & path, const std::vector<int16_t> & samples);
// The samples of a 16-bit PCM WAV file (first channel); empty when it cannot be read.
std::vector<int16_t> ReadWav(const std::string & path);

// Root mean square of the samples.
double Rms(const std::vector<int16_t> & samples, size_t first = 0, size_t count = SIZE_MAX);
// The frequency (Hz) with the most energy between low and high, found by a scan of single-bin
// DFTs 1 Hz apart around the coarse peak.
double DominantFrequency(const std::vector<int16_t> & samples, double low, double high,
                         size_t first = 0, size_t count = SIZE_MAX);
// Share of the signal's energy (0..1) that lies at the frequency (the rest is noise and
// distortion).
double ToneEnergyShare(const std::vector<int16_t> & samples, double frequency,
                       size_t first = 0, size_t count = SIZE_MAX);
// The index of the first sample whose magnitude exceeds the threshold (SIZE_MAX when none).
size_t FirstLoudSample(const std::vector<int16_t> & samples, int threshold);

// Checks (with test expectations) that what a speaker heard is the tone that was played: its
// middle at the tone's frequency within 2 Hz and level within the tolerance, at least 99% of
// its energy at that frequency, and all of the tone there (as many loud samples, within one
// packet of 30 ms).
void ExpectToneHeard(const std::vector<int16_t> & heard, const std::vector<int16_t> & tone,
                     double frequency, double levelToleranceDb);

// A unique file name in the test temporary folder.
std::string TempPath(const std::string & name);

} // namespace media_test
