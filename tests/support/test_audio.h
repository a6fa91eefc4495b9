// Test helper: sine tones, 16-bit PCM WAV files (what the WAV-file sound devices read and
// write) and their level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_audio {

// A sine tone: frequency in Hz, peak amplitude, length in samples.
std::vector<int16_t> Tone(double frequency, double amplitude, size_t samples, int rate = 8000);

// Writes a 16-bit mono PCM WAV file; false when it cannot be written.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate = 8000);

// The first channel of a 16-bit PCM WAV file; empty when it cannot be read or is another
// format. `rate` (when given) receives the file's sample rate.
std::vector<int16_t> ReadWav(const std::string& path, int* rate = nullptr);

// Root mean square of samples [first, first + count), clipped to the samples; 0 when none.
double Rms(const std::vector<int16_t>& samples, size_t first = 0, size_t count = SIZE_MAX);

}  // namespace test_audio
