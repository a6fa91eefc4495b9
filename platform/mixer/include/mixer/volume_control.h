// Volume controls: the speakers' master volume (OutputVolumeControl, on the master playback
// element) and the microphone's recording level (InputVolumeControl, on one recording source),
// both behind the interface VolumeControl; EnumInputSources walks the recording sources and
// MicrophoneSourceFilter picks the first microphone among them.
//
// A control opens its own mixer when it is made and watches the mixer's descriptors with socket
// notifiers on the thread that made it (the user-interface thread, which needs a Qt event loop):
// when the watched volume changes outside the program, the callback receives the new level. A
// control whose mixer cannot be opened, whose line is missing, or whose card goes away reports
// IsAvailable false, its getters return -1 and its setters do nothing.
#pragma once

#include "mixer/mixer_backend.h"

#include <memory>
#include <string>

// Component types of recording sources, with the values the program has always used.
constexpr unsigned MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
constexpr unsigned MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001;
constexpr unsigned MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
constexpr unsigned MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
constexpr unsigned MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
constexpr unsigned MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009;

// A recording source as EnumInputSources describes it.
struct MixerLineInfo {
  std::string name;            // the mixer element's name, such as "Mic" or "Line"
  unsigned componentType = 0;  // MIXERLINE_COMPONENTTYPE_SRC_*
  int channels = 0;            // channels of its capture volume (0 without one)
};

class VolumeControl {
 public:
  // The new level and the user value given with it.
  using Callback = void (*)(int value, void* user);

  virtual ~VolumeControl() = default;
  virtual bool IsAvailable() const = 0;
  virtual void EnableLine() = 0;
  virtual void DisableLine() = 0;
  virtual int GetSteps() const = 0;
  virtual int GetMinimum() const = 0;
  virtual int GetMaximum() const = 0;
  virtual int GetValue() const = 0;
  virtual void SetValue(int level) = 0;
  virtual bool IsMuted() const = 0;
  virtual void SetMute(bool mute) = 0;
  virtual void SetCallback(Callback callback, void* user) = 0;
};

// What both controls share: the opened mixer, the selected element and side, its volume's
// bounds, the notices.
class MixerLineControl : public VolumeControl {
 public:
  ~MixerLineControl() override;

  bool IsAvailable() const override { return available_; }
  int GetSteps() const override;
  int GetMinimum() const override;
  int GetMaximum() const override;
  int GetValue() const override;
  void SetValue(int level) override;
  void SetCallback(Callback callback, void* user) override;

  bool IsOpened() const { return device_ != nullptr; }
  bool IsLineSelected() const { return selected_; }
  int Channels() const { return channels_; }

 protected:
  MixerLineControl(MixerDirection side, MixerBackend& backend);

  // Opens the mixer of `device` and starts watching it; false when there is none.
  bool OpenMixer(const std::string& device);
  // Takes `element` as the line; its volume makes the control available.
  void SelectElement(int element);
  void CloseMixer();
  // A notice for `control`: the callback hears of the watched volume's new level.
  void OnControlChange(int control);

  MixerDevice* Device() const { return device_.get(); }
  int Element() const { return element_; }
  MixerDirection Side() const { return side_; }

 private:
  class Watch;
  void OnNotice();

  MixerDirection side_;
  MixerBackend& backend_;
  std::unique_ptr<MixerDevice> device_;
  std::unique_ptr<Watch> watch_;
  bool selected_ = false;
  bool available_ = false;
  int element_ = -1;
  int volumeId_ = -1;
  int channels_ = 0;
  int minimum_ = -1;
  int maximum_ = -1;
  int steps_ = -1;
  Callback callback_ = nullptr;
  void* user_ = nullptr;
};

class OutputVolumeControl : public MixerLineControl {
 public:
  // The master playback line of `device` (the default device when empty).
  explicit OutputVolumeControl(const std::string& device = std::string(),
                               MixerBackend& backend = CurrentMixerBackend());

  void EnableLine() override { SetSwitchControls(true); }
  void DisableLine() override { SetSwitchControls(false); }
  // The line's mute switch: muted while the playback switch is off.
  bool IsMuted() const override;
  void SetMute(bool mute) override;
  // The mute control's number, -1 without one or when not available.
  int GetMuteControlId() const;

 private:
  bool SelectLine();
  void SetSwitchControls(bool on);
};

class InputVolumeControl : public MixerLineControl {
 public:
  // Recording source `sourceIndex` (as EnumInputSources numbers them) of `device`.
  explicit InputVolumeControl(int sourceIndex, const std::string& device = std::string(),
                              MixerBackend& backend = CurrentMixerBackend());

  void EnableLine() override {}
  void DisableLine() override {}
  // Muting is emulated with the level: muted while it stands at the minimum.
  bool IsMuted() const override;
  void SetMute(bool mute) override;
  int SavedLevel() const { return savedLevel_; }

 private:
  bool SelectSource(int sourceIndex);

  int savedLevel_ = 0;
};

// Called for each recording source in index order until it returns false.
using InputSourceFilter = bool (*)(int sourceIndex, const MixerLineInfo& line, void* user);

// Walks the recording sources of `device`: true when the walk ran, false without a filter or
// when the mixer cannot be opened.
bool EnumInputSources(InputSourceFilter filter, void* user, const std::string& device = std::string(),
                      MixerBackend& backend = CurrentMixerBackend());

// The main panel's filter: `user` points to an int that receives the index of the first
// microphone source; the walk stops there.
bool MicrophoneSourceFilter(int sourceIndex, const MixerLineInfo& line, void* user);

// The elements of a mixer that serve as recording sources (a capture volume or switch), in
// index order, with their component types.
struct CaptureSource {
  int element;
  MixerLineInfo line;
};
std::vector<CaptureSource> CaptureSources(MixerDevice& device);

// The master playback element: "Master" when it has a playback volume, else the first element
// with one; -1 when there is none.
int FindMasterElement(MixerDevice& device);
