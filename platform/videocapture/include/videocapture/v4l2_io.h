// The system calls a V4L2 camera is driven through. The real implementation passes them to the
// kernel; tests put a played camera behind the same interface.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace videocapture {

class V4l2Io {
 public:
  virtual ~V4l2Io() = default;
  // As open(2), close(2), ioctl(2) (one pointer argument), mmap(2) of a shared read-write
  // mapping, munmap(2) and poll(2): -1 (MAP_FAILED for Mmap) with errno on failure.
  virtual int Open(const std::string& path, int flags) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void* Mmap(size_t length, int fd, off_t offset) = 0;
  virtual int Munmap(void* address, size_t length) = 0;
  virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
  // The device paths to look at for cameras.
  virtual std::vector<std::string> DevicePaths() = 0;
};

// The kernel's.
std::shared_ptr<V4l2Io> SystemV4l2Io();

}  // namespace videocapture
