// Test helper: sine tones, 16-bit PCM WAV files and their level.
#include "test_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace test_audio {

namespace {

// Appends the low `bytes` bytes of value, least significant first, as WAV header fields need; e.g.
// 0x1234 with bytes 2 appends 0x34 then 0x12.
void PutLittle(std::string& out, uint32_t value, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xff);
}

uint32_t GetLittle(const unsigned char* p, int bytes)
{
  uint32_t value = 0;
  // Walks from the highest byte down, so each shift moves earlier bytes up; the bytes 0x34, 0x12
  // read back as 0x1234.
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | p[i];
  return value;
}

}  // namespace

std::vector<int16_t> Tone(double frequency, double amplitude, size_t samples, int rate)
{
  std::vector<int16_t> tone(samples);
  // Sample i lies at i/rate seconds; e.g. 1000 Hz at rate 8000 gives eight samples per cycle,
  // rounded to the nearest integer.
  for (size_t i = 0; i < samples; ++i)
    tone[i] =
        static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate)));
  return tone;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate)
{
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  std::string wav = "RIFF";
  // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk header and body
  // (24), the data header (8) and the samples, hence 36 + bytes.
  PutLittle(wav, 36 + bytes, 4);
  wav += "WAVEfmt ";
  PutLittle(wav, 16, 4);
  PutLittle(wav, 1, 2);  // PCM
  PutLittle(wav, 1, 2);  // mono
  PutLittle(wav, uint32_t(rate), 4);
  PutLittle(wav, uint32_t(rate) * 2, 4);  // bytes per second
  PutLittle(wav, 2, 2);                   // block align
  PutLittle(wav, 16, 2);                  // bits per sample
  wav += "data";
  PutLittle(wav, bytes, 4);
  for (int16_t sample : samples)
    PutLittle(wav, static_cast<uint16_t>(sample), 2);
  std::ofstream file(path, std::ios::binary);
  file.write(wav.data(), static_cast<std::streamsize>(wav.size()));
  return file.good();
}

std::vector<int16_t> ReadWav(const std::string& path, int* rate)
{
  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return {};
  unsigned channels = 0;
  // Each chunk is a 4-byte tag and a 4-byte length; a length claiming more than remains is clipped
  // to the bytes left.
  for (size_t pos = 12; pos + 8 <= b.size();) {
    const size_t size = std::min<size_t>(GetLittle(&b[pos + 4], 4), b.size() - pos - 8);
    const unsigned char* body = &b[pos + 8];
    if (std::memcmp(&b[pos], "fmt ", 4) == 0 && size >= 16) {
      // Only format 1 (PCM) with 16 bits per sample is accepted; anything else gives an empty
      // result.
      if (GetLittle(body, 2) != 1 || GetLittle(body + 14, 2) != 16)
        return {};
      channels = GetLittle(body + 2, 2);
      if (rate)
        *rate = int(GetLittle(body + 4, 4));
    } else if (std::memcmp(&b[pos], "data", 4) == 0) {
      // A data chunk before any fmt chunk gives an empty result, since the frame width is not yet
      // known.
      if (channels == 0)
        return {};
      std::vector<int16_t> samples;
      // Steps one frame (2 bytes per channel) at a time and keeps only the first channel's sample;
      // a trailing partial frame is dropped.
      for (size_t i = 0; i + 2 * channels <= size; i += 2 * channels)
        samples.push_back(static_cast<int16_t>(GetLittle(body + i, 2)));
      return samples;
    }
    // Chunks are padded to an even length, so an odd size skips one extra byte.
    pos += 8 + size + (size & 1);
  }
  return {};
}

double Rms(const std::vector<int16_t>& samples, size_t first, size_t count)
{
  // Clipping first before count keeps samples.size() - first from wrapping; e.g. 100 samples,
  // first 90 and count SIZE_MAX give 10.
  first = std::min(first, samples.size());
  count = std::min(count, samples.size() - first);
  if (count == 0)
    return 0;
  double sum = 0;
  for (size_t i = first; i < first + count; ++i)
    sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(count));
}

}  // namespace test_audio
