// Sound channels: 16-bit PCM recording and playing.
//
// Devices:
// - the ALSA PCM devices: "default" and, per card and PCM device, "plughw:CARD=<id>,DEV=<n>"
//   (any other ALSA PCM name may be opened too);
// - "null": records silence and swallows what is played;
// - "wav:<path>": as a recorder, gives the samples of the WAV file (16-bit PCM with the channel
//   count and rate of the Open) and then silence; as a player, writes what is played to a new
//   WAV file whose header is completed on Close.
// "null" and "wav:" are paced in real time against the time of the first Read or Write, so a
// Read or Write of N bytes takes N / (rate * channels * 2) seconds on average, without drift; a
// caller that falls behind by more than the buffers (SetBuffers, at least 250 ms) is not made
// to catch up. Samples are in the machine's byte order.
//
// Threads: one thread reads or writes while another may Close; Close ends a paced wait at once.
#pragma once

#include <ptlib/channel.h>
#include <ptlib/pstring.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class PSoundChannel : public PChannel {
  PCLASSINFO(PSoundChannel, PChannel);

 public:
  enum Directions { Recorder, Player };

  PSoundChannel();
  PSoundChannel(const PString& device, Directions dir, unsigned numChannels = 1, unsigned sampleRate = 8000,
                unsigned bitsPerSample = 16);
  ~PSoundChannel() override;

  // The devices of the direction: the ALSA devices that exist, then "null" ("wav:<path>" names
  // are not listed). Without sound hardware this is just "null".
  static PStringList GetDeviceNames(Directions dir);
  // SetDefaultDevice's value, else the environment variable ORVANE_SOUND_RECORDER or
  // ORVANE_SOUND_PLAYER, else "default" when ALSA can open it, else "null".
  static PString GetDefaultDevice(Directions dir);
  // Sets the default device of the direction; the empty string restores the rule above.
  static void SetDefaultDevice(Directions dir, const PString& device);

  // Opens the device (closing any open one). Only 16 bits per sample are supported.
  BOOL Open(const PString& device, Directions dir, unsigned numChannels = 1, unsigned sampleRate = 8000,
            unsigned bitsPerSample = 16);
  BOOL IsOpen() const override;
  BOOL Close() override;

  // Fills the whole buffer (len is rounded down to whole frames), waiting as the device does.
  BOOL Read(void* buf, PINDEX len) override;
  // Plays the whole buffer (whole frames), waiting as the device does.
  BOOL Write(const void* buf, PINDEX len) override;

  // Buffering: count buffers of size bytes. Applied to ALSA devices at Open; for "null" and
  // "wav:" they set how far a late caller may fall behind.
  BOOL SetBuffers(PINDEX size, PINDEX count = 2);
  BOOL GetBuffers(PINDEX& size, PINDEX& count) const;

  // Volume 0 to 100. The "null" and "wav:" devices keep the value without applying it; ALSA
  // devices have no volume here (FALSE): the mixer controls it.
  BOOL SetVolume(unsigned volume);
  BOOL GetVolume(unsigned& volume);

  PString GetName() const override;
  Directions GetDirection() const;
  unsigned GetChannels() const;
  unsigned GetSampleRate() const;
  unsigned GetSampleSize() const;  // bits

  class Device;  // an open device

 private:
  // Runs one transfer on the device with the channel marked busy, so that Close waits for it.
  BOOL Transfer(void* buf, PINDEX len, ErrorGroup group);
  // Waits until the deadline; FALSE when Close interrupted it.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<Device> device_;
  int busy_ = 0;
  bool closing_ = false;
  PString name_;
  Directions direction_ = Recorder;
  unsigned channels_ = 1;
  unsigned sampleRate_ = 8000;
  unsigned bitsPerSample_ = 16;
  PINDEX bufferSize_ = 320;
  PINDEX bufferCount_ = 2;
  unsigned volume_ = 100;
};
