// A V4L2 camera as a capture source.
#pragma once

#include <videocapture/capture_source.h>

#include <memory>
#include <string>
#include <vector>

struct SwsContext;

namespace videocapture {

class V4l2Source : public CaptureSource {
 public:
  explicit V4l2Source(std::shared_ptr<V4l2Io> io);
  ~V4l2Source() override;

  // Opens the camera, negotiates YUYV (else MJPG) near the size and starts streaming.
  bool Open(const std::string & path, unsigned width, unsigned height, unsigned fps,
            std::string & error);

  ReadResult ReadFrame(CapturedFrame & frame, std::chrono::milliseconds timeout) override;
  void Interrupt() override;
  std::string Description() const override;

 private:
  struct Buffer {
    void * start;
    size_t length;
  };
  struct Decoder;

  bool Fail(const std::string & what, std::string & error);
  bool Convert(const uint8_t * data, size_t bytes, CapturedFrame & frame);
  bool Scale(int srcFormat, const uint8_t * const planes[4], const int strides[4],
             unsigned width, unsigned height, CapturedFrame & frame);

  std::shared_ptr<V4l2Io> io_;
  std::string path_;
  int fd_ = -1;
  int wakeFd_ = -1;
  bool streaming_ = false;
  uint32_t pixelFormat_ = 0;
  unsigned width_ = 0, height_ = 0, bytesPerLine_ = 0;
  std::vector<Buffer> buffers_;
  std::unique_ptr<Decoder> decoder_;
  std::vector<uint8_t> jpeg_;
  SwsContext * scaler_ = nullptr;
};

}  // namespace videocapture
