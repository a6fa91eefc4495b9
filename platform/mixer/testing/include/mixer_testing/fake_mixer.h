// A sound card in memory for the tests of the volume controls and of their users: elements with
// volumes and switches, changes made "outside the program" with a change notice to every open
// mixer (through a real descriptor, so the controls' socket notifiers fire), failing reads,
// removal of an element or of the whole card. Writes through a mixer notify every open mixer
// too, the writer's included, as ALSA does.
#pragma once

#include "mixer/mixer_backend.h"

#include <memory>
#include <string>
#include <vector>

namespace mixer_testing {

struct FakeSide {
  bool hasVolume = false;
  long min = 0;
  long max = 0;
  std::vector<long> values;  // one per channel
  bool hasSwitch = false;
  bool on = true;
};

struct FakeElement {
  std::string name;
  FakeSide side[2];  // indexed by MixerDirection
  bool removed = false;

  FakeSide &Playback() { return side[0]; }
  FakeSide &Capture() { return side[1]; }
};

// Element builders: a playback or capture volume over [min, max] with `channels` channels at
// `value`, with or without a switch.
FakeElement PlaybackElement(const std::string &name, long min, long max, long value, int channels = 2,
                            bool withSwitch = true);
FakeElement CaptureElement(const std::string &name, long min, long max, long value, int channels = 1,
                           bool withSwitch = true);
FakeElement CaptureSwitchOnly(const std::string &name);

class FakeMixerDevice;

class FakeMixerCard {
 public:
  int Add(FakeElement element);
  FakeElement &Element(int element) { return elements_.at(element); }
  int ElementCount() const { return static_cast<int>(elements_.size()); }

  // Changes made outside the program: the value changes and every open mixer hears of it.
  void ChangeVolume(int element, MixerDirection side, long value);
  void ChangeSwitch(int element, MixerDirection side, bool on);
  // A notice for a control without a change of value.
  void Notify(int control, int element);
  void RemoveElement(int element);
  // The card goes away: every open mixer reports kDeviceGone, and it cannot be opened again.
  void Remove();
  bool Removed() const { return removed_; }

  bool failReads = false;  // every read of a volume or switch fails
  int volumeWrites = 0;    // volume writes through any mixer
  int switchWrites = 0;

  // How many mixers are open on the card now.
  int OpenMixers() const { return static_cast<int>(devices_.size()); }
  // Notices posted to the open mixers that their owners have not taken yet: none once every
  // change so far has been handled.
  int UnhandledNotices() const;

 private:
  friend class FakeMixerDevice;
  void Broadcast(const MixerEvent &event);

  std::vector<FakeElement> elements_;
  std::vector<FakeMixerDevice *> devices_;
  bool removed_ = false;
};

class FakeMixerBackend : public MixerBackend {
 public:
  int CardCount() override { return cards; }
  std::unique_ptr<MixerDevice> Open(const std::string &device) override;

  int cards = 1;
  bool failOpen = false;
  std::string lastDevice;
  std::shared_ptr<FakeMixerCard> card = std::make_shared<FakeMixerCard>();
};

// Replaces the controls' default backend while it lives.
class ScopedMixerBackend {
 public:
  explicit ScopedMixerBackend(MixerBackend &backend) : previous_(SetMixerBackend(&backend)) {}
  ~ScopedMixerBackend() { SetMixerBackend(previous_); }
  ScopedMixerBackend(const ScopedMixerBackend &) = delete;
  ScopedMixerBackend &operator=(const ScopedMixerBackend &) = delete;

 private:
  MixerBackend *previous_;
};

}  // namespace mixer_testing
