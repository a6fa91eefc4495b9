// Arbitrary bytes as a .y4m file: opening fails cleanly or gives a size within bounds, and every
// picture read (looping at the end) has exactly that size's bytes.
#include <ptlib/y4m.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const int fd = memfd_create("y4m-fuzz", MFD_CLOEXEC);
  if (fd < 0)
    std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))
    std::abort();
  PY4MReader reader;
  if (reader.Open("/proc/self/fd/" + std::to_string(fd))) {
    if (reader.Width() == 0 || reader.Height() == 0 || reader.Width() > 4096 || reader.Height() > 4096 ||
        reader.FrameRate() == 0)
      std::abort();
    std::vector<uint8_t> picture(reader.FrameBytes());
    for (int i = 0; i < 4 && reader.ReadFrame(picture.data(), true); ++i) {
    }
  }
  close(fd);
  return 0;
}
