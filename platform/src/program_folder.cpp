// The folder of the program's executable, where the program keeps its own files.
#include "platform/program_folder.h"

#include <mutex>
#include <unistd.h>

namespace {

std::mutex overrideMutex;
std::string overrideFolder;

std::string ExecutableFolder()
{
  // A link that fills the whole buffer may have been cut short, so it gives an empty result.
  // Otherwise the folder is returned with its trailing '/'.
  std::string path(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
    return {};
  path.resize(static_cast<std::size_t>(length));
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string GetProgramFolder()
{
  {
    std::lock_guard<std::mutex> lock(overrideMutex);
    if (!overrideFolder.empty())
      return overrideFolder;
  }
  return ExecutableFolder();
}

// A '/' is appended so that an override has the same form as the executable's folder; an empty
// folder removes the override.
void SetProgramFolder(const std::string& folder)
{
  std::lock_guard<std::mutex> lock(overrideMutex);
  overrideFolder = folder;
  if (!overrideFolder.empty() && overrideFolder.back() != '/')
    overrideFolder += '/';
}
