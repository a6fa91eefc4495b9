// A V4L2 camera as a capture source.
#pragma once

#include <videocapture/capture_source.h>
#include <videocapture/v4l2_frame.h>

#include <memory>
#include <string>
#include <vector>

namespace videocapture {

class V4l2Source : public CaptureSource {
 public:
  explicit V4l2Source(std::shared_ptr<V4l2Io> io);
  ~V4l2Source() override;

  // Opens the camera, asks for the cheapest of its formats that converts, near the size, and
  // starts streaming.
  bool Open(const std::string& path, unsigned width, unsigned height, unsigned fps, std::string& error);

  ReadResult ReadFrame(CapturedFrame& frame, std::chrono::milliseconds timeout) override;
  void Interrupt() override;
  bool SetOutputSize(unsigned width, unsigned height) override;
  std::string Description() const override;

 private:
  struct Buffer {
    void* start;
    size_t length;
  };

  bool Fail(const std::string& what, std::string& error);

  std::shared_ptr<V4l2Io> io_;
  std::string path_;
  int fd_ = -1;
  int wakeFd_ = -1;
  bool streaming_ = false;
  uint32_t pixelFormat_ = 0;
  unsigned width_ = 0, height_ = 0;
  std::vector<Buffer> buffers_;
  V4l2FrameConverter converter_;
};

}  // namespace videocapture
