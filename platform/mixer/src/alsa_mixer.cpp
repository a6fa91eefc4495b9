// The ALSA simple-mixer backend: cards, mixer elements and their change notices.
#include "mixer/alsa_mixer.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>

namespace {

// The values last seen of an element's volumes and switches, to tell which control a change
// notice is about.
struct SeenValues {
  // Each array is indexed by the MixerDirection value (0 playback, 1 capture); a side whose read
  // fails is recorded as 0, so a missing volume or switch stays 0 and never yields a notice.
  long volume[2] = {0, 0};
  int on[2] = {0, 0};
};

// Elements are numbered by their position in elements_, and a removed element's slot becomes null
// rather than being erased, so the numbers of the others never shift.
class AlsaMixerDevice final : public MixerDevice {
 public:
  // Only active elements are kept, and each one's callback-private pointer is set to this device
  // so that the static ElementChanged can find it; seen_ is filled after elements_ is complete, so
  // the first notice is compared against the values at open time.
  explicit AlsaMixerDevice(snd_mixer_t *mixer) : mixer_(mixer)
  {
    for (snd_mixer_elem_t *elem = snd_mixer_first_elem(mixer_); elem; elem = snd_mixer_elem_next(elem)) {
      if (!snd_mixer_selem_is_active(elem))
        continue;
      snd_mixer_elem_set_callback(elem, &AlsaMixerDevice::ElementChanged);
      snd_mixer_elem_set_callback_private(elem, this);
      elements_.push_back(elem);
    }
    seen_.resize(elements_.size());
    for (int element = 0; element < ElementCount(); ++element)
      seen_[element] = Read(element);
  }

  // Callbacks are cleared before snd_mixer_close, so that closing does not run OnElementChanged on
  // this half-destroyed object; null slots belong to elements that were already removed.
  ~AlsaMixerDevice() override
  {
    for (snd_mixer_elem_t *elem : elements_) {
      if (elem)
        snd_mixer_elem_set_callback(elem, nullptr);
    }
    snd_mixer_close(mixer_);
  }

  int ElementCount() override { return static_cast<int>(elements_.size()); }

  std::string ElementName(int element) override
  {
    snd_mixer_elem_t *elem = At(element);
    return elem ? snd_mixer_selem_get_name(elem) : std::string();
  }

  bool HasVolume(int element, MixerDirection side) override
  {
    snd_mixer_elem_t *elem = At(element);
    if (!elem)
      return false;
    return Playback(side) ? snd_mixer_selem_has_playback_volume(elem) : snd_mixer_selem_has_capture_volume(elem);
  }

  bool HasSwitch(int element, MixerDirection side) override
  {
    snd_mixer_elem_t *elem = At(element);
    if (!elem)
      return false;
    return Playback(side) ? snd_mixer_selem_has_playback_switch(elem) : snd_mixer_selem_has_capture_switch(elem);
  }

  int Channels(int element, MixerDirection side) override
  {
    snd_mixer_elem_t *elem = At(element);
    if (!elem)
      return 0;
    // Counts the channel ids from 0 to SND_MIXER_SCHN_LAST that the side has; an element with
    // front left and front right, for example, gives 2.
    int count = 0;
    for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel)
      count += HasChannel(elem, side, channel) ? 1 : 0;
    return count;
  }

  bool VolumeRange(int element, MixerDirection side, long *min, long *max) override
  {
    if (!HasVolume(element, side))
      return false;
    snd_mixer_elem_t *elem = At(element);
    int result = Playback(side) ? snd_mixer_selem_get_playback_volume_range(elem, min, max)
                                : snd_mixer_selem_get_capture_volume_range(elem, min, max);
    return result >= 0;
  }

  // Reads only the first channel the side has; FirstChannel returns -1 when the side has none, and
  // the read then fails.
  bool ReadVolume(int element, MixerDirection side, long *value) override
  {
    int channel = FirstChannel(element, side);
    if (channel < 0 || !HasVolume(element, side))
      return false;
    snd_mixer_elem_t *elem = At(element);
    auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
    int result = Playback(side) ? snd_mixer_selem_get_playback_volume(elem, id, value)
                                : snd_mixer_selem_get_capture_volume(elem, id, value);
    return result >= 0;
  }

  bool WriteVolume(int element, MixerDirection side, long value) override
  {
    if (!HasVolume(element, side))
      return false;
    snd_mixer_elem_t *elem = At(element);
    // The _all setters give every channel the same value, so any difference between the left and
    // right levels is lost.
    int result = Playback(side) ? snd_mixer_selem_set_playback_volume_all(elem, value)
                                : snd_mixer_selem_set_capture_volume_all(elem, value);
    return result >= 0;
  }

  bool ReadSwitch(int element, MixerDirection side, bool *on) override
  {
    int channel = FirstChannel(element, side);
    if (channel < 0 || !HasSwitch(element, side))
      return false;
    snd_mixer_elem_t *elem = At(element);
    auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
    int value = 0;
    // value starts at 0, so *on is set to false when the read fails, while the return value still
    // reports the failure.
    int result = Playback(side) ? snd_mixer_selem_get_playback_switch(elem, id, &value)
                                : snd_mixer_selem_get_capture_switch(elem, id, &value);
    *on = value != 0;
    return result >= 0;
  }

  bool WriteSwitch(int element, MixerDirection side, bool on) override
  {
    if (!HasSwitch(element, side))
      return false;
    snd_mixer_elem_t *elem = At(element);
    int result = Playback(side) ? snd_mixer_selem_set_playback_switch_all(elem, on ? 1 : 0)
                                : snd_mixer_selem_set_capture_switch_all(elem, on ? 1 : 0);
    return result >= 0;
  }

  std::vector<int> PollDescriptors() override
  {
    std::vector<pollfd> fds = Descriptors();
    std::vector<int> result;
    for (const pollfd &fd : fds)
      result.push_back(fd.fd);
    return result;
  }

  // poll runs with a timeout of 0, so this never blocks; snd_mixer_handle_events runs the element
  // callbacks that fill pending_. Any error, an empty descriptor set, or POLLERR/POLLHUP/POLLNVAL
  // sets gone_ for good: from then on the mixer is no longer polled, and every call ends with
  // kDeviceGone.
  std::vector<MixerEvent> HandleEvents() override
  {
    if (!gone_) {
      std::vector<pollfd> fds = Descriptors();
      unsigned short revents = 0;
      if (fds.empty() || poll(fds.data(), fds.size(), 0) < 0 ||
          snd_mixer_poll_descriptors_revents(mixer_, fds.data(), fds.size(), &revents) < 0 ||
          (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || snd_mixer_handle_events(mixer_) < 0)
        gone_ = true;
    }
    std::vector<MixerEvent> events;
    // Swapping empties pending_, so each notice is returned exactly once, before any kDeviceGone.
    events.swap(pending_);
    if (gone_)
      events.push_back({MixerEvent::Kind::kDeviceGone, -1, -1});
    return events;
  }

 private:
  static bool Playback(MixerDirection side) { return side == MixerDirection::kPlayback; }

  static bool HasChannel(snd_mixer_elem_t *elem, MixerDirection side, int channel)
  {
    auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
    return Playback(side) ? snd_mixer_selem_has_playback_channel(elem, id)
                          : snd_mixer_selem_has_capture_channel(elem, id);
  }

  snd_mixer_elem_t *At(int element) const
  {
    if (element < 0 || element >= static_cast<int>(elements_.size()))
      return nullptr;
    return elements_[element];
  }

  int FirstChannel(int element, MixerDirection side)
  {
    snd_mixer_elem_t *elem = At(element);
    if (!elem)
      return -1;
    for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel) {
      if (HasChannel(elem, side, channel))
        return channel;
    }
    return -1;
  }

  std::vector<pollfd> Descriptors()
  {
    int count = snd_mixer_poll_descriptors_count(mixer_);
    if (count <= 0)
      return {};
    std::vector<pollfd> fds(count);
    int filled = snd_mixer_poll_descriptors(mixer_, fds.data(), count);
    // snd_mixer_poll_descriptors may fill fewer than count; a negative result (an error) leaves
    // the vector empty, which HandleEvents treats as the device being gone.
    fds.resize(std::max(filled, 0));
    return fds;
  }

  SeenValues Read(int element)
  {
    SeenValues values;
    for (MixerDirection side : {MixerDirection::kPlayback, MixerDirection::kCapture}) {
      int index = static_cast<int>(side);
      long volume = 0;
      bool on = false;
      values.volume[index] = ReadVolume(element, side, &volume) ? volume : 0;
      values.on[index] = ReadSwitch(element, side, &on) ? (on ? 1 : 0) : 0;
    }
    return values;
  }

  // A change reported by ALSA for one element: one notice per volume or switch whose value
  // differs from the last one seen; the removal of the element ends its use.
  void OnElementChanged(snd_mixer_elem_t *elem, unsigned int mask)
  {
    auto found = std::find(elements_.begin(), elements_.end(), elem);
    if (found == elements_.end())
      return;
    // The element number is the slot index: the third pointer in elements_ is element 2.
    int element = static_cast<int>(found - elements_.begin());
    // Only a mask that is exactly REMOVE is handled here; nulling the slot makes At return null,
    // so later reads and writes for this element fail instead of using a freed element.
    if (mask == SND_CTL_EVENT_MASK_REMOVE) {
      *found = nullptr;
      pending_.push_back({MixerEvent::Kind::kElementRemoved, -1, element});
      return;
    }
    // Notices without the value bit, such as info-only changes, produce nothing.
    if ((mask & SND_CTL_EVENT_MASK_VALUE) == 0)
      return;
    SeenValues now = Read(element);
    SeenValues &before = seen_[element];
    for (MixerDirection side : {MixerDirection::kPlayback, MixerDirection::kCapture}) {
      int index = static_cast<int>(side);
      // For example, a changed capture volume on element 2 gives control MixerVolumeId(2,
      // kCapture) = 2*4 + 1*2 = 10, and its capture switch gives 11.
      if (now.volume[index] != before.volume[index])
        pending_.push_back({MixerEvent::Kind::kControlChanged, MixerVolumeId(element, side), element});
      if (now.on[index] != before.on[index])
        pending_.push_back({MixerEvent::Kind::kControlChanged, MixerSwitchId(element, side), element});
    }
    // Storing the new values means that a repeated ALSA callback with unchanged values produces no
    // second notice.
    before = now;
  }

  // This is the C callback that ALSA invokes during snd_mixer_handle_events; a null private
  // pointer, left after the destructor has cleared the callback, is ignored.
  static int ElementChanged(snd_mixer_elem_t *elem, unsigned int mask)
  {
    auto *device = static_cast<AlsaMixerDevice *>(snd_mixer_elem_get_callback_private(elem));
    if (device)
      device->OnElementChanged(elem, mask);
    return 0;
  }

  snd_mixer_t *mixer_;
  std::vector<snd_mixer_elem_t *> elements_;
  std::vector<SeenValues> seen_;
  std::vector<MixerEvent> pending_;
  bool gone_ = false;
};

class Alsa final : public MixerBackend {
 public:
  int CardCount() override
  {
    // snd_card_next starts from -1 and yields each card index in turn, then -1 after the last one;
    // an error also ends the count. Cards 0 and 1, for example, give 2.
    int card = -1;
    int count = 0;
    while (snd_card_next(&card) == 0 && card >= 0)
      ++count;
    return count;
  }

  std::unique_ptr<MixerDevice> Open(const std::string &device) override
  {
    snd_mixer_t *mixer = nullptr;
    // Every failure after the open closes the handle before returning null, so the caller gets
    // either an owned device or nothing.
    if (snd_mixer_open(&mixer, 0) < 0)
      return nullptr;
    if (snd_mixer_attach(mixer, device.c_str()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer) < 0) {
      snd_mixer_close(mixer);
      return nullptr;
    }
    return std::make_unique<AlsaMixerDevice>(mixer);
  }
};

}  // namespace

MixerBackend &AlsaMixerBackend()
{
  // A function-local static is built once, on the first call, and the language makes that
  // initialization thread-safe; the same object serves every caller.
  static Alsa backend;
  return backend;
}
