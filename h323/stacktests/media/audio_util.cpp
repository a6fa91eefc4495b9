// Test helpers for audio: tones, WAV files, and measuring frequency and level.
#include "audio_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace media_test {

namespace {

// Sample rate that every frequency here is converted with; the helpers are only right for 8 kHz
// audio.
constexpr double SampleRate = 8000;

// Power of one frequency over the samples (Goertzel).
double Power(const std::vector<int16_t>& s, size_t first, size_t count, double frequency)
{
  // Angle per sample of the probed frequency: for 1000 Hz at 8000 Hz it is pi/4, so coeff = 2
  // cos(pi/4), about 1.414.
  double w = 2 * M_PI * frequency / SampleRate;
  double coeff = 2 * std::cos(w);
  double q1 = 0, q2 = 0;
  // Goertzel recurrence over [first, first + count). Callers run Clip first, so the range never
  // passes the end of the vector.
  for (size_t i = first; i < first + count; ++i) {
    double q0 = coeff * q1 - q2 + s[i];
    q2 = q1;
    q1 = q0;
  }
  // Squared magnitude of the single DFT bin, taken from the last two states. It is not normalised
  // and grows with count squared, so powers compare only over equal windows.
  return q1 * q1 + q2 * q2 - coeff * q1 * q2;
}

// Clamps the window to the vector, so the default count of SIZE_MAX means "to the end". A first
// past the end gives count 0. first is clamped before the subtraction, so size - first cannot
// underflow.
void Clip(const std::vector<int16_t>& s, size_t& first, size_t& count)
{
  if (first > s.size())
    first = s.size();
  if (count > s.size() - first)
    count = s.size() - first;
}

}  // namespace

double DominantFrequency(const std::vector<int16_t>& s, double low, double high, size_t first, size_t count)
{
  Clip(s, first, count);
  if (count == 0)
    return 0;
  // bestPower starts below any power, so the first probe always wins. The coarse scan steps 10 Hz
  // from low to high inclusive; 300..3400 Hz makes 311 probes.
  double best = low, bestPower = -1;
  for (double f = low; f <= high; f += 10) {
    double p = Power(s, first, count, f);
    if (p > bestPower) {
      bestPower = p;
      best = f;
    }
  }
  double fine = best;
  // Refines 1 Hz at a time within 10 Hz of the coarse peak, which may reach below low or above
  // high. A fine probe replaces the coarse peak only if strictly stronger.
  for (double f = best - 10; f <= best + 10; f += 1) {
    double p = Power(s, first, count, f);
    if (p > bestPower) {
      bestPower = p;
      fine = f;
    }
  }
  return fine;
}

double ToneEnergyShare(const std::vector<int16_t>& s, double frequency, size_t first, size_t count)
{
  Clip(s, first, count);
  if (count == 0)
    return 0;
  // Energy is summed in double, so squares of up to 32768^2 over many samples cannot overflow.
  double total = 0;
  for (size_t i = first; i < first + count; ++i)
    total += double(s[i]) * s[i];
  // Silence would divide by zero; it reports no share instead.
  if (total == 0)
    return 0;
  // The Goertzel power of a sine of amplitude A over N samples is about (A N / 2)^2, while its
  // energy is A^2 N / 2: the tone's energy is 2 P / N.
  return std::min(1.0, 2 * Power(s, first, count, frequency) / count / total);
}

size_t FirstLoudSample(const std::vector<int16_t>& s, int threshold)
{
  for (size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > threshold)
      return i;
  return SIZE_MAX;
}

void ExpectToneHeard(const std::vector<int16_t>& heard, const std::vector<int16_t>& tone, double frequency,
                     double levelToleranceDb)
{
  const int loudLevel = 2000;
  // The tone's onset is the first sample louder than loudLevel; the windows of heard and tone are
  // aligned on it.
  size_t start = FirstLoudSample(heard, loudLevel);
  ASSERT_NE(start, SIZE_MAX) << heard.size() << " samples heard, all quiet";
  // The middle of the tone, away from its edges.
  const size_t skip = 800, count = 4800;
  // 800 samples skip 100 ms and 4800 samples span 600 ms at 8 kHz. An ASSERT failure returns from
  // this function, so the checks below never read past the end.
  ASSERT_GE(heard.size(), start + skip + count);
  EXPECT_NEAR(DominantFrequency(heard, 300, 3400, start + skip, count), frequency, 2);
  // Level is compared as an RMS ratio in dB over matching windows of heard and tone: 0 dB means
  // equal, and a heard window at half the RMS gives about -6 dB.
  EXPECT_NEAR(20 * std::log10(Rms(heard, start + skip, count) / Rms(tone, skip, count)), 0, levelToleranceDb);
  EXPECT_GT(ToneEnergyShare(heard, frequency, start + skip, count), 0.99);
  auto loud = [loudLevel](const std::vector<int16_t>& s) {
    return std::count_if(s.begin(), s.end(), [loudLevel](int16_t v) { return std::abs(v) > loudLevel; });
  };
  // 240 samples are 30 ms at 8 kHz. Counting loud samples over the whole signals catches tone cut
  // off or stretched anywhere, not only in the window.
  EXPECT_NEAR(double(loud(heard)), double(loud(tone)), 240);
}

std::string TempPath(const std::string& name)
{
  // The process id keeps parallel test processes apart, and the atomic counter keeps calls within
  // one process apart.
  static std::atomic<int> counter{0};
  return testing::TempDir() + "media_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + name;
}

}  // namespace media_test
