// Whole-file reading and atomic replacement, shared by the modules that keep files.
#include "file_io.h"

#include "platform/user_folders.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform_detail {

namespace {

// Builds messages such as "cannot open /a/b: " followed by the system's text for `number`.
std::string Reason(const std::string &what, const std::string &path, int number)
{
  return what + " " + path + ": " + std::strerror(number);
}

// The file a write should replace: the target of a symbolic link, else the path itself.
std::string ResolveTarget(const std::string &path)
{
  struct stat info;
  // lstat looks at the link itself. If realpath fails, for a dangling link say, the path itself is
  // used and the rename below replaces the link.
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
      return resolved;
  }
  return path;
}

}  // namespace

// "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
std::string FolderOf(const std::string &path)
{
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Short writes are continued from where they stopped, and EINTR is retried.
bool WriteAll(int fd, const void *data, std::size_t size)
{
  const char *next = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t written = write(fd, next, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Failures are ignored: the rename has already happened and cannot be undone here.
void SyncFolder(const std::string &folder)
{
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

ReadStatus ReadWholeFile(const std::string &path, std::string *content, std::string *error)
{
  // Cleared first, so *content is empty on Missing and Failed.
  content->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return ReadStatus::Missing;
    *error = Reason("cannot open", path, errno);
    return ReadStatus::Failed;
  }
  char buffer[8192];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      *error = Reason("cannot read", path, errno);
      close(fd);
      content->clear();
      return ReadStatus::Failed;
    }
    if (got == 0)
      break;
    content->append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return ReadStatus::Ok;
}

bool WriteFileAtomically(const std::string &path, const std::string &content, std::optional<mode_t> mode,
                         std::string *error)
{
  const std::string target = ResolveTarget(path);
  const std::string folder = FolderOf(target);
  struct stat folderInfo;
  // An existing folder keeps its mode; only a folder that cannot be stat'ed is created.
  if (stat(folder.c_str(), &folderInfo) != 0 && !CreateFolders(folder, 0700, error))
    return false;

  std::optional<mode_t> finalMode = mode;
  struct stat existing;
  // Without a requested mode the existing file's mode is kept, including setuid, setgid and sticky
  // bits; a 0644 file stays 0644.
  if (!finalMode && stat(target.c_str(), &existing) == 0)
    finalMode = existing.st_mode & 07777;

  // Names combine the process id with a counter shared by all threads, so the retries on EEXIST
  // are for leftovers of earlier runs.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // A new file without a requested mode starts from 0666 less the umask; otherwise it starts
    // private and gets its mode before any content is written.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, finalMode ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) {
      *error = Reason("cannot create", temp, errno);
      return false;
    }
  }
  if (fd < 0) {
    *error = Reason("cannot create", temp, EEXIST);
    return false;
  }

  // Closes the descriptor if it is still open and removes the temporary file. fd is set to -1
  // after the explicit close, so the close is not repeated.
  auto fail = [&](const char *what, const std::string &name, int number) {
    *error = Reason(what, name, number);
    if (fd >= 0)
      close(fd);
    unlink(temp.c_str());
    return false;
  };
  // The mode is set before any content, so the data never sits in a file with wider permissions.
  if (finalMode && fchmod(fd, *finalMode) != 0)
    return fail("cannot set the mode of", temp, errno);
  if (!WriteAll(fd, content.data(), content.size()))
    return fail("cannot write", temp, errno);
  if (fsync(fd) != 0)
    return fail("cannot sync", temp, errno);
  int closed = close(fd);
  fd = -1;
  if (closed != 0)
    return fail("cannot write", temp, errno);
  // rename replaces the target in one step. On failure the old file is untouched and the temporary
  // file is removed.
  if (rename(temp.c_str(), target.c_str()) != 0)
    return fail("cannot replace", target, errno);

  SyncFolder(folder);  // make the rename itself durable
  return true;
}

}  // namespace platform_detail
