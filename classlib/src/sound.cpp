// Sound channels: 16-bit PCM recording and playing.
#include <ptlib/sound.h>

#include <cerrno>
#include <cstdlib>

#include "sound_devices.h"

namespace {

// Guards defaultDevices, which every channel shares; each channel's own state is guarded by its
// mutex_ instead.
std::mutex defaultsMutex;
// Slot 0 is the recorder and slot 1 the player (see DirectionIndex). An empty entry means no
// default was set, and GetDefaultDevice then falls back to the environment and ALSA.
PString defaultDevices[2];  // by direction, set by SetDefaultDevice

int DirectionIndex(PSoundChannel::Directions dir)
{
  // Any value other than Player lands in slot 0, so the two-entry array is never indexed out of
  // range.
  return dir == PSoundChannel::Player ? 1 : 0;
}

}  // namespace

PSoundChannel::PSoundChannel() = default;

PSoundChannel::PSoundChannel(const PString &device, Directions dir, unsigned numChannels, unsigned sampleRate,
                             unsigned bitsPerSample)
{
  // The result of Open is dropped here; a caller learns of failure through IsOpen or the channel's
  // error values.
  Open(device, dir, numChannels, sampleRate, bitsPerSample);
}

PSoundChannel::~PSoundChannel()
{
  // On a channel that was never opened, Close only records NotOpen, so destroying it is harmless.
  Close();
}

PStringList PSoundChannel::GetDeviceNames(Directions dir)
{
  // ALSA names come first and "null" is appended last, so the list is never empty, even without a
  // sound card.
  PStringList names = ptlib_sound::AlsaDeviceNames(dir);
  names.AppendString("null");
  return names;
}

PString PSoundChannel::GetDefaultDevice(Directions dir)
{
  {
    // The lock is released before getenv and the ALSA probe, so a slow device probe does not block
    // SetDefaultDevice.
    std::lock_guard<std::mutex> lock(defaultsMutex);
    if (!defaultDevices[DirectionIndex(dir)].IsEmpty())
      return defaultDevices[DirectionIndex(dir)];
  }
  // The order is: the value given to SetDefaultDevice, then a non-empty environment variable for
  // the direction, then "default" if ALSA can open it or reports it busy, and "null" otherwise.
  const char *env = std::getenv(dir == Player ? "ORVANE_SOUND_PLAYER" : "ORVANE_SOUND_RECORDER");
  if (env != nullptr && *env != '\0')
    return PString(env);
  return ptlib_sound::AlsaDefaultOpens(dir) ? PString("default") : PString("null");
}

void PSoundChannel::SetDefaultDevice(Directions dir, const PString &device)
{
  std::lock_guard<std::mutex> lock(defaultsMutex);
  defaultDevices[DirectionIndex(dir)] = device;
}

BOOL PSoundChannel::Open(const PString &device, Directions dir, unsigned numChannels, unsigned sampleRate,
                         unsigned bitsPerSample)
{
  // Any device already open is closed first, so a failed Open leaves the channel closed rather
  // than on the old device.
  Close();
  // Only 16-bit samples, 1 to 8 channels and 1000 to 192000 Hz are accepted. For example, 2
  // channels at 48000 Hz passes, while 8 bits fails with EINVAL before any device is touched.
  if (bitsPerSample != 16 || numChannels < 1 || numChannels > 8 || sampleRate < 1000 || sampleRate > 192000)
    return SetErrorValues(BadParameter, EINVAL, LastGeneralError);
  SoundFormat format;
  format.channels = numChannels;
  format.sampleRate = sampleRate;
  format.bitsPerSample = bitsPerSample;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The buffer settings are read under the lock because SetBuffers may run on another thread;
    // the device treats them as a wish.
    format.bufferSize = bufferSize_;
    format.bufferCount = bufferCount_;
  }
  std::unique_ptr<Device> opened;
  // OpenDevice chooses the null, wav: or ALSA device from the name and returns an errno value. The
  // channel's fields change only after it succeeds.
  if (int err = ptlib_sound::OpenDevice(device, dir, format, opened); err != 0)
    return ConvertOSError(err, LastGeneralError);
  std::lock_guard<std::mutex> lock(mutex_);
  device_ = std::move(opened);
  name_ = device;
  direction_ = dir;
  channels_ = numChannels;
  sampleRate_ = sampleRate;
  bitsPerSample_ = bitsPerSample;
  return SetErrorValues(NoError, 0, LastGeneralError);
}

BOOL PSoundChannel::IsOpen() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return device_ != nullptr && !closing_;
}

BOOL PSoundChannel::Close()
{
  std::unique_ptr<Device> device;
  {
    // Setting closing_ makes new transfers fail with NotOpen and makes IsOpen report false. The
    // notify wakes devices pacing in WaitUntil so they return EINTR. The wait then holds until
    // busy_ is zero, that is, until no Transfer still uses the raw device pointer.
    std::unique_lock<std::mutex> lock(mutex_);
    if (device_ == nullptr || closing_)
      return SetErrorValues(NotOpen, EBADF, LastGeneralError);
    closing_ = true;
    changed_.notify_all();  // ends paced waits
    changed_.wait(lock, [this] { return busy_ == 0; });
    // The device is moved out and closing_ cleared under the lock. Finish then runs without the
    // lock, and the device is destroyed when this function returns.
    device = std::move(device_);
    closing_ = false;
  }
  return ConvertOSError(device->Finish(), LastGeneralError);
}

bool PSoundChannel::WaitUntil(std::chrono::steady_clock::time_point deadline)
{
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns true when the deadline passes, and false as soon as Close sets closing_; devices get
  // this as SoundWaiter::waitUntil.
  return !changed_.wait_until(lock, deadline, [this] { return closing_; });
}

BOOL PSoundChannel::Transfer(void *buf, PINDEX len, ErrorGroup group)
{
  bool reading = group == LastReadError;
  // The count is reset first, so every failure below reports zero bytes transferred.
  if (reading)
    SetLastReadCount(0);
  else
    SetLastWriteCount(0);
  // A null buffer is allowed only with a length of 0, which transfers nothing.
  if (len < 0 || (buf == nullptr && len > 0))
    return SetErrorValues(BadParameter, EINVAL, group);
  Device *device;
  size_t frameBytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ == nullptr || closing_)
      return SetErrorValues(NotOpen, EBADF, group);
    // Reading from a player, or writing to a recorder, fails with BadParameter.
    if ((direction_ == Recorder) != reading)
      return SetErrorValues(BadParameter, EBADF, group);
    // The raw pointer is used after the lock is dropped. It stays valid because busy_ is above
    // zero, and Close waits for it to reach zero before taking device_.
    device = device_.get();
    frameBytes = channels_ * (bitsPerSample_ / 8);
    ++busy_;
  }
  // The length is rounded down to whole frames. With 2 channels (4 bytes a frame), len 10 gives 8
  // bytes, and the reported count is 8, not 10.
  size_t bytes = size_t(len) / frameBytes * frameBytes;
  SoundWaiter waiter{[this](std::chrono::steady_clock::time_point t) { return WaitUntil(t); },
                     [this] {
                       std::lock_guard<std::mutex> lock(mutex_);
                       return closing_;
                     }};
  int err = device->Transfer(buf, bytes, waiter);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The last transfer to leave wakes a Close that is waiting for busy_ to reach zero.
    if (--busy_ == 0)
      changed_.notify_all();
  }
  // On error the count stays 0, even if the device moved part of the data.
  if (err != 0)
    return ConvertOSError(err, group);
  if (reading)
    SetLastReadCount(PINDEX(bytes));
  else
    SetLastWriteCount(PINDEX(bytes));
  return SetErrorValues(NoError, 0, group);
}

BOOL PSoundChannel::Read(void *buf, PINDEX len)
{
  return Transfer(buf, len, LastReadError);
}

BOOL PSoundChannel::Write(const void *buf, PINDEX len)
{
  // Write and Read share Transfer, and the cast exists only to do so.
  return Transfer(const_cast<void *>(buf), len, LastWriteError);
}

BOOL PSoundChannel::SetBuffers(PINDEX size, PINDEX count)
{
  // The values are only stored; they reach a device at its next Open, and an open device keeps its
  // buffering.
  if (size <= 0 || count <= 0)
    return SetErrorValues(BadParameter, EINVAL, LastGeneralError);
  std::lock_guard<std::mutex> lock(mutex_);
  bufferSize_ = size;
  bufferCount_ = count;
  return TRUE;
}

BOOL PSoundChannel::GetBuffers(PINDEX &size, PINDEX &count) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  size = bufferSize_;
  count = bufferCount_;
  return TRUE;
}

BOOL PSoundChannel::SetVolume(unsigned volume)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (device_ == nullptr)
    return SetErrorValues(NotOpen, EBADF, LastGeneralError);
  if (!device_->HasVolume())
    return SetErrorValues(BadParameter, ENOTSUP, LastGeneralError);
  // The volume is only kept in the channel, clamped to 100 (150 becomes 100). Devices whose
  // HasVolume is false, such as ALSA, get ENOTSUP instead.
  volume_ = volume > 100 ? 100 : volume;
  return TRUE;
}

BOOL PSoundChannel::GetVolume(unsigned &volume)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (device_ == nullptr)
    return SetErrorValues(NotOpen, EBADF, LastGeneralError);
  if (!device_->HasVolume())
    return SetErrorValues(BadParameter, ENOTSUP, LastGeneralError);
  // The stored value is returned whether or not SetVolume was ever called on this device.
  volume = volume_;
  return TRUE;
}

PString PSoundChannel::GetName() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  // These getters return the values of the last successful Open, and they keep them after Close.
  return name_;
}

PSoundChannel::Directions PSoundChannel::GetDirection() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return direction_;
}

unsigned PSoundChannel::GetChannels() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_;
}

unsigned PSoundChannel::GetSampleRate() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return sampleRate_;
}

unsigned PSoundChannel::GetSampleSize() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return bitsPerSample_;
}
