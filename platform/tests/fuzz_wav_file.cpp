// The WAV reader on arbitrary bytes: it must never read outside them, and what it accepts must
// be a sound a player can loop.
#include "platform/wav_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  WavSound sound;
  if (ParseWav(std::string_view(reinterpret_cast<const char *>(data), size), sound)) {
    if ((sound.channels != 1 && sound.channels != 2) || sound.Frames() == 0 ||
        sound.samples.size() % sound.channels != 0 || sound.sampleRate < kMinWavRate ||
        sound.sampleRate > kMaxWavRate || sound.samples.size() > size)
      std::abort();
  }
  return 0;
}
