// Arbitrary bytes as the file of a "wav:" recorder: the first byte chooses the format asked for
// (mono or stereo, one of four rates), the rest is the file. Opening either fails cleanly or
// gives a recorder whose first read returns samples of the file or silence.
#include <ptlib/sound.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  static const unsigned rates[] = {8000, 11025, 16000, 44100};
  unsigned channels = (data[0] & 1) + 1;
  unsigned rate = rates[(data[0] >> 1) & 3];
  int fd = memfd_create("wav-fuzz", MFD_CLOEXEC);
  if (fd < 0)
    std::abort();
  if (size > 1 && write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1))
    std::abort();
  std::string path = "wav:/proc/self/fd/" + std::to_string(fd);
  PSoundChannel channel;
  if (channel.Open(PString(path.c_str()), PSoundChannel::Recorder, channels, rate, 16)) {
    short samples[16];
    channel.Read(samples, sizeof(samples));
    channel.Close();
  }
  close(fd);
  return 0;
}
