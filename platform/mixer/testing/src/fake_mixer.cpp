// A sound card in memory for the tests of the volume controls and of their users.
#include "mixer_testing/fake_mixer.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace mixer_testing {

namespace {

// Every channel starts at the same value, and the switch, when there is one, starts on.
FakeSide VolumeSide(long min, long max, long value, int channels, bool withSwitch)
{
  FakeSide side;
  side.hasVolume = true;
  side.min = min;
  side.max = max;
  side.values.assign(channels, value);
  side.hasSwitch = withSwitch;
  return side;
}

// The direction's value indexes FakeElement::side directly, so playback must map to 0 and capture
// to 1 to agree with Playback() and Capture().
int Index(MixerDirection side)
{
  return static_cast<int>(side);
}

}  // namespace

FakeElement PlaybackElement(const std::string& name, long min, long max, long value, int channels, bool withSwitch)
{
  FakeElement element;
  element.name = name;
  element.Playback() = VolumeSide(min, max, value, channels, withSwitch);
  return element;
}

FakeElement CaptureElement(const std::string& name, long min, long max, long value, int channels, bool withSwitch)
{
  FakeElement element;
  element.name = name;
  element.Capture() = VolumeSide(min, max, value, channels, withSwitch);
  return element;
}

FakeElement CaptureSwitchOnly(const std::string& name)
{
  FakeElement element;
  element.name = name;
  element.Capture().hasSwitch = true;
  // With one value and no volume, Channels reports 1 while HasVolume stays false.
  element.Capture().values.assign(1, 0);
  return element;
}

// One opened mixer on the card: its own descriptor (an eventfd) and queue of notices.
class FakeMixerDevice final : public MixerDevice {
 public:
  // Registering with the card lets Broadcast reach this mixer. The eventfd is nonblocking, so a
  // read with nothing posted returns at once.
  explicit FakeMixerDevice(std::shared_ptr<FakeMixerCard> card)
      : card_(std::move(card)), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
  {
    card_->devices_.push_back(this);
  }

  // Unregistering keeps later broadcasts away from this mixer and keeps OpenMixers counting only
  // the live ones.
  ~FakeMixerDevice() override
  {
    auto& devices = card_->devices_;
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
    if (fd_ >= 0)
      close(fd_);
  }

  // The event is queued and the eventfd counter raised, which makes the descriptor readable and
  // fires the owner's socket notifier. Several posts before a read add up in one counter and are
  // all taken by a single HandleEvents.
  void Post(const MixerEvent& event)
  {
    pending_.push_back(event);
    std::uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
  }

  int ElementCount() override { return card_->ElementCount(); }

  std::string ElementName(int element) override
  {
    FakeElement* e = At(element);
    return e ? e->name : std::string();
  }

  bool HasVolume(int element, MixerDirection side) override
  {
    FakeElement* e = At(element);
    return e && e->side[Index(side)].hasVolume;
  }

  bool HasSwitch(int element, MixerDirection side) override
  {
    FakeElement* e = At(element);
    return e && e->side[Index(side)].hasSwitch;
  }

  int Channels(int element, MixerDirection side) override
  {
    FakeElement* e = At(element);
    return e ? static_cast<int>(e->side[Index(side)].values.size()) : 0;
  }

  bool VolumeRange(int element, MixerDirection side, long* min, long* max) override
  {
    if (!HasVolume(element, side))
      return false;
    const FakeSide& s = At(element)->side[Index(side)];
    *min = s.min;
    *max = s.max;
    return true;
  }

  bool ReadVolume(int element, MixerDirection side, long* value) override
  {
    // With failReads set, HasVolume stays true, so a control built earlier remains available while
    // its reads give -1.
    if (!HasVolume(element, side) || card_->failReads || At(element)->side[Index(side)].values.empty())
      return false;
    *value = At(element)->side[Index(side)].values.front();
    return true;
  }

  bool WriteVolume(int element, MixerDirection side, long value) override
  {
    if (!HasVolume(element, side))
      return false;
    // Every write is counted, even one that leaves the value unchanged. ChangeVolume then notifies
    // every open mixer, this one included.
    ++card_->volumeWrites;
    card_->ChangeVolume(element, side, value);
    return true;
  }

  bool ReadSwitch(int element, MixerDirection side, bool* on) override
  {
    if (!HasSwitch(element, side) || card_->failReads)
      return false;
    *on = At(element)->side[Index(side)].on;
    return true;
  }

  bool WriteSwitch(int element, MixerDirection side, bool on) override
  {
    if (!HasSwitch(element, side))
      return false;
    ++card_->switchWrites;
    card_->ChangeSwitch(element, side, on);
    return true;
  }

  std::vector<int> PollDescriptors() override { return {fd_}; }

  // Reading resets the eventfd counter, so the descriptor stays quiet until the next Post. The
  // swap hands over the whole queue and leaves it empty.
  std::vector<MixerEvent> HandleEvents() override
  {
    std::uint64_t count = 0;
    (void)!read(fd_, &count, sizeof count);
    std::vector<MixerEvent> events;
    events.swap(pending_);
    return events;
  }

  size_t Unhandled() const { return pending_.size(); }

 private:
  FakeElement* At(int element)
  {
    // An out-of-range index, a removed element or a removed card all give null, so every query
    // fails as if the element were gone.
    if (element < 0 || element >= card_->ElementCount() || card_->Removed())
      return nullptr;
    FakeElement& e = card_->Element(element);
    return e.removed ? nullptr : &e;
  }

  std::shared_ptr<FakeMixerCard> card_;
  int fd_;
  std::vector<MixerEvent> pending_;
};

int FakeMixerCard::UnhandledNotices() const
{
  size_t count = 0;
  for (const FakeMixerDevice* device : devices_)
    count += device->Unhandled();
  return static_cast<int>(count);
}

int FakeMixerCard::Add(FakeElement element)
{
  elements_.push_back(std::move(element));
  // The new element's index is its position in the vector.
  return ElementCount() - 1;
}

void FakeMixerCard::Broadcast(const MixerEvent& event)
{
  for (FakeMixerDevice* device : devices_)
    device->Post(event);
}

void FakeMixerCard::ChangeVolume(int element, MixerDirection side, long value)
{
  FakeSide& s = Element(element).side[Index(side)];
  // A write sets every channel to the same value.
  std::fill(s.values.begin(), s.values.end(), value);
  Notify(MixerVolumeId(element, side), element);
}

void FakeMixerCard::ChangeSwitch(int element, MixerDirection side, bool on)
{
  Element(element).side[Index(side)].on = on;
  Notify(MixerSwitchId(element, side), element);
}

void FakeMixerCard::Notify(int control, int element)
{
  Broadcast({MixerEvent::Kind::kControlChanged, control, element});
}

void FakeMixerCard::RemoveElement(int element)
{
  Element(element).removed = true;
  // The control is -1 because the notice concerns the element as a whole.
  Broadcast({MixerEvent::Kind::kElementRemoved, -1, element});
}

void FakeMixerCard::Remove()
{
  removed_ = true;
  // From now on Open returns null and At returns null for every element.
  Broadcast({MixerEvent::Kind::kDeviceGone, -1, -1});
}

std::unique_ptr<MixerDevice> FakeMixerBackend::Open(const std::string& device)
{
  // The name is recorded before any failure, so tests can check it even when opening fails.
  lastDevice = device;
  if (failOpen || cards <= 0 || card->Removed())
    return nullptr;
  return std::make_unique<FakeMixerDevice>(card);
}

}  // namespace mixer_testing
