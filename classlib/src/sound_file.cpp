// The devices without hardware: "null" and "wav:<path>", paced in real time.
#include "sound_devices.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps a device in step with the clock: the n-th byte is due at start + n / rate. The start is
// the first transfer. A caller later than `maxLag` is not made to catch up: the clock is moved
// on instead.
class Pacer {
 public:
  Pacer(uint64_t bytesPerSecond, Clock::duration maxLag)
      : bytesPerSecond_(bytesPerSecond > 0 ? bytesPerSecond : 1), maxLag_(maxLag)
  {}

  // The time at which a transfer of len more bytes is complete.
  Clock::time_point Advance(size_t len)
  {
    Clock::time_point now = Clock::now();
    if (!started_) {
      start_ = now;
      started_ = true;
    }
    if (now - DueTime(bytes_) > maxLag_)
      start_ = now - (DueTime(bytes_) - start_);
    bytes_ += len;
    return DueTime(bytes_);
  }

 private:
  Clock::time_point DueTime(uint64_t bytes) const
  {
    // Microseconds: exact enough, and no overflow for years of sound.
    return start_ + std::chrono::microseconds(bytes * 1000000 / bytesPerSecond_);
  }

  uint64_t bytesPerSecond_;
  Clock::duration maxLag_;
  Clock::time_point start_;
  bool started_ = false;
  uint64_t bytes_ = 0;
};

Clock::duration MaxLag(const SoundFormat &format)
{
  uint64_t bufferBytes = uint64_t(std::max(format.bufferSize, 1)) * std::max(format.bufferCount, 1);
  auto buffered = std::chrono::microseconds(bufferBytes * 1000000 / std::max<uint64_t>(format.BytesPerSecond(), 1));
  return std::max<Clock::duration>(buffered, std::chrono::milliseconds(250));
}

class NullDevice : public PSoundChannel::Device {
 public:
  NullDevice(PSoundChannel::Directions dir, const SoundFormat &format)
      : recorder_(dir == PSoundChannel::Recorder), pacer_(format.BytesPerSecond(), MaxLag(format))
  {}

  int Transfer(void *buf, size_t len, const SoundWaiter &waiter) override
  {
    if (recorder_)
      std::memset(buf, 0, len);
    return waiter.waitUntil(pacer_.Advance(len)) ? 0 : EINTR;
  }

 private:
  bool recorder_;
  Pacer pacer_;
};

// --- WAV files -----------------------------------------------------------------------------

uint16_t Le16(const unsigned char *p)
{
  return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Le32(const unsigned char *p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLe16(unsigned char *p, uint16_t v)
{
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLe32(unsigned char *p, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t(v >> (8 * i));
}

constexpr uint16_t WaveFormatPcm = 1;
constexpr uint16_t WaveFormatExtensible = 0xFFFE;
constexpr size_t WavHeaderBytes = 44;

struct FileCloser {
  void operator()(std::FILE *f) const
  {
    if (f != nullptr)
      std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Gives the samples of a WAV file, then silence.
class WavRecorder : public PSoundChannel::Device {
 public:
  WavRecorder(FilePtr file, uint64_t dataBytes, const SoundFormat &format)
      : file_(std::move(file)), remaining_(dataBytes), pacer_(format.BytesPerSecond(), MaxLag(format))
  {}

  // Finds the format and the sample data of the file; 0 or an errno value.
  static int Open(const std::string &path, const SoundFormat &format, std::unique_ptr<PSoundChannel::Device> &device)
  {
    FilePtr file(std::fopen(path.c_str(), "rbe"));
    if (!file)
      return errno;
    unsigned char riff[12];
    if (std::fread(riff, 1, sizeof(riff), file.get()) != sizeof(riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
      return EINVAL;
    bool haveFormat = false;
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    for (;;) {
      unsigned char chunk[8];
      if (std::fread(chunk, 1, sizeof(chunk), file.get()) != sizeof(chunk))
        return EINVAL;  // no data chunk
      uint32_t size = Le32(chunk + 4);
      if (std::memcmp(chunk, "fmt ", 4) == 0) {
        unsigned char fmt[40] = {};
        size_t want = std::min<size_t>(size, sizeof(fmt));
        if (size < 16 || std::fread(fmt, 1, want, file.get()) != want)
          return EINVAL;
        tag = Le16(fmt);
        channels = Le16(fmt + 2);
        rate = Le32(fmt + 4);
        bits = Le16(fmt + 14);
        if (tag == WaveFormatExtensible && size >= 26)
          tag = Le16(fmt + 24);  // the sub-format's first two bytes
        haveFormat = true;
        if (std::fseek(file.get(), long(size - want) + long(size & 1), SEEK_CUR) != 0)
          return EINVAL;
      } else if (std::memcmp(chunk, "data", 4) == 0) {
        if (!haveFormat)
          return EINVAL;
        if (tag != WaveFormatPcm || bits != format.bitsPerSample || channels != format.channels ||
            rate != format.sampleRate)
          return EINVAL;  // the file's format is not the one asked for
        // The data runs to the size given, or to the end of the file when the size was never
        // filled in (0 or all ones) or the file is shorter.
        long start = std::ftell(file.get());
        std::fseek(file.get(), 0, SEEK_END);
        long end = std::ftell(file.get());
        std::fseek(file.get(), start, SEEK_SET);
        uint64_t available = end > start ? uint64_t(end - start) : 0;
        uint64_t dataBytes = (size == 0 || size == 0xFFFFFFFFu) ? available : std::min<uint64_t>(size, available);
        device = std::make_unique<WavRecorder>(std::move(file), dataBytes, format);
        return 0;
      } else if (std::fseek(file.get(), long(size) + long(size & 1), SEEK_CUR) != 0)
        return EINVAL;
    }
  }

  int Transfer(void *buf, size_t len, const SoundWaiter &waiter) override
  {
    size_t got = 0;
    if (remaining_ > 0) {
      size_t want = size_t(std::min<uint64_t>(len, remaining_));
      got = std::fread(buf, 1, want, file_.get());
      if (got < want && std::ferror(file_.get()))
        return EIO;
      remaining_ = got < want ? 0 : remaining_ - got;  // a shorter file ends the samples
    }
    std::memset(static_cast<char *>(buf) + got, 0, len - got);
    return waiter.waitUntil(pacer_.Advance(len)) ? 0 : EINTR;
  }

 private:
  FilePtr file_;
  uint64_t remaining_;
  Pacer pacer_;
};

// Writes what is played to a WAV file; the sizes in the header are filled in by Finish.
class WavPlayer : public PSoundChannel::Device {
 public:
  WavPlayer(FilePtr file, const SoundFormat &format)
      : file_(std::move(file)), pacer_(format.BytesPerSecond(), MaxLag(format))
  {}

  static int Open(const std::string &path, const SoundFormat &format, std::unique_ptr<PSoundChannel::Device> &device)
  {
    FilePtr file(std::fopen(path.c_str(), "wbe"));
    if (!file)
      return errno;
    unsigned char header[WavHeaderBytes];
    FillHeader(header, format, 0);
    if (std::fwrite(header, 1, sizeof(header), file.get()) != sizeof(header))
      return errno != 0 ? errno : EIO;
    device = std::make_unique<WavPlayer>(std::move(file), format);
    return 0;
  }

  int Transfer(void *buf, size_t len, const SoundWaiter &waiter) override
  {
    // The RIFF sizes are 32 bits.
    if (dataBytes_ + len > 0xFFFFFFFFu - WavHeaderBytes)
      return EFBIG;
    size_t written = std::fwrite(buf, 1, len, file_.get());
    dataBytes_ += written;
    if (written < len)
      return errno != 0 ? errno : EIO;
    return waiter.waitUntil(pacer_.Advance(len)) ? 0 : EINTR;
  }

  int Finish() override
  {
    int result = 0;
    if (dataBytes_ & 1) {  // chunks have even sizes
      if (std::fputc(0, file_.get()) == EOF)
        result = EIO;
    }
    unsigned char sizes[4];
    PutLe32(sizes, uint32_t(36 + dataBytes_ + (dataBytes_ & 1)));
    if (std::fseek(file_.get(), 4, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, file_.get()) != 4)
      result = EIO;
    PutLe32(sizes, uint32_t(dataBytes_));
    if (std::fseek(file_.get(), 40, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, file_.get()) != 4)
      result = EIO;
    if (std::fclose(file_.release()) != 0 && result == 0)
      result = errno != 0 ? errno : EIO;
    return result;
  }

 private:
  static void FillHeader(unsigned char *h, const SoundFormat &format, uint32_t dataBytes)
  {
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, WaveFormatPcm);
    PutLe16(h + 22, uint16_t(format.channels));
    PutLe32(h + 24, format.sampleRate);
    PutLe32(h + 28, uint32_t(format.BytesPerSecond()));
    PutLe16(h + 32, uint16_t(format.FrameBytes()));
    PutLe16(h + 34, uint16_t(format.bitsPerSample));
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
  }

  FilePtr file_;
  uint64_t dataBytes_ = 0;
  Pacer pacer_;
};

}  // namespace

namespace ptlib_sound {

int OpenDevice(const PString &name, PSoundChannel::Directions dir, const SoundFormat &format,
               std::unique_ptr<PSoundChannel::Device> &device)
{
  if (name == "null") {
    device = std::make_unique<NullDevice>(dir, format);
    return 0;
  }
  if (name.Left(4) == "wav:") {
    std::string path = name.Mid(4).str();
    if (path.empty())
      return EINVAL;
    return dir == PSoundChannel::Recorder ? WavRecorder::Open(path, format, device)
                                          : WavPlayer::Open(path, format, device);
  }
  return OpenAlsaDevice(name.str(), dir, format, device);
}

}  // namespace ptlib_sound
