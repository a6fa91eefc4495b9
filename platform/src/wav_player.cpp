// Plays a WAV file once or in a loop on a thread of its own, through the class library's sound.
#include "platform/wav_player.h"

#include <ptlib/sound.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Guards the process-wide default device; an empty name means the choice falls through to
// GetDefaultDevice's other sources.
std::mutex defaultDeviceMutex;
std::string defaultDevice;  // set by SetDefaultDevice

// Frames written at a time: 20 ms, so that a new gain is heard at once.
constexpr unsigned kChunksPerSecond = 50;

// Gain runs from 0 to 0xFFFF, where 0xFFFF leaves a sample unchanged. Example: 1000 at 0x8000
// gives 500.
int16_t ApplyGain(int16_t sample, uint32_t gain)
{
  return int16_t(int32_t(sample) * int32_t(gain) / 0xFFFF);
}

}  // namespace

// Owned by the player. The thread holds only a reference, so the object must stay alive until
// StopPlayback has joined that thread.
struct WavPlayer::Playback {
  WavSound sound;
  bool loop = false;
  PSoundChannel channel;
  std::atomic<bool> done{false};
};

WavPlayer::WavPlayer() = default;

WavPlayer::~WavPlayer()
{
  Stop();
}

bool WavPlayer::Play(const std::string& path, bool loop, std::string* error)
{
  WavSound sound;
  if (!LoadWavFile(path, sound, error)) {
    // A file that cannot be loaded also stops whatever was playing.
    Stop();
    return false;
  }
  return PlaySound(std::move(sound), loop, error);
}

bool WavPlayer::PlaySound(WavSound sound, bool loop, std::string* error)
{
  // Held across stop and start, so two Play or Stop calls cannot interleave. The old sound is
  // closed before the device is opened again.
  std::lock_guard<std::mutex> control(control_);
  StopPlayback();
  if (sound.Frames() == 0) {
    if (error != nullptr)
      *error = "no sound";
    return false;
  }
  auto playback = std::make_unique<Playback>();
  playback->loop = loop;
  const std::string device = Device();
  // A buffer of a chunk, so that Stop is heard within a chunk or two.
  const unsigned frameBytes = sound.channels * 2;
  // Example: 44100 Hz stereo gives 882 frames × 4 bytes, so two 3528-byte buffers. The channel
  // always takes 16-bit samples, whatever the file's width.
  playback->channel.SetBuffers(PINDEX(std::max(1u, sound.sampleRate / kChunksPerSecond) * frameBytes), 2);
  if (!playback->channel.Open(PString(device.c_str()), PSoundChannel::Player, sound.channels, sound.sampleRate, 16)) {
    if (error != nullptr)
      *error = "cannot open sound device \"" + device + "\": " + playback->channel.GetErrorText().str();
    // On failure playback_ stays empty, so IsPlaying reports false.
    return false;
  }
  playback->sound = std::move(sound);
  std::lock_guard<std::mutex> lock(mutex_);
  playback_ = std::move(playback);
  // The Playback object lives on the heap, so the reference stays valid after the unique_ptr is
  // moved into playback_.
  thread_ = std::thread(&WavPlayer::Run, std::ref(*playback_), std::cref(volume_));
  return true;
}

void WavPlayer::Run(Playback& playback, const std::atomic<uint32_t>& volume)
{
  const WavSound& sound = playback.sound;
  const std::size_t chunkSamples = std::max<std::size_t>(1, sound.sampleRate / kChunksPerSecond) * sound.channels;
  std::vector<int16_t> chunk;
  chunk.reserve(chunkSamples);
  do {
    for (std::size_t start = 0; start < sound.samples.size(); start += chunkSamples) {
      const std::size_t count = std::min(chunkSamples, sound.samples.size() - start);
      // Read once per chunk, so a new volume is heard from the next chunk on. The low 16 bits are
      // the left gain and the high 16 bits the right gain; mono uses the low half.
      const uint32_t gain = volume.load(std::memory_order_relaxed);
      const uint32_t left = gain & 0xFFFF;
      const uint32_t right = sound.channels == 2 ? gain >> 16 : left;
      chunk.assign(sound.samples.begin() + long(start), sound.samples.begin() + long(start + count));
      // chunkSamples is a multiple of the channel count, so even indices are left samples at the
      // start of every chunk.
      for (std::size_t i = 0; i < count; ++i)
        chunk[i] = ApplyGain(chunk[i], i % sound.channels == 0 ? left : right);
      // Fails once Stop closes the channel.
      if (!playback.channel.Write(chunk.data(), PINDEX(count * sizeof(int16_t)))) {
        playback.done = true;
        return;
      }
    }
  } while (playback.loop);
  // Hands the device back (and completes a "wav:" file) as soon as the sound has ended.
  playback.channel.Close();
  playback.done = true;
}

void WavPlayer::Stop()
{
  std::lock_guard<std::mutex> control(control_);
  StopPlayback();
}

void WavPlayer::StopPlayback()
{
  // Ownership is taken under mutex_, and the close and join happen outside it, so IsPlaying never
  // waits for the join.
  std::unique_ptr<Playback> playback;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    playback = std::move(playback_);
    thread = std::move(thread_);
  }
  if (!playback)
    return;
  playback->channel.Close();  // ends a paced write at once
  // The Playback object is freed only after the join, once the thread no longer uses it.
  if (thread.joinable())
    thread.join();
}

bool WavPlayer::IsPlaying() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Also false once a sound has ended on its own, before Stop is called.
  return playback_ != nullptr && !playback_->done;
}

void WavPlayer::SetVolume(uint32_t volume)
{
  // Packs the gains as Run reads them: left in the low 16 bits, right in the high 16 bits.
  volume_ = volume;
}

uint32_t WavPlayer::GetVolume() const
{
  return volume_;
}

void WavPlayer::SetDevice(const std::string& device)
{
  std::lock_guard<std::mutex> lock(mutex_);
  device_ = device;
}

// The player's own device comes first; with none set, the process-wide choice is used.
std::string WavPlayer::Device() const
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!device_.empty())
      return device_;
  }
  return GetDefaultDevice();
}

void WavPlayer::SetDefaultDevice(const std::string& device)
{
  std::lock_guard<std::mutex> lock(defaultDeviceMutex);
  defaultDevice = device;
}

// Order: the device set by SetDefaultDevice, then the environment variable, then the library's
// default player device.
std::string WavPlayer::GetDefaultDevice()
{
  {
    std::lock_guard<std::mutex> lock(defaultDeviceMutex);
    if (!defaultDevice.empty())
      return defaultDevice;
  }
  const char* env = std::getenv("ORVANE_RING_PLAYER");
  if (env != nullptr && *env != '\0')
    return env;
  return PSoundChannel::GetDefaultDevice(PSoundChannel::Player).str();
}
