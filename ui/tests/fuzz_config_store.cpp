// Arbitrary bytes as config.ini: loading never fails on them (the sealed account, its Base64 and
// the older plain Base64 form included), and what was loaded can be saved and loaded again.
#include "platform/data_protection.h"
#include "platform/program_folder.h"
#include "store/config_store.h"
#include "fuzz_scratch_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& Folder()
{
  static const fuzz_support::ScratchFolder folder = fuzz_support::MakeScratchFolder("config-fuzz");
  static const bool inUse = [] {
    SetProgramFolder(folder.path);
    SetProtectionKeyFolder(folder.path + "key");
    return true;
  }();
  (void)inUse;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::string path = Folder() + "config.ini";
  std::FILE* file = std::fopen(path.c_str(), "wb");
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
