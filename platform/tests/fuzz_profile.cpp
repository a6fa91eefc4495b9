// Arbitrary file contents, names and values: reading never fails, a write that is accepted reads
// back exactly and is stable, a refused write leaves the file alone.
#include "platform/profile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void Check(bool condition)
{
  if (!condition)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // A memory-backed folder, where there is one, keeps the syncs of every write cheap.
  static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/orvane-profile-fuzz-" + std::to_string(getpid()) + ".ini";
  FuzzedDataProvider input(data, size);
  std::string section = input.ConsumeRandomLengthString(12);
  std::string key = input.ConsumeRandomLengthString(12);
  std::string value = input.ConsumeRandomLengthString(40);
  std::string content = input.ConsumeRemainingBytesAsString();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;

  ProfileFile profile(path);
  profile.ReadString(section, key, "default", 64);
  profile.ReadInt(section, key, 5);
  if (profile.WriteString(section, key, value)) {
    Check(profile.ReadString(section, key, "\x01") == value);
    Check(profile.KeyExists(section, key));
    std::string written = ReadText(path);
    Check(profile.WriteString(section, key, value));
    Check(ReadText(path) == written);
    Check(profile.DeleteKey(section, key));
    Check(!profile.KeyExists(section, key));
  } else {
    Check(ReadText(path) == content);
  }
  std::remove(path.c_str());
  return 0;
}
