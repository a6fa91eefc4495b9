// Plays a WAV file (see wav_file.h) once or in a loop on a thread of its own, through the class
// library's sound channel, at a gain applied to the samples inside the program: the system's
// mixer is never touched.
//
//   Play / Stop        start a file (replacing what plays) and stop it, waiting for the thread
//   SetVolume          the gain, in the wave-out volume's form (low word left, high word right)
//   SetDefaultDevice   the sound device the players use (tests: "null" or "wav:<path>")
//
// Each player plays one sound at a time; two players are independent, so one owner stopping its
// sound leaves another owner's sound alone.
#pragma once

#include "platform/wav_file.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class PSoundChannel;

class WavPlayer {
 public:
  // Full volume on both channels.
  static constexpr uint32_t kFullVolume = 0xFFFFFFFFu;

  WavPlayer();
  // Stops the sound.
  ~WavPlayer();
  WavPlayer(const WavPlayer &) = delete;
  WavPlayer &operator=(const WavPlayer &) = delete;

  // Stops what plays, then plays the file at `path` (a file system path) once or, with `loop`,
  // over and over until Stop. False, with the reason in *error when given, when the file cannot
  // be read as a WAV file or the device cannot be opened for its format; nothing plays then.
  bool Play(const std::string &path, bool loop, std::string *error = nullptr);
  // Plays a sound already in memory the same way.
  bool PlaySound(WavSound sound, bool loop, std::string *error = nullptr);
  // Ends the sound and waits for the playing thread; nothing when nothing plays.
  void Stop();
  // True from Play until the sound ended by itself or Stop.
  bool IsPlaying() const;

  // The gain as waveOutSetVolume takes it: low word left channel, high word right channel,
  // 0 (silent) to 0xFFFF (unchanged); a mono sound takes the left word. Applies at once, also
  // to a sound that plays.
  void SetVolume(uint32_t volume);
  uint32_t GetVolume() const;

  // The device the player opens: the one given to SetDevice, else the process-wide one.
  void SetDevice(const std::string &device);
  std::string Device() const;

  // The process-wide device: SetDefaultDevice's value, else the environment variable
  // ORVANE_RING_PLAYER, else the sound channel's default player (ORVANE_SOUND_PLAYER...). The
  // empty string restores that rule.
  static void SetDefaultDevice(const std::string &device);
  static std::string GetDefaultDevice();

 private:
  struct Playback;
  static void Run(Playback &playback, const std::atomic<uint32_t> &volume);
  void StopPlayback();

  std::mutex control_;        // one Play or Stop at a time
  mutable std::mutex mutex_;  // guards device_, playback_, thread_
  std::string device_;
  std::atomic<uint32_t> volume_{kFullVolume};
  std::unique_ptr<Playback> playback_;
  std::thread thread_;
};
