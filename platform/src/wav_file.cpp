// WAV files as the ring sound uses them: a bounded RIFF reader for PCM sound.
#include "platform/wav_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kMinFormatBytes = 16;
// Size of a WAVE_FORMAT_EXTENSIBLE body: 16 base bytes plus 24 extension bytes that end in the
// sub-format.
constexpr std::size_t kExtensibleFormatBytes = 40;  // with the sub-format's GUID

// Little-endian, as RIFF stores all its numbers.
uint16_t Le16(const unsigned char *p)
{
  return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Le32(const unsigned char *p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool Fail(std::string *error, const char *reason)
{
  if (error != nullptr)
    *error = reason;
  return false;
}

struct Format {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
};

// The "fmt " chunk's body.
bool ReadFormat(const unsigned char *body, std::size_t size, Format &format, std::string *error)
{
  if (size < kMinFormatBytes)
    return Fail(error, "format chunk too short");
  format.tag = Le16(body);
  format.channels = Le16(body + 2);
  format.rate = Le32(body + 4);
  format.blockAlign = Le16(body + 12);
  format.bits = Le16(body + 14);
  if (format.tag == kFormatExtensible) {
    if (size < kExtensibleFormatBytes)
      return Fail(error, "extensible format chunk too short");
    format.tag = Le16(body + 24);  // the sub-format's first two bytes
  }
  if (format.tag != kFormatPcm)
    return Fail(error, "not PCM");
  if (format.channels != 1 && format.channels != 2)
    return Fail(error, "not mono or stereo");
  if (format.bits != 8 && format.bits != 16)
    return Fail(error, "not 8 or 16 bits per sample");
  if (format.rate < kMinWavRate || format.rate > kMaxWavRate)
    return Fail(error, "sample rate out of range");
  // Example: stereo at 16 bits needs 4; this also keeps blockAlign above zero for the division in
  // ParseWav.
  if (format.blockAlign != format.channels * (format.bits / 8))
    return Fail(error, "block alignment does not match the format");
  return true;
}

// The caller supplies frames * blockAlign readable bytes. 8-bit bytes 0..255 map to -32768..32512,
// so 0x80 gives 0 and 0xFF gives 32512; 16-bit samples are read as little-endian signed.
void ReadSamples(const unsigned char *data, std::size_t frames, const Format &format, WavSound &sound)
{
  const std::size_t count = frames * format.channels;
  sound.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (format.bits == 8)
      sound.samples[i] = int16_t((int(data[i]) - 128) * 256);  // 8-bit samples are unsigned
    else
      sound.samples[i] = int16_t(Le16(data + 2 * i));
  }
}

}  // namespace

// The RIFF size at bytes 4..7 is not checked. Chunks are walked from offset 12, unknown chunks are
// skipped, and the first "data" chunk ends the walk, so any chunks after it are never read.
bool ParseWav(std::string_view bytes, WavSound &sound, std::string *error)
{
  sound = WavSound{};
  const auto *base = reinterpret_cast<const unsigned char *>(bytes.data());
  const std::size_t total = bytes.size();
  if (total < 12 || std::memcmp(base, "RIFF", 4) != 0 || std::memcmp(base + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF WAVE file");

  Format format;
  bool haveFormat = false;
  std::size_t pos = 12;
  // `pos` never passes `total`, because each step is clamped at the end of the loop, so this
  // subtraction cannot wrap.
  while (total - pos >= kChunkHeaderBytes) {
    const unsigned char *header = base + pos;
    const std::size_t declared = Le32(header + 4);
    pos += kChunkHeaderBytes;
    const std::size_t available = total - pos;
    if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFormat)
        return Fail(error, "data before format");
      // A size larger than the file (a stream never finished) holds what the file holds.
      const std::size_t size = declared < available ? declared : available;
      // A trailing partial frame is dropped: 10 bytes at a block align of 4 give 2 frames.
      const std::size_t frames = size / format.blockAlign;
      if (frames == 0)
        return Fail(error, "no sound in the data chunk");
      ReadSamples(base + pos, frames, format, sound);
      sound.channels = format.channels;
      sound.sampleRate = format.rate;
      sound.fileBits = format.bits;
      return true;
    }
    // Applies to every chunk except "data"; an overlong format or other chunk rejects the file.
    if (declared > available)
      return Fail(error, "chunk longer than the file");
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (!ReadFormat(base + pos, declared, format, error))
        return false;
      haveFormat = true;
    }
    // Chunks are padded to an even size; the pad byte of the last chunk may be missing.
    const std::size_t padded = declared + (declared & 1);
    pos += padded < available ? padded : available;
  }
  return Fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

bool LoadWavFile(const std::string &path, WavSound &sound, std::string *error)
{
  sound = WavSound{};
  struct Closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
  };
  // The 'e' flag asks glibc to open the file close-on-exec.
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rbe"));
  if (!file) {
    if (error != nullptr)
      *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof(buffer), file.get());
    // Checked before appending, so at most the size limit is ever held in memory.
    if (bytes.size() + got > kMaxWavFileBytes)
      return Fail(error, "file too large");
    bytes.append(buffer, got);
    // A short read ends the loop; ferror then tells a read error from the end of the file.
    if (got < sizeof(buffer))
      break;
  }
  if (std::ferror(file.get()))
    return Fail(error, "read error");
  return ParseWav(bytes, sound, error);
}
