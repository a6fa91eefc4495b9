// Cameras and picture files as sources of YUV420P pictures, for the capture device of a call.
//
//   CaptureSource         one open source: ReadFrame waits for the next picture, Interrupt
//                         (any thread) ends a wait at once
//   OpenCaptureSource     a camera's device path ("/dev/videoN", or any other absolute path
//                         the system interface opens) or "y4m:FILE" (pictures of a file,
//                         paced to its frame rate, started again at its end), or
//                         "stall:FROM,UNTIL:NAME" (StallingSourceName: the source NAME silent
//                         for a span of time, as a camera that stalls; for tests)
//   ListCaptureDevices    the V4L2 cameras present
//
// Pictures come at the source's own size unless SetOutputSize asks for another: then the one
// conversion a picture needs scales it too.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace videocapture {

struct CapturedFrame {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> yuv420p;  // width x height x 3 / 2
  // When the picture was taken (the camera's own time stamp where it gives a monotonic one).
  std::chrono::steady_clock::time_point captured;
};

enum class ReadResult { Frame, Timeout, Interrupted, Failed };

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // Waits at most `timeout` for the next picture.
  virtual ReadResult ReadFrame(CapturedFrame& frame, std::chrono::milliseconds timeout) = 0;
  // Ends a ReadFrame in progress (and every later one) with Interrupted. Any thread.
  virtual void Interrupt() = 0;
  // Even width x height (16 and up): the size ReadFrame delivers; 0 x 0: the source's own.
  // False for another size. The reading thread only.
  virtual bool SetOutputSize(unsigned width, unsigned height) = 0;
  // What the source delivers, e.g. "YUYV 640x480" or "y4m 176x144 25 fps".
  virtual std::string Description() const = 0;
};

class V4l2Io;

// Opens the source the name gives, asking a camera for pictures near width x height at `fps`
// frames per second. Null with the reason in `error` when it cannot be opened (no such device,
// busy, no format it can deliver). `io` is the camera's system interface (null: the real one).
std::unique_ptr<CaptureSource> OpenCaptureSource(const std::string& name, unsigned width, unsigned height, unsigned fps,
                                                 std::string& error, std::shared_ptr<V4l2Io> io = nullptr);

// The name of the source `name` that sends no picture from `from` until `until` (a span fixed
// in time: opened again within it, the source stays silent to its end).
std::string StallingSourceName(const std::string& name, std::chrono::steady_clock::time_point from,
                               std::chrono::steady_clock::time_point until);

// "/dev/video0"... for each V4L2 device that captures video, in number order.
std::vector<std::string> ListCaptureDevices(std::shared_ptr<V4l2Io> io = nullptr);

}  // namespace videocapture
