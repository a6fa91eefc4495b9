// The capture sources: V4L2 cameras and picture files.
#include <videocapture/capture_source.h>
#include <videocapture/v4l2_io.h>

#include "v4l2_source.h"

#include <ptlib/y4m.h>

#include <condition_variable>
#include <mutex>

namespace videocapture {

namespace {

// The pictures of a .y4m file at the file's frame rate, started again at the end.
class Y4MSource : public CaptureSource {
 public:
  bool Open(const std::string & path, std::string & error)
  {
    if (!reader_.Open(path, &error)) {
      error = path + ": " + error;
      return false;
    }
    period_ = std::chrono::microseconds(1000000 / reader_.FrameRate());
    next_ = std::chrono::steady_clock::now();
    return true;
  }

  ReadResult ReadFrame(CapturedFrame & frame, std::chrono::milliseconds timeout) override
  {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      if (next_ < now - std::chrono::seconds(1))
        next_ = now;
      const auto until = std::min(next_, now + timeout);
      if (wake_.wait_until(lock, until, [this] { return interrupted_; }))
        return ReadResult::Interrupted;
      if (std::chrono::steady_clock::now() < next_)
        return ReadResult::Timeout;
      next_ += period_;
    }
    frame.width = reader_.Width();
    frame.height = reader_.Height();
    frame.yuv420p.resize(reader_.FrameBytes());
    return reader_.ReadFrame(frame.yuv420p.data(), true) ? ReadResult::Frame : ReadResult::Failed;
  }

  void Interrupt() override
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      interrupted_ = true;
    }
    wake_.notify_all();
  }

  std::string Description() const override
  {
    return "y4m " + std::to_string(reader_.Width()) + "x" + std::to_string(reader_.Height()) +
           " " + std::to_string(reader_.FrameRate()) + " fps";
  }

 private:
  PY4MReader reader_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
  std::chrono::steady_clock::duration period_{};
  std::chrono::steady_clock::time_point next_;
};

}  // namespace

std::unique_ptr<CaptureSource> OpenCaptureSource(const std::string & name, unsigned width,
                                                 unsigned height, unsigned fps,
                                                 std::string & error,
                                                 std::shared_ptr<V4l2Io> io)
{
  if (name.rfind("y4m:", 0) == 0) {
    auto source = std::make_unique<Y4MSource>();
    if (!source->Open(name.substr(4), error))
      return nullptr;
    return source;
  }
  if (name.rfind("/dev/", 0) == 0) {
    auto source = std::make_unique<V4l2Source>(io ? io : SystemV4l2Io());
    if (!source->Open(name, width, height, fps, error))
      return nullptr;
    return source;
  }
  error = name + ": not a camera (/dev/videoN) nor a picture file (y4m:FILE)";
  return nullptr;
}

}  // namespace videocapture
