// Measures for comparing a codec's output with its input: WAV loading, test signals, delay, SNR.
#include "AudioMetrics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <numbers>

#include "g729a/G729A.h"
#include "test_audio.h"

namespace g729a_test {
namespace {

// In-place iterative radix-2 transform with a negative exponent. The size must be a power of two,
// because the bit-reversal step and the halving butterflies both assume it.
void Fft(std::vector<std::complex<double>>& a)
{
  const std::size_t n = a.size();
  // j tracks i with its bits reversed. Adding one to a reversed counter clears the high set bits,
  // then sets the first clear one. Swapping only when i < j exchanges each pair once.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(a[i], a[j]);
  }
  // Butterflies of doubling span; within each block, the twiddle w advances by e^(-2*pi*i/len) per
  // step.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> wl(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

// Hann-windowed power spectrum of n samples starting at begin. Samples outside s count as zero, so
// a frame may hang off either end. n must be a power of two, and the result has n/2 + 1 bins, from
// 0 up to half the sampling rate.
std::vector<double> PowerSpectrum(const Samples& s, int begin, int n)
{
  std::vector<std::complex<double>> a(n);
  for (int i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
    const int k = begin + i;
    a[i] = k >= 0 && k < static_cast<int>(s.size()) ? w * s[k] : 0.0;
  }
  Fft(a);
  std::vector<double> p(n / 2 + 1);
  for (int i = 0; i <= n / 2; ++i)
    p[i] = std::norm(a[i]);
  return p;
}

// No bounds checks: callers keep begin..begin+count inside s.
double Energy(const Samples& s, int begin, int count)
{
  double e = 0.0;
  for (int i = begin; i < begin + count; ++i)
    e += static_cast<double>(s[i]) * s[i];
  return e;
}

}  // namespace

Samples ReadWav16Mono(const std::string& path, int* sampleRate)
{
  return test_audio::ReadWav(path, sampleRate);
}

Samples Tone(double frequency, double amplitude, int count, int sampleRate)
{
  return test_audio::Tone(frequency, amplitude, static_cast<std::size_t>(count), sampleRate);
}

// Fresh encoder and decoder states each call, and no frame is ever marked lost.
Samples EncodeDecode(const Samples& input)
{
  G729AEncoderState encoder;
  G729ADecoderState decoder;
  const std::size_t frames = input.size() / G729A_FRAME_SAMPLES;
  Samples output(frames * G729A_FRAME_SAMPLES);
  std::uint8_t bits[G729A_FRAME_BYTES];
  for (std::size_t f = 0; f < frames; ++f) {
    G729A_EncodeFrame(encoder, &input[f * G729A_FRAME_SAMPLES], bits);
    G729A_DecodeFrame(decoder, bits, &output[f * G729A_FRAME_SAMPLES], 0);
  }
  return output;
}

// -2 is below any correlation coefficient, so some lag is always chosen, even when every value is
// 0; ties keep the smaller lag.
int BestDelay(const Samples& input, const Samples& output, int maxLag)
{
  int best = 0;
  double bestValue = -2.0;
  for (int d = 0; d <= maxLag; ++d) {
    const double c = Correlation(input, output, d);
    if (c > bestValue) {
      bestValue = c;
      best = d;
    }
  }
  return best;
}

// Sums over the stretch both signals cover after the shift. When either side is silent, the result
// is 0 instead of a division by zero.
double Correlation(const Samples& input, const Samples& output, int delay)
{
  const int n = static_cast<int>(std::min(input.size(), output.size() - delay));
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = input[i], y = output[i + delay];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// 80-sample frames. A frame counts only when its input energy reaches activityRms^2 * 80; with the
// default 300, that threshold is 7.2e6. A frame with no error scores the 35 dB cap.
double SegmentalSnr(const Samples& input, const Samples& output, int delay, double activityRms)
{
  constexpr int kFrame = 80;
  const int n = static_cast<int>(std::min(input.size(), output.size() - delay));
  double sum = 0.0;
  int frames = 0;
  for (int f = 0; f + kFrame <= n; f += kFrame) {
    const double signal = Energy(input, f, kFrame);
    if (signal < activityRms * activityRms * kFrame)
      continue;
    double noise = 0.0;
    for (int i = f; i < f + kFrame; ++i) {
      const double e = static_cast<double>(input[i]) - output[i + delay];
      noise += e * e;
    }
    const double snr = noise > 0.0 ? 10.0 * std::log10(signal / noise) : 35.0;
    sum += std::clamp(snr, -10.0, 35.0);
    ++frames;
  }
  return frames ? sum / frames : 0.0;
}

// 256-sample frames advancing by 128 (half overlap). Bands of 4 bins start at bin 4 and continue
// while their last bin is at most 115, giving 28 bands, from 4..7 to 112..115. Adding 1 to each
// band's energy keeps the log finite for silent bands.
double LogSpectralDistance(const Samples& input, const Samples& output, int delay, double activityRms)
{
  constexpr int kSize = 256;                    // 32 ms
  constexpr int kBand = 4;                      // bins per band: 125 Hz
  constexpr int kFirstBin = 4, kLastBin = 115;  // 125 .. 3600 Hz
  const int n = static_cast<int>(std::min(input.size(), output.size() - delay));
  double sum = 0.0;
  int frames = 0;
  for (int f = 0; f + kSize <= n; f += kSize / 2) {
    if (Energy(input, f, kSize) < activityRms * activityRms * kSize)
      continue;
    const auto px = PowerSpectrum(input, f, kSize);
    // The output frame starts delay samples later, so it lines up with the input frame.
    const auto py = PowerSpectrum(output, f + delay, kSize);
    double d2 = 0.0;
    int bands = 0;
    for (int k = kFirstBin; k + kBand - 1 <= kLastBin; k += kBand) {
      double ex = 1.0, ey = 1.0;
      for (int i = k; i < k + kBand; ++i) {
        ex += px[i];
        ey += py[i];
      }
      const double d = 10.0 * std::log10(ex / ey);
      d2 += d * d;
      ++bands;
    }
    sum += std::sqrt(d2 / bands);
    ++frames;
  }
  return frames ? sum / frames : 0.0;
}

// The transform size is the next power of two at or above count, then four times that. For
// example, 1000 samples give 4096 points, a grid of 8000/4096, about 1.95 Hz per bin.
double PeakFrequency(const Samples& signal, int begin, int count, int sampleRate)
{
  int size = 1;
  while (size < count)
    size <<= 1;
  size <<= 2;  // zero padding for a finer grid
  std::vector<std::complex<double>> a(size);
  for (int i = 0; i < count; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / count);
    a[i] = w * signal[begin + i];
  }
  Fft(a);
  // The search covers bins 1 through size/2 - 1, so peak - 1 and peak + 1 are always valid bins.
  int peak = 1;
  for (int k = 1; k < size / 2; ++k) {
    if (std::norm(a[k]) > std::norm(a[peak]))
      peak = k;
  }
  // A parabola through the log powers of the peak and its two neighbours gives the offset in bins.
  // 1e-12 keeps the log of an empty bin finite, and a straight-line triple gives no offset.
  const double l = std::log(std::norm(a[peak - 1]) + 1e-12);
  const double c = std::log(std::norm(a[peak]) + 1e-12);
  const double r = std::log(std::norm(a[peak + 1]) + 1e-12);
  const double denom = l - 2.0 * c + r;
  const double offset = denom != 0.0 ? 0.5 * (l - r) / denom : 0.0;
  return (peak + offset) * sampleRate / size;
}

double Rms(const Samples& signal, int begin, int count)
{
  return std::sqrt(Energy(signal, begin, count) / count);
}

}  // namespace g729a_test
