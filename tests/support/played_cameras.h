// Played V4L2 cameras for the capture device's and the preview's tests: several "/dev/videoN"
// answered in memory, each with the numbered test picture in the formats it offers (YUYV, MJPG,
// YU12, NV12, UYVY, RGB24, BGR24, GREY) at the size asked for (or a fixed one, odd sizes too),
// one open at a time (a second open is busy, as a camera in use by another program), and faults
// to play: busy from the start, never delivering a picture, a pause mid-stream, a driver call
// that hangs, refusing to stream, pictures flagged as damaged, pictures shorter than their size.
// A pause and a hang last until the test ends them, so no test depends on how fast it runs.
#pragma once

#include <videocapture/v4l2_io.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace video_test {

struct PlayedCamera {
  std::string path = "/dev/video0";
  bool refusesStreaming = false;             // opens, but VIDIOC_STREAMON fails with EBUSY
  bool damagedPictures = false;              // every picture carries V4L2_BUF_FLAG_ERROR
  bool shortPictures = false;                // every picture is half its size
  unsigned fixedWidth = 0, fixedHeight = 0;  // 0: the size asked for
  unsigned framesPerSecond = 25;
  bool drawEachPicture = true;  // false: one picture, copied (cheap, for the benchmark)
  bool yuyv = true;             // the formats offered, YUYV first
  bool mjpg = false;
  bool busy = false;     // every open fails with EBUSY
  bool stalled = false;  // streams, but no picture ever comes
  // When not empty: the formats offered, in this order (the flags above are not looked at).
  std::vector<uint32_t> formats;
  // > 0: after this many pictures (counted over every opening), none until Resume.
  unsigned pauseAfter = 0;
  // Once streaming, the first wait for a picture hangs, deaf to every wake-up, until EndHang.
  bool hangs = false;
};

class PlayedCameras : public videocapture::V4l2Io {
 public:
  explicit PlayedCameras(std::vector<PlayedCamera> cameras);
  ~PlayedCameras() override;

  int Open(const std::string& path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  void* Mmap(size_t length, int fd, off_t offset) override;
  int Munmap(void* address, size_t length) override;
  int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;
  std::vector<std::string> DevicePaths() override;

  // Pictures handed out by a camera; whether it is open now.
  unsigned Delivered(size_t camera) const;
  bool IsOpen(size_t camera) const;
  bool AnyOpen() const;
  // Whether the camera's pause has begun (its last picture before it went out); Resume ends
  // the pause, and the camera sends pictures again.
  bool Paused(size_t camera) const;
  void Resume(size_t camera);
  // Whether a wait hangs in the driver now; EndHang lets it return.
  bool Hanging(size_t camera) const;
  void EndHang(size_t camera);

 private:
  struct State {
    bool open = false;
    bool streaming = false;
    uint32_t format = 0;
    unsigned width = 0, height = 0, bytesPerLine = 0;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<uint32_t> used;  // bytes of each buffer's picture
    std::vector<unsigned> queued;
    std::vector<uint8_t> still;  // the one picture when not drawn each time
    std::vector<bool> filled;    // buffers that hold it
    std::chrono::steady_clock::time_point next;
    unsigned delivered = 0;
  };
  // What lasts across openings of a camera.
  struct Life {
    unsigned delivered = 0;
    bool paused = false, resumed = false;
    bool hung = false, hanging = false, hangEnded = false;
  };
  static constexpr int kFirstFd = 2000;
  int Index(int fd) const;
  std::vector<uint32_t> Offered(size_t camera) const;
  void Fill(size_t camera, unsigned buffer);
  bool Due(size_t camera);

  const std::vector<PlayedCamera> cameras_;
  mutable std::mutex mutex_;
  std::condition_variable hangEnded_;
  std::vector<State> states_;
  std::vector<Life> lives_;
};

}  // namespace video_test
