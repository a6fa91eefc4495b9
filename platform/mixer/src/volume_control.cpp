// Volume controls: the speakers' master volume and the recording source's volume.
#include "mixer/volume_control.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

namespace {

// Device name used when the caller passes an empty string, both by OpenMixer and by
// EnumInputSources.
const char kDefaultDevice[] = "default";

// The backend gives ranges and readings as long. This check guards each narrowing to int, so a
// value outside int becomes a failure (-1, or no usable volume) instead of a wrapped number.
bool FitsInt(long value)
{
  return value >= INT_MIN && value <= INT_MAX;
}

// Name matching is case-insensitive. Passing each byte through unsigned char keeps std::tolower
// defined for bytes above 127.
std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Contains(const std::string &text, const char *part)
{
  return text.find(part) != std::string::npos;
}

// The component type a recording source's name stands for.
unsigned ComponentTypeOf(const std::string &name)
{
  // The tests run in order and the first match wins. "Front Mic" is a microphone; "Mic Boost"
  // skips the microphone case and, matching nothing else, ends undefined. "CD" must be the whole
  // name, while every other word may appear anywhere in it.
  const std::string lower = Lower(name);
  if (Contains(lower, "mic") && !Contains(lower, "boost"))
    return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  if (Contains(lower, "line"))
    return MIXERLINE_COMPONENTTYPE_SRC_LINE;
  if (lower == "cd")
    return MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
  if (Contains(lower, "aux"))
    return MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY;
  if (Contains(lower, "digital") || Contains(lower, "iec958") || Contains(lower, "spdif"))
    return MIXERLINE_COMPONENTTYPE_SRC_DIGITAL;
  return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

}  // namespace

// The socket notifiers on the mixer's descriptors, on the thread that opened the mixer.
class MixerLineControl::Watch {
 public:
  // One read notifier per descriptor the device reports. Each activation calls OnNotice, which
  // drains every queued event. The lambda holds a reference to the owner, so the Watch must not
  // outlive it; CloseMixer resets the Watch before the device for that reason.
  Watch(MixerLineControl &owner, const std::vector<int> &descriptors)
  {
    for (int fd : descriptors) {
      auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&owner] { owner.OnNotice(); });
      notifiers_.push_back(std::move(notifier));
    }
  }

  // Each notifier is disabled before the vector destroys it, so no activation reaches the owner
  // while the Watch is being torn down.
  ~Watch()
  {
    for (auto &notifier : notifiers_)
      notifier->setEnabled(false);
  }

 private:
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
};

// Nothing is opened here. The derived constructors call OpenMixer and then pick their line, and
// side_ fixes the direction every later query uses.
MixerLineControl::MixerLineControl(MixerDirection side, MixerBackend &backend) : side_(side), backend_(backend) {}

MixerLineControl::~MixerLineControl()
{
  // Closing resets the notifiers before the device, so no notice arrives for an object that is
  // being destroyed.
  CloseMixer();
}

bool MixerLineControl::OpenMixer(const std::string &device)
{
  // With no sound card the backend is never asked to open anything, and the control stays unopened
  // and unavailable.
  if (backend_.CardCount() <= 0)
    return false;
  device_ = backend_.Open(device.empty() ? kDefaultDevice : device);
  if (!device_)
    return false;
  // The notifiers are made only after the open succeeded, on that device's own descriptors.
  watch_ = std::make_unique<Watch>(*this, device_->PollDescriptors());
  return true;
}

void MixerLineControl::SelectElement(int element)
{
  // The element counts as selected even when it has no usable volume. available_ becomes true only
  // when the range can be read, fits in int and is ordered; for example, a capture source with
  // only a switch is selected but stays unavailable.
  element_ = element;
  selected_ = true;
  channels_ = device_->Channels(element, side_);
  long min = 0, max = 0;
  if (!device_->HasVolume(element, side_) || !device_->VolumeRange(element, side_, &min, &max))
    return;
  if (!FitsInt(min) || !FitsInt(max) || min > max)
    return;
  minimum_ = static_cast<int>(min);
  maximum_ = static_cast<int>(max);
  // The span is computed in 64 bits and capped at INT_MAX. For min -2000000000 and max 2000000001
  // the span is 4000000001, which is capped to 2147483647; a range of one value gives 0 steps.
  steps_ = static_cast<int>(std::min<std::int64_t>(std::int64_t{max} - min, INT_MAX));
  // This is the id OnControlChange compares each notice with.
  volumeId_ = MixerVolumeId(element, side_);
  available_ = true;
}

void MixerLineControl::CloseMixer()
{
  // The Watch goes first so the notifiers stop before the device and its descriptors go away.
  watch_.reset();
  device_.reset();
  // From here every getter returns -1 and every setter does nothing, because each one checks these
  // flags.
  selected_ = false;
  available_ = false;
}

int MixerLineControl::GetSteps() const
{
  // -1 marks an unavailable control. A range of one value still reports 0, so callers must test
  // for -1, not for 0.
  return available_ ? steps_ : -1;
}

int MixerLineControl::GetMinimum() const
{
  return available_ ? minimum_ : -1;
}

int MixerLineControl::GetMaximum() const
{
  return available_ ? maximum_ : -1;
}

int MixerLineControl::GetValue() const
{
  // The value is read live from the device on each call, so it reflects changes made elsewhere. A
  // failed read or a value beyond int gives -1, the same result as an unavailable control.
  if (!available_)
    return -1;
  long value = 0;
  if (!device_->ReadVolume(element_, side_, &value) || !FitsInt(value))
    return -1;
  return static_cast<int>(value);
}

void MixerLineControl::SetValue(int level)
{
  // Out-of-range levels are ignored, not clamped: with a range of 10..90, both 9 and 91 write
  // nothing.
  if (!available_ || level < minimum_ || level > maximum_)
    return;
  device_->WriteVolume(element_, side_, level);
}

void MixerLineControl::SetCallback(Callback callback, void *user)
{
  // Only OnControlChange calls the callback; with none set, notices are read and then dropped.
  callback_ = callback;
  user_ = user;
}

void MixerLineControl::OnControlChange(int control)
{
  // Switch changes and the controls of other elements fail this test and are ignored.
  if (control != volumeId_ || !available_)
    return;
  // The value is read back, not taken from the notice. A failed read drops the notice without
  // calling back.
  int value = GetValue();
  if (value != -1 && callback_)
    callback_(value, user_);
}

void MixerLineControl::OnNotice()
{
  // An activation may still be delivered after CloseMixer; with no device there is nothing to
  // read.
  if (!device_)
    return;
  // HandleEvents returns everything queued so far, so one activation can carry several notices.
  for (const MixerEvent &event : device_->HandleEvents()) {
    switch (event.kind) {
      case MixerEvent::Kind::kControlChanged:
        OnControlChange(event.control);
        break;
      case MixerEvent::Kind::kElementRemoved:
        // Removing some other element is ignored; removing the selected one is handled like the
        // device going away.
        if (event.element != element_)
          break;
        [[fallthrough]];
      case MixerEvent::Kind::kDeviceGone:
        // The line is gone: the control turns unavailable for good.
        CloseMixer();
        // Return at once: the event list came from a device that has just been reset.
        return;
    }
    // A callback run for an earlier event may have closed the mixer, and the remaining events are
    // then skipped.
    if (!device_)
      return;
  }
}

OutputVolumeControl::OutputVolumeControl(const std::string &device, MixerBackend &backend)
    : MixerLineControl(MixerDirection::kPlayback, backend)
{
  // When no playback line is found, the opened mixer is closed again, so an unavailable control
  // holds no open device.
  if (OpenMixer(device) && !SelectLine())
    CloseMixer();
}

bool OutputVolumeControl::SelectLine()
{
  // An element named "Master" is preferred; otherwise the first playback volume is used; -1 when
  // there is none.
  int master = FindMasterElement(*Device());
  if (master < 0)
    return false;
  SelectElement(master);
  return true;
}

int OutputVolumeControl::GetMuteControlId() const
{
  // IsMuted and SetMute both start from this, so a line without a playback switch is never muted
  // and is never written.
  if (!IsAvailable() || !Device()->HasSwitch(Element(), MixerDirection::kPlayback))
    return -1;
  return MixerSwitchId(Element(), MixerDirection::kPlayback);
}

bool OutputVolumeControl::IsMuted() const
{
  if (GetMuteControlId() == -1)
    return false;
  // The switch being on means the line sounds, so muted is its inverse. A failed read counts as
  // not muted.
  bool on = true;
  if (!Device()->ReadSwitch(Element(), MixerDirection::kPlayback, &on))
    return false;
  return !on;
}

void OutputVolumeControl::SetMute(bool mute)
{
  if (GetMuteControlId() == -1)
    return;
  Device()->WriteSwitch(Element(), MixerDirection::kPlayback, !mute);
}

void OutputVolumeControl::SetSwitchControls(bool on)
{
  // The line's only switch is its mute switch, which is the opposite of `on`: enabling the
  // line makes it sound.
  if (!IsLineSelected() || !Device()->HasSwitch(Element(), MixerDirection::kPlayback))
    return;
  // Unlike SetMute, this needs only a selected line, not an available volume.
  Device()->WriteSwitch(Element(), MixerDirection::kPlayback, on);
}

InputVolumeControl::InputVolumeControl(int sourceIndex, const std::string &device, MixerBackend &backend)
    : MixerLineControl(MixerDirection::kCapture, backend)
{
  // An index past the sources closes the mixer again, as the output constructor does for a missing
  // line.
  if (OpenMixer(device) && !SelectSource(sourceIndex))
    CloseMixer();
}

bool InputVolumeControl::SelectSource(int sourceIndex)
{
  // Indices refer to the same list EnumInputSources reports, so an index it found picks the same
  // element here while the card is unchanged.
  std::vector<CaptureSource> sources = CaptureSources(*Device());
  if (sourceIndex < 0 || sourceIndex >= static_cast<int>(sources.size()))
    return false;
  SelectElement(sources[sourceIndex].element);
  return true;
}

bool InputVolumeControl::IsMuted() const
{
  // Input mute has no switch: a level at the minimum counts as muted, even one lowered elsewhere.
  return IsAvailable() && GetValue() == GetMinimum();
}

void InputVolumeControl::SetMute(bool mute)
{
  // Asking for the current state does nothing, so a second mute keeps the level the first one
  // saved.
  if (!IsAvailable() || IsMuted() == mute)
    return;
  if (mute) {
    savedLevel_ = GetValue();
    SetValue(GetMinimum());
    return;
  }
  // Restoring the minimum would leave the line muted, so the middle of the range is used instead.
  // For 0..31 that is 15. The sum is taken in 64 bits, so -2000000000..2000000001 gives 0 without
  // overflow.
  if (savedLevel_ == GetMinimum())
    savedLevel_ = static_cast<int>((std::int64_t{GetMinimum()} + GetMaximum()) / 2);
  SetValue(savedLevel_);
}

std::vector<CaptureSource> CaptureSources(MixerDevice &device)
{
  std::vector<CaptureSource> sources;
  bool microphone = false;
  // Every element with a capture volume or a capture switch becomes a source, in element order;
  // switch-only sources report 0 channels.
  for (int element = 0; element < device.ElementCount(); ++element) {
    bool volume = device.HasVolume(element, MixerDirection::kCapture);
    if (!volume && !device.HasSwitch(element, MixerDirection::kCapture))
      continue;
    MixerLineInfo line;
    line.name = device.ElementName(element);
    line.componentType = ComponentTypeOf(line.name);
    line.channels = volume ? device.Channels(element, MixerDirection::kCapture) : 0;
    microphone = microphone || line.componentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    sources.push_back({element, line});
  }
  // Many cards (HD-audio codecs, USB headsets without a "Mic" element) set the microphone's
  // level only through their generic "Capture" element: without a named microphone, that is it.
  if (!microphone) {
    // Only the first element named exactly "Capture" is promoted.
    for (CaptureSource &source : sources) {
      if (source.line.name == "Capture") {
        source.line.componentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
        break;
      }
    }
  }
  return sources;
}

int FindMasterElement(MixerDevice &device)
{
  int first = -1;
  // Elements without a playback volume are skipped, even one named "Master"; the result is -1 when
  // none has one.
  for (int element = 0; element < device.ElementCount(); ++element) {
    if (!device.HasVolume(element, MixerDirection::kPlayback))
      continue;
    if (device.ElementName(element) == "Master")
      return element;
    if (first < 0)
      first = element;
  }
  return first;
}

bool EnumInputSources(InputSourceFilter filter, void *user, const std::string &device, MixerBackend &backend)
{
  // A null filter or no card returns false without opening. Once the mixer opens, the result is
  // true, even with no sources or an early stop.
  if (!filter || backend.CardCount() <= 0)
    return false;
  // The mixer is local and closes when the function returns.
  std::unique_ptr<MixerDevice> mixer = backend.Open(device.empty() ? kDefaultDevice : device);
  if (!mixer)
    return false;
  std::vector<CaptureSource> sources = CaptureSources(*mixer);
  for (std::size_t index = 0; index < sources.size(); ++index) {
    if (!filter(static_cast<int>(index), sources[index].line, user))
      break;
  }
  return true;
}

bool MicrophoneSourceFilter(int sourceIndex, const MixerLineInfo &line, void *user)
{
  // Non-microphones keep the walk going. The first microphone's index goes into the int that user
  // points to and ends the walk; with no microphone that int is left untouched.
  if (line.componentType != MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)
    return true;
  *static_cast<int *>(user) = sourceIndex;
  return false;
}
