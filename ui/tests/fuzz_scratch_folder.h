// The folder a file-store fuzz target works in: made once per process, on a memory-backed file
// system where there is one (every store write syncs and renames, which on a disk costs
// milliseconds and on tmpfs almost nothing; the code under test is the same either way), and
// removed when the process ends. The path ends with '/'.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <unistd.h>

namespace fuzz_support {

struct ScratchFolder {
  explicit ScratchFolder(std::string folder) : path(std::move(folder)) {}
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  const std::string path;
};

inline ScratchFolder MakeScratchFolder(const std::string &name)
{
  std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    std::abort();
  return ScratchFolder{pattern + "/"};
}

}  // namespace fuzz_support
