// Test helpers for audio: tones, WAV files, and measuring frequency and level.
#pragma once

#include "test_audio.h"

#include <cstdint>
#include <string>
#include <vector>

namespace media_test {

// Tones, WAV files and levels, shared with the other modules' tests.
using test_audio::ReadWav;
using test_audio::Rms;
using test_audio::Tone;
using test_audio::WriteWav;

// The frequency (Hz) with the most energy between low and high, found by a scan of single-bin
// DFTs 1 Hz apart around the coarse peak.
double DominantFrequency(const std::vector<int16_t>& samples, double low, double high, size_t first = 0,
                         size_t count = SIZE_MAX);
// Share of the signal's energy (0..1) that lies at the frequency (the rest is noise and
// distortion).
double ToneEnergyShare(const std::vector<int16_t>& samples, double frequency, size_t first = 0,
                       size_t count = SIZE_MAX);
// The index of the first sample whose magnitude exceeds the threshold (SIZE_MAX when none).
size_t FirstLoudSample(const std::vector<int16_t>& samples, int threshold);

// Checks (with test expectations) that what a speaker heard is the tone that was played: its
// middle at the tone's frequency within 2 Hz and level within the tolerance, at least 99% of
// its energy at that frequency, and all of the tone there (as many loud samples, within one
// packet of 30 ms).
void ExpectToneHeard(const std::vector<int16_t>& heard, const std::vector<int16_t>& tone, double frequency,
                     double levelToleranceDb);

// A unique file name in the test temporary folder.
std::string TempPath(const std::string& name);

}  // namespace media_test
