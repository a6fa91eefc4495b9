// The folders of the online update: the program folder, "temp/" and the download folder.
#include "update/update_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace update {
namespace {

// Folders nested deeper than this inside a folder being removed are left (and reported).
constexpr int kMaxRemoveDepth = 16;

// Always returns false; the message is the given text, a colon and the strerror text of code.
bool Fail(std::string* error, const std::string& what, int code)
{
  if (error)
    *error = what + ": " + std::strerror(code);
  return false;
}

// "/opt/app" becomes "/opt/app/"; an empty path becomes "/".
std::string WithSlash(std::string path)
{
  if (path.empty() || path.back() != '/')
    path += '/';
  return path;
}

// Trailing slashes are dropped but a lone "/" is kept, so "/opt/app//" becomes "/opt/app".
std::string WithoutSlash(const std::string& path)
{
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  return trimmed;
}

// The names in the folder fd, "." and ".." left out.
bool ListNames(int fd, std::vector<std::string>& names, std::string* error)
{
  // fdopendir takes over its descriptor and closedir closes it, so a fresh descriptor for the same
  // folder is listed and fd stays open; names are appended, the vector is not cleared.
  int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0)
    return Fail(error, "cannot list folder", errno);
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    int code = errno;
    ::close(copy);
    return Fail(error, "cannot list folder", code);
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
  }
  ::closedir(dir);
  return true;
}

bool RemoveEntry(int parent, const std::string& name, int depth, std::string* error)
{
  // Unlinking first handles files and links alike; a name that is already gone counts as removed.
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
    return true;
  // Unlinking a folder fails with EISDIR on Linux or EPERM elsewhere; only those two go on to
  // removal as a folder.
  if (errno != EISDIR && errno != EPERM)
    return Fail(error, "cannot remove " + name, errno);
  // Past the depth limit the folder is kept and reported with ELOOP.
  if (depth >= kMaxRemoveDepth)
    return Fail(error, "cannot remove " + name, ELOOP);
  // O_NOFOLLOW makes a link put in the folder's place fail here instead of being followed.
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return Fail(error, "cannot open " + name, errno);
  std::vector<std::string> names;
  bool removed = ListNames(fd, names, error);
  // The call comes before && so every entry is tried even after a failure; error ends up holding
  // the last failure.
  for (const std::string& inner : names)
    removed = RemoveEntry(fd, inner, depth + 1, error) && removed;
  ::close(fd);
  // The folder itself is removed only when all its entries were.
  if (removed && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    return Fail(error, "cannot remove " + name, errno);
  return removed;
}

}  // namespace

// Accepts a single path component only, so names handed to the *at calls stay inside this folder.
bool UpdateFolder::IsPlainName(std::string_view name)
{
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<UpdateFolder> UpdateFolder::Open(const std::string& path, std::string* error)
{
  // O_NOFOLLOW refuses a link as the last component; path_ keeps a trailing slash so messages can
  // append names directly.
  int fd = ::open(WithoutSlash(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, "cannot open folder " + path, errno);
    return std::nullopt;
  }
  return UpdateFolder(fd, WithSlash(path));
}

std::optional<UpdateFolder> UpdateFolder::OpenOrCreate(const std::string& path, mode_t mode, std::string* error)
{
  std::string bare = WithoutSlash(path);
  struct stat info {};
  // lstat sees a link itself, so a file or link standing where the folder should be is unlinked
  // before the folder is made.
  if (::lstat(bare.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::unlink(bare.c_str()) != 0) {
    Fail(error, "cannot remove " + bare, errno);
    return std::nullopt;
  }
  // An existing folder is accepted; a new folder's mode is still reduced by the umask.
  if (::mkdir(bare.c_str(), mode) != 0 && errno != EEXIST) {
    Fail(error, "cannot make folder " + bare, errno);
    return std::nullopt;
  }
  return Open(path, error);
}

// The moved-from object is left with -1, so its destructor closes nothing.
UpdateFolder::UpdateFolder(UpdateFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
{}

UpdateFolder& UpdateFolder::operator=(UpdateFolder&& other) noexcept
{
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

UpdateFolder::~UpdateFolder()
{
  if (fd_ >= 0)
    ::close(fd_);
}

bool UpdateFolder::Exists(std::string_view name) const
{
  struct stat info {};
  return IsPlainName(name) && ::fstatat(fd_, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool UpdateFolder::IsRegularFile(std::string_view name) const
{
  return FileMode(name).has_value();
}

std::optional<mode_t> UpdateFolder::FileMode(std::string_view name) const
{
  struct stat info {};
  if (!IsPlainName(name) || ::fstatat(fd_, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode))
    return std::nullopt;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
  return info.st_mode & 07777;
}

int UpdateFolder::OpenForReading(std::string_view name, std::string* error) const
{
  if (!IsPlainName(name)) {
    Fail(error, "bad file name \"" + std::string(name) + "\"", EINVAL);
    return -1;
  }
  std::string text(name);
  // O_NONBLOCK keeps the open from blocking if a FIFO sits under this name; the file type is
  // checked right after.
  int fd = ::openat(fd_, text.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, "cannot open " + path_ + text, errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    Fail(error, path_ + text + " is not a regular file", EINVAL);
    return -1;
  }
  // The caller owns the returned descriptor and must close it.
  return fd;
}

bool UpdateFolder::ReadFile(std::string_view name, std::string* bytes, size_t maxBytes, std::string* error) const
{
  int fd = OpenForReading(name, error);
  if (fd < 0)
    return false;
  bytes->clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return Fail(error, "cannot read " + path_ + std::string(name), code);
    }
    // The limit is tested before appending, so a chunk past it can be read and then cut: with
    // maxBytes 10000 the size goes 8192, 16384, then stops and keeps 10000. A longer file is
    // truncated, not reported.
    if (n == 0 || bytes->size() >= maxBytes)
      break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (bytes->size() > maxBytes)
    bytes->resize(maxBytes);
  return true;
}

bool UpdateFolder::WriteFileReplacing(std::string_view name, std::string_view bytes, mode_t mode, std::string* error)
{
  if (!IsPlainName(name))
    return Fail(error, "bad file name \"" + std::string(name) + "\"", EINVAL);
  std::string target(name);
  // The bytes go to a hidden ".name.new" beside the target, which is then renamed over it, so
  // readers see either the old file or the whole new one.
  std::string fresh = "." + target + ".new";
  ::unlinkat(fd_, fresh.c_str(), 0);
  int fd = ::openat(fd_, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    return Fail(error, "cannot create " + path_ + fresh, errno);
  ::fchmod(fd, mode);  // the mode asked for, whatever the umask
  int code = 0;
  for (size_t done = 0; done < bytes.size() && code == 0;) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    // A write of zero bytes is taken as EIO so the loop cannot spin forever.
    if (n <= 0)
      code = n < 0 ? errno : EIO;
    else
      done += static_cast<size_t>(n);
  }
  // fsync comes before the rename so the replaced name never points at data still unwritten.
  if (code == 0 && ::fsync(fd) != 0)
    code = errno;
  if (::close(fd) != 0 && code == 0)
    code = errno;
  if (code == 0 && ::renameat(fd_, fresh.c_str(), fd_, target.c_str()) != 0)
    code = errno;
  // On any failure the temporary file is removed and the target stays as it was.
  if (code != 0) {
    ::unlinkat(fd_, fresh.c_str(), 0);
    return Fail(error, "cannot write " + path_ + target, code);
  }
  return true;
}

bool UpdateFolder::MoveTo(std::string_view name, UpdateFolder& target, std::string_view newName, std::string* error)
{
  if (!IsPlainName(name) || !IsPlainName(newName))
    return Fail(error, "bad file name", EINVAL);
  // Both folders must be on one file system, since renameat moves without copying and fails with
  // EXDEV otherwise.
  if (::renameat(fd_, std::string(name).c_str(), target.fd_, std::string(newName).c_str()) != 0)
    return Fail(error, "cannot move " + path_ + std::string(name) + " to " + target.path_ + std::string(newName),
                errno);
  return true;
}

bool UpdateFolder::Remove(std::string_view name, std::string* error)
{
  if (!IsPlainName(name))
    return Fail(error, "bad file name \"" + std::string(name) + "\"", EINVAL);
  return RemoveEntry(fd_, std::string(name), 0, error);
}

bool UpdateFolder::Clear(std::initializer_list<std::string_view> keep, std::string* error)
{
  std::vector<std::string> names;
  // Only direct entries not named in keep, by exact name, are removed; removal goes on past
  // failures and the result is false if any failed.
  if (!ListNames(fd_, names, error))
    return false;
  bool cleared = true;
  for (const std::string& name : names)
    if (std::find(keep.begin(), keep.end(), name) == keep.end())
      cleared = RemoveEntry(fd_, name, 0, error) && cleared;
  return cleared;
}

}  // namespace update
