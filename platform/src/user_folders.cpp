// Where per-user files live, and creating folders for them.
#include "platform/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// HOME is used only when it is an absolute path; otherwise the password entry of the effective
// user is used. sysconf may return -1, hence the fixed fallback size.
std::string HomeFolder()
{
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry;
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/')
    return result->pw_dir;
  return {};
}

}  // namespace

std::string UserConfigFolder()
{
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, and ~/.config is used instead.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    std::string home = HomeFolder();
    if (home.empty())
      return {};
    base = home + "/.config";
  }
  // The result always ends in '/', or is empty when no home folder can be found.
  if (base.back() != '/')
    base += '/';
  return base + "orvane/";
}

// Creates each prefix in turn, and an existing one is not an error. Example: "/a/b/" tries "",
// which is skipped, then "/a", then "/a/b". The mode applies only to folders that are created. The
// final stat confirms that the full path is a folder.
bool CreateFolders(const std::string& folder, mode_t mode, std::string* error)
{
  auto fail = [&](const std::string& path, int number) {
    if (error != nullptr)
      *error = "cannot create folder " + path + ": " + std::strerror(number);
    return false;
  };
  if (folder.empty())
    return fail(folder, ENOENT);
  std::size_t position = 0;
  for (;;) {
    std::size_t slash = folder.find('/', position);
    std::string part = folder.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
      return fail(part, errno);
    if (slash == std::string::npos || slash + 1 >= folder.size())
      break;
    position = slash + 1;
  }
  struct stat info;
  if (stat(folder.c_str(), &info) != 0)
    return fail(folder, errno);
  if (!S_ISDIR(info.st_mode))
    return fail(folder, ENOTDIR);
  return true;
}
