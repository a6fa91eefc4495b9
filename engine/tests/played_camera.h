// A played V4L2 camera: the system calls of one camera, answered in memory, for the capture
// device's tests. It offers YUYV and/or MJPG pictures (the numbered test picture) at the size
// asked for or at one fixed size, and can be busy or never deliver a picture.
#pragma once

#include <videocapture/v4l2_io.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace engine_test {

struct CameraPlay {
  bool yuyv = true;
  bool mjpg = false;
  unsigned fixedWidth = 0, fixedHeight = 0;  // 0: the size asked for
  bool busy = false;                         // open fails with EBUSY
  bool stalled = false;                      // streams, but no picture ever comes
  unsigned framesPerSecond = 30;
};

class PlayedCamera : public videocapture::V4l2Io {
public:
  explicit PlayedCamera(CameraPlay play);
  ~PlayedCamera() override;

  int Open(const std::string & path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void * arg) override;
  void * Mmap(size_t length, int fd, off_t offset) override;
  int Munmap(void * address, size_t length) override;
  int Poll(pollfd * fds, nfds_t count, int timeoutMs) override;
  std::vector<std::string> DevicePaths() override { return {"/dev/video7"}; }

  unsigned FramesDelivered() const { return framesDelivered_; }
  bool IsOpen() const { return open_; }

private:
  void FillBuffer(unsigned index);

  const CameraPlay play_;
  static constexpr int kFd = 1000;
  std::mutex mutex_;
  std::atomic<bool> open_{false};
  bool streaming_ = false;
  uint32_t format_ = 0;
  unsigned width_ = 0, height_ = 0;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<unsigned> queued_;
  std::vector<uint32_t> used_;
  std::chrono::steady_clock::time_point nextFrame_;
  std::atomic<unsigned> framesDelivered_{0};
};

}  // namespace engine_test
