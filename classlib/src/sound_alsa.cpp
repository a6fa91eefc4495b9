// The ALSA PCM devices.
#include "sound_devices.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace {

// ALSA prints its own messages on standard error (for instance when there is no sound card);
// the library reports through its return values instead.
void SilentAlsaErrors(const char *, int, const char *, int, const char *, ...) {}

void QuietAlsa()
{
  static std::once_flag once;
  // call_once installs the silent handler once per process, even when several threads reach it
  // first together.
  std::call_once(once, [] { snd_lib_error_set_handler(&SilentAlsaErrors); });
}

snd_pcm_stream_t StreamOf(PSoundChannel::Directions dir)
{
  return dir == PSoundChannel::Recorder ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// Owns the PCM handle, which Finish or the destructor closes. Finish sets pcm_ to null so the
// handle is not closed twice.
class AlsaDevice : public PSoundChannel::Device {
 public:
  AlsaDevice(snd_pcm_t *pcm, bool player, size_t frameBytes) : pcm_(pcm), player_(player), frameBytes_(frameBytes) {}
  ~AlsaDevice() override
  {
    if (pcm_ != nullptr)
      snd_pcm_close(pcm_);
  }

  // The descriptor runs non-blocking, so that a Close from another thread is seen within
  // 100 ms even when the device delivers nothing.
  int Transfer(void *buf, size_t len, const SoundWaiter &waiter) override
  {
    char *p = static_cast<char *>(buf);
    // The channel passes only whole frames, so this division has no remainder.
    snd_pcm_uframes_t frames = len / frameBytes_;
    while (frames > 0) {
      // Checked before every attempt, so a Close is seen between the 100 ms waits below.
      if (waiter.interrupted())
        return EINTR;
      snd_pcm_sframes_t r = player_ ? snd_pcm_writei(pcm_, p, frames) : snd_pcm_readi(pcm_, p, frames);
      // EAGAIN means there is no room or no data yet. The code waits up to 100 ms for the device,
      // ignoring the result, and loops back to the interrupt check.
      if (r == -EAGAIN) {
        snd_pcm_wait(pcm_, 100);
        continue;
      }
      if (r < 0) {
        // Overrun, underrun or suspend: recover and go on; anything else is an error.
        int e = snd_pcm_recover(pcm_, int(r), 1);
        if (e < 0)
          return -e;
        continue;
      }
      // A partial transfer moves on by the frames actually done. For example, 160 frames asked
      // with 100 done at 4 bytes a frame moves p by 400 bytes and leaves 60 frames.
      p += size_t(r) * frameBytes_;
      frames -= snd_pcm_uframes_t(r);
    }
    return 0;
  }

  int Finish() override
  {
    if (player_) {
      // Let what was written play out.
      snd_pcm_nonblock(pcm_, 0);
      // drain blocks until the queued frames have played, which is why blocking mode is set first.
      snd_pcm_drain(pcm_);
    }
    int r = snd_pcm_close(pcm_);
    // Cleared so the destructor does not close the handle again.
    pcm_ = nullptr;
    return r < 0 ? -r : 0;
  }

  // Returning false makes the channel's SetVolume and GetVolume fail with ENOTSUP for ALSA
  // devices.
  bool HasVolume() const override { return false; }

 private:
  snd_pcm_t *pcm_;
  bool player_;
  size_t frameBytes_;
};

int ConfigureHardware(snd_pcm_t *pcm, const SoundFormat &format)
{
  snd_pcm_hw_params_t *hw;
  snd_pcm_hw_params_alloca(&hw);
  // Each setting runs only if the previous one succeeded, so r carries the first failure.
  int r = snd_pcm_hw_params_any(pcm, hw);
  if (r >= 0)
    r = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (r >= 0)
    r = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16);
  if (r >= 0)
    r = snd_pcm_hw_params_set_channels(pcm, hw, format.channels);
  unsigned rate = format.sampleRate;
  if (r >= 0)
    r = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
  // The rate must be exact. A device that offers only 48000 Hz when 11025 is asked fails with
  // EINVAL, rather than playing at the wrong speed.
  if (r >= 0 && rate != format.sampleRate)
    r = -EINVAL;
  if (r < 0)
    return -r;
  // The buffering is a wish: the device may round it.
  snd_pcm_uframes_t period = snd_pcm_uframes_t(format.bufferSize) / format.FrameBytes();
  if (period > 0)
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
  // At least 2 periods are asked for. The results of both "near" calls are ignored, because only
  // the final install can fail the open.
  unsigned periods = unsigned(format.bufferCount > 1 ? format.bufferCount : 2);
  snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr);
  r = snd_pcm_hw_params(pcm, hw);
  if (r >= 0)
    r = snd_pcm_prepare(pcm);
  return r < 0 ? -r : 0;
}

}  // namespace

namespace ptlib_sound {

int OpenAlsaDevice(const std::string &name, PSoundChannel::Directions dir, const SoundFormat &format,
                   std::unique_ptr<PSoundChannel::Device> &device)
{
  QuietAlsa();
  if (format.bitsPerSample != 16)
    return EINVAL;
  snd_pcm_t *pcm = nullptr;
  // Opened non-blocking; AlsaDevice::Transfer relies on getting EAGAIN instead of blocking.
  int r = snd_pcm_open(&pcm, name.c_str(), StreamOf(dir), SND_PCM_NONBLOCK);
  if (r < 0)
    return r == -ENOENT || r == -ENODEV || r == -EINVAL ? ENOENT : -r;
  if (int e = ConfigureHardware(pcm, format); e != 0) {
    // No AlsaDevice owns the handle yet, so it is closed here on a configuration failure.
    snd_pcm_close(pcm);
    return e;
  }
  device = std::make_unique<AlsaDevice>(pcm, dir == PSoundChannel::Player, format.FrameBytes());
  return 0;
}

PStringList AlsaDeviceNames(PSoundChannel::Directions dir)
{
  QuietAlsa();
  PStringList names;
  if (AlsaDefaultOpens(dir))
    names.AppendString("default");
  int card = -1;
  // snd_card_next yields -1 after the last card, which ends the loop.
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t *ctl = nullptr;
    if (snd_ctl_open(&ctl, PString::psprintf("hw:%d", card).c_str(), 0) < 0)
      continue;
    snd_ctl_card_info_t *info;
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(ctl, info) >= 0) {
      PString id = snd_ctl_card_info_get_id(info);
      int dev = -1;
      while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
        snd_pcm_info_t *pcmInfo;
        snd_pcm_info_alloca(&pcmInfo);
        snd_pcm_info_set_device(pcmInfo, unsigned(dev));
        snd_pcm_info_set_subdevice(pcmInfo, 0);
        snd_pcm_info_set_stream(pcmInfo, StreamOf(dir));
        // Only devices whose first subdevice supports this direction's stream are listed, named by
        // card id and device number.
        if (snd_ctl_pcm_info(ctl, pcmInfo) >= 0)
          names.AppendString(PString::psprintf("plughw:CARD=%s,DEV=%d", id.c_str(), dev));
      }
    }
    snd_ctl_close(ctl);
  }
  return names;
}

bool AlsaDefaultOpens(PSoundChannel::Directions dir)
{
  QuietAlsa();
  snd_pcm_t *pcm = nullptr;
  int r = snd_pcm_open(&pcm, "default", StreamOf(dir), SND_PCM_NONBLOCK);
  // Busy still counts as present, so a device already opened for this direction stays listed as
  // the default.
  if (r == -EBUSY)
    return true;  // it is there, only in use at the moment (perhaps by this program)
  if (r < 0)
    return false;
  // This open is only a probe, so the handle is closed at once.
  snd_pcm_close(pcm);
  return true;
}

}  // namespace ptlib_sound
