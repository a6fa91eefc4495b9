// WAV files as the ring sound uses them: a bounded RIFF reader for PCM sound, 8 or 16 bits per
// sample, mono or stereo, at any rate the sound channel can play.
//
//   WavSound        the samples, widened to signed 16 bits, with their channel count and rate
//   ParseWav        reads a whole file held in memory; every length is checked against the bytes
//   LoadWavFile     reads a file (at most kMaxWavFileBytes) and parses it
//
// Chunks other than "fmt " and "data" are skipped; the "fmt " chunk must come before "data". A
// data chunk longer than the file (or with its size never filled in) holds what the file holds;
// a last incomplete frame is dropped. A file without a single frame is refused, so that a
// looping player always has sound to play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct WavSound {
  unsigned channels = 0;         // 1 or 2
  unsigned sampleRate = 0;       // frames per second
  unsigned fileBits = 0;         // bits per sample in the file: 8 (unsigned) or 16 (signed)
  std::vector<int16_t> samples;  // interleaved frames, 16-bit signed

  std::size_t Frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Rates the sound channel opens.
inline constexpr unsigned kMinWavRate = 1000;
inline constexpr unsigned kMaxWavRate = 192000;
// The largest file LoadWavFile reads (a ring sound is far smaller).
inline constexpr std::size_t kMaxWavFileBytes = 64u << 20;

// Parses `bytes`; false, with the reason in *error when given, for anything but a PCM file of
// 8 or 16 bits, 1 or 2 channels and a rate in [kMinWavRate, kMaxWavRate] with at least one frame.
bool ParseWav(std::string_view bytes, WavSound& sound, std::string* error = nullptr);

// Reads the file at `path` (a file system path) and parses it.
bool LoadWavFile(const std::string& path, WavSound& sound, std::string* error = nullptr);
