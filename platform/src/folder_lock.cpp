// An exclusive lock on a program folder, held by the telephone for its whole run.
#include "platform/folder_lock.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Appends the lock file name, adding a slash if needed: "/x" gives "/x/" plus kLockFileName. An
// empty folder gives the bare name, relative to the current folder.
std::string LockPath(const std::string& folder)
{
  std::string path = folder;
  if (!path.empty() && path.back() != '/')
    path += '/';
  return path + FolderLock::kLockFileName;
}

void SetError(std::string* error, const std::string& text)
{
  if (error)
    *error = text;
}

}  // namespace

// A zero timeout means one attempt and no sleeping.
std::optional<FolderLock> FolderLock::TryAcquire(const std::string& folder, std::string* error)
{
  return Acquire(folder, std::chrono::milliseconds(0), error);
}

std::optional<FolderLock> FolderLock::Acquire(const std::string& folder, std::chrono::milliseconds timeout,
                                              std::string* error)
{
  std::string path = LockPath(folder);
  // O_CREAT lets the first run make the lock file; the file is never removed, and only the flock
  // on it marks ownership.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetError(error, "cannot open " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The lock belongs to this open file description, so it lasts until fd is closed by the
    // FolderLock. EINTR is retried like a busy lock, every 50 ms until the deadline.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      return FolderLock(fd);
    if (errno != EWOULDBLOCK && errno != EINTR) {
      SetError(error, "cannot lock " + path + ": " + std::strerror(errno));
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      SetError(error, "another program holds " + path);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fd);
  return std::nullopt;
}

// The source is left with -1, so only one object ever closes the descriptor and releases the lock.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_)
{
  other.fd_ = -1;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
  // Moving an object onto itself would otherwise close its own descriptor.
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock()
{
  if (fd_ >= 0)
    ::close(fd_);
}
