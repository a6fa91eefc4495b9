// Arbitrary bytes as config.ini: loading never fails on them (the sealed account, its Base64 and
// the older plain Base64 form included), and what was loaded can be saved and loaded again.
#include "platform/data_protection.h"
#include "platform/program_folder.h"
#include "ui/config_store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The program folder of the run, removed when the process ends.
struct ScratchFolder {
  std::string path;
  ~ScratchFolder() { std::filesystem::remove_all(path); }
};

const std::string & Folder()
{
  static const ScratchFolder folder = [] {
    // A memory-backed folder, where there is one: every key that Save writes replaces the whole
    // file with a sync and a rename, which on a disk costs milliseconds and on tmpfs almost
    // nothing. The code under test is the same either way.
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                          "/config-fuzz-XXXXXX";
    const char * made = mkdtemp(pattern.data());
    if (made == nullptr)
      std::abort();
    std::string path = std::string(made) + "/";
    SetProgramFolder(path);
    SetProtectionKeyFolder(path + "key");
    return ScratchFolder{path};
  }();
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
  std::string path = Folder() + "config.ini";
  std::FILE * file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size)
    std::abort();
  std::fclose(file);

  ui::ConfigStore store;
  store.Load();
  for (int i = 0; i < store.GetHistoryCount(); ++i)
    (void)store.GetHistoryItem(i);
  (void)store.GetRingFile();
  (void)store.GetFirstNumber();
  (void)store.GetFirstGatekeeper();
  if (store.Save()) {
    ui::ConfigStore again;
    again.Load();
  }
  return 0;
}
