// An exclusive lock on a program folder, held by the telephone for its whole run, so that a
// second copy started in the same folder does not take over the first one's agent, port or
// files, and the updater can wait until the telephone has ended before it replaces files.
//
// The lock is an flock on the file ".orvane.lock" in the folder; it ends with the process (or
// the FolderLock), whatever way the process ends. The descriptor is close-on-exec, so programs
// the telephone starts do not hold it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

class FolderLock {
 public:
  static constexpr const char *kLockFileName = ".orvane.lock";

  // Takes the lock without waiting. Nothing when another process holds it or the lock file
  // cannot be opened; `error` then says which.
  static std::optional<FolderLock> TryAcquire(const std::string &folder, std::string *error = nullptr);
  // Waits at most `timeout` for the lock.
  static std::optional<FolderLock> Acquire(const std::string &folder, std::chrono::milliseconds timeout,
                                           std::string *error = nullptr);

  FolderLock(FolderLock &&other) noexcept;
  FolderLock &operator=(FolderLock &&other) noexcept;
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};
