// The devices behind PSoundChannel: null, WAV file and ALSA.
#pragma once

#include <ptlib/sound.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What a device may ask of its channel while it transfers.
struct SoundWaiter {
  // Sleeps until the deadline; false when the channel is being closed.
  std::function<bool(std::chrono::steady_clock::time_point)> waitUntil;
  // True once the channel is being closed.
  std::function<bool()> interrupted;
};

struct SoundFormat {
  unsigned channels = 1;
  unsigned sampleRate = 8000;
  unsigned bitsPerSample = 16;
  PINDEX bufferSize = 320;
  PINDEX bufferCount = 2;
  size_t FrameBytes() const { return channels * (bitsPerSample / 8); }
  uint64_t BytesPerSecond() const { return uint64_t(sampleRate) * FrameBytes(); }
};

class PSoundChannel::Device {
 public:
  virtual ~Device() = default;
  // Fills buf (recorder) or plays it (player): len bytes, whole frames. Returns 0 or an errno
  // value (EINTR when the channel was closed meanwhile).
  virtual int Transfer(void* buf, size_t len, const SoundWaiter& waiter) = 0;
  // Finishes the device (completes a file, lets the sound play out); 0 or an errno value.
  virtual int Finish() { return 0; }
  // Devices that keep a volume value without a mixer.
  virtual bool HasVolume() const { return true; }
};

namespace ptlib_sound {

// Opens the named device; returns 0 and the device, or an errno value.
int OpenDevice(const PString& name, PSoundChannel::Directions dir, const SoundFormat& format,
               std::unique_ptr<PSoundChannel::Device>& device);

// The ALSA part (sound_alsa.cpp).
int OpenAlsaDevice(const std::string& name, PSoundChannel::Directions dir, const SoundFormat& format,
                   std::unique_ptr<PSoundChannel::Device>& device);
PStringList AlsaDeviceNames(PSoundChannel::Directions dir);
// TRUE when ALSA can open its "default" device for the direction (or it exists but is busy).
bool AlsaDefaultOpens(PSoundChannel::Directions dir);

}  // namespace ptlib_sound
