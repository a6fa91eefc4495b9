// CallRing: the ring sound of calls, played in a loop from the configured ring file, and its
// gain. The gain the player had before the first change is kept, so that hanging up a call that
// still rings gives it back.
//
//   SetFile          the ring file (config.ini's, read at each registration and settings change)
//   Start, Stop      the ring at a gain, and its end
//   SetGain          the gain for what plays next (kCallVolume once a call is connected)
//   RestoreGain      the gain found before the first change
//
// User-interface thread only.
#pragma once

#include <platform/wav_player.h>

#include <cstdint>
#include <memory>
#include <string>

namespace panel {

// Gains of the ring sound, in the wave-out volume's form (low word left, high word right).
inline constexpr std::uint32_t kRingVolume = 0x27102710;  // 10000 on both channels
inline constexpr std::uint32_t kCallVolume = 0xFFFFFFFF;  // full

class CallRing {
 public:
  // `player`: what plays the ring (tests keep it to watch it); null: a player of its own.
  explicit CallRing(std::shared_ptr<WavPlayer> player = nullptr);
  // Stops the ring.
  ~CallRing();
  CallRing(const CallRing&) = delete;
  CallRing& operator=(const CallRing&) = delete;

  void SetFile(std::string path) { file_ = std::move(path); }
  // Plays the ring file in a loop at `volume`; a file that cannot be played is logged.
  void Start(std::uint32_t volume);
  void Stop();
  void SetGain(std::uint32_t volume);
  void RestoreGain();

 private:
  std::shared_ptr<WavPlayer> player_;
  std::string file_;
  // The player's gain before the first change (0: not read yet).
  std::uint32_t savedGain_ = 0;
};

}  // namespace panel
