// The sound mixer as the volume controls see it: a card's simple-mixer elements (named lines
// such as "Master", "PCM", "Capture", "Mic"), each with a playback and a capture side that may
// carry a volume (a range and one value per channel) and a switch (on = sounding). The ALSA
// backend (mixer/alsa_mixer.h) is the real one; tests use a fake (mixer_testing/fake_mixer.h).
//
//   MixerDirection, MixerControlId   the side of an element; one number per volume or switch
//   MixerEvent                       what a device reports after its descriptors turn readable
//   MixerDevice                      an opened mixer: its elements, their values, its notices
//   MixerBackend                     counts the cards and opens a mixer
//   SetMixerBackend                  the backend the controls use unless given one
#pragma once

#include <memory>
#include <string>
#include <vector>

enum class MixerDirection { kPlayback = 0, kCapture = 1 };

// One number for each volume and each switch of a mixer: element * 4 + side * 2 + (0 volume,
// 1 switch). The change notices name the control that changed by this number.
inline int MixerVolumeId(int element, MixerDirection side)
{
  return element * 4 + static_cast<int>(side) * 2;
}
inline int MixerSwitchId(int element, MixerDirection side)
{
  return MixerVolumeId(element, side) + 1;
}

struct MixerEvent {
  enum class Kind {
    kControlChanged,  // the volume or switch `control` changed its value
    kElementRemoved,  // `element` went away
    kDeviceGone,      // the card went away, or its mixer can no longer be read
  };
  Kind kind = Kind::kControlChanged;
  int control = -1;
  int element = -1;
};

class MixerDevice {
 public:
  virtual ~MixerDevice() = default;

  // Elements are numbered 0..ElementCount()-1 in the mixer's order.
  virtual int ElementCount() = 0;
  virtual std::string ElementName(int element) = 0;
  virtual bool HasVolume(int element, MixerDirection side) = 0;
  virtual bool HasSwitch(int element, MixerDirection side) = 0;
  virtual int Channels(int element, MixerDirection side) = 0;
  // All of these return false when the element or side lacks the control or the read fails.
  virtual bool VolumeRange(int element, MixerDirection side, long* min, long* max) = 0;
  virtual bool ReadVolume(int element, MixerDirection side, long* value) = 0;  // first channel
  virtual bool WriteVolume(int element, MixerDirection side, long value) = 0;  // every channel
  virtual bool ReadSwitch(int element, MixerDirection side, bool* on) = 0;     // first channel
  virtual bool WriteSwitch(int element, MixerDirection side, bool on) = 0;     // every channel

  // Descriptors that turn readable when the mixer has something to report; then
  // HandleEvents says what happened.
  virtual std::vector<int> PollDescriptors() = 0;
  virtual std::vector<MixerEvent> HandleEvents() = 0;
};

class MixerBackend {
 public:
  virtual ~MixerBackend() = default;
  // How many sound cards the machine has.
  virtual int CardCount() = 0;
  // The mixer of `device` ("default" when empty); null when it cannot be opened.
  virtual std::unique_ptr<MixerDevice> Open(const std::string& device) = 0;
};

// The backend the controls use when none is given: ALSA unless replaced. Returns the previous
// one; null restores ALSA. Tests replace it around the code under test.
MixerBackend* SetMixerBackend(MixerBackend* backend);
MixerBackend& CurrentMixerBackend();
