// The capture sources: V4L2 cameras and picture files.
#include <videocapture/capture_source.h>
#include <videocapture/v4l2_io.h>

#include "v4l2_source.h"

#include <ptlib/y4m.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace videocapture {

namespace {

// The pictures of a .y4m file at the file's frame rate, started again at the end.
class Y4MSource : public CaptureSource {
 public:
  // Fails with the reader's message prefixed by the path. On success the period is one second over
  // the file's frame rate, so 25 fps gives 40 ms, and the first picture is due at once.
  bool Open(const std::string& path, std::string& error)
  {
    if (!reader_.Open(path, &error)) {
      error = path + ": " + error;
      return false;
    }
    period_ = std::chrono::microseconds(1000000 / reader_.FrameRate());
    next_ = std::chrono::steady_clock::now();
    return true;
  }

  ~Y4MSource() override { sws_freeContext(scaler_); }

  // Pictures are paced by next_, the time the next one is due. A call that reaches next_ within
  // its timeout delivers one picture and moves next_ on by one period, so the file plays at its
  // own rate however often the caller asks.
  ReadResult ReadFrame(CapturedFrame& frame, std::chrono::milliseconds timeout) override
  {
    std::chrono::steady_clock::time_point due;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      // When next_ is more than a second behind, it is pulled up to now, so after a long gap
      // between reads the source resumes at its rate instead of delivering the missed pictures
      // back to back.
      if (next_ < now - std::chrono::seconds(1))
        next_ = now;
      const auto until = std::min(next_, now + timeout);
      // Waits for the due time or the caller's timeout, whichever comes first. Only Interrupt ends
      // the wait early, and interrupted_ is never cleared, so every later read also returns
      // Interrupted.
      if (wake_.wait_until(lock, until, [this] { return interrupted_; }))
        return ReadResult::Interrupted;
      // The timeout came before the due time. Nothing is read and next_ is unchanged, so the next
      // call can still deliver this picture on time.
      if (std::chrono::steady_clock::now() < next_)
        return ReadResult::Timeout;
      due = next_;
      next_ += period_;
    }
    const unsigned width = reader_.Width(), height = reader_.Height();
    // An output size equal to the file's own counts as unscaled, so no scaler is built.
    const bool scaled = outWidth_ != 0 && (outWidth_ != width || outHeight_ != height);
    // Unscaled pictures are read straight into the caller's frame.
    std::vector<uint8_t>& target = scaled ? filePicture_ : frame.yuv420p;
    // When scaling, the file's picture goes into filePicture_, which is kept between calls so its
    // buffer is reused.
    target.resize(reader_.FrameBytes());
    if (!reader_.ReadFrame(target.data(), true))
      return ReadResult::Failed;
    // The capture time is the due time, not the time reading finished, so successive stamps are
    // exactly one period apart.
    frame.captured = due;
    if (!scaled) {
      frame.width = width;
      frame.height = height;
      return ReadResult::Frame;
    }
    // sws_getCachedContext returns the same context while the sizes stay the same, and builds a
    // new one after SetOutputSize has changed them.
    scaler_ = sws_getCachedContext(scaler_, static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_YUV420P,
                                   static_cast<int>(outWidth_), static_cast<int>(outHeight_), AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr)
      return ReadResult::Failed;
    // These are the plane offsets of a tightly packed YUV420P picture. For 640x480, luma is 307200
    // bytes and each chroma plane is a quarter of that, 76800, with half-width lines.
    const size_t inLuma = static_cast<size_t>(width) * height;
    const size_t outLuma = static_cast<size_t>(outWidth_) * outHeight_;
    frame.width = outWidth_;
    frame.height = outHeight_;
    frame.yuv420p.resize(outLuma * 3 / 2);
    const uint8_t* in[4] = {filePicture_.data(), filePicture_.data() + inLuma,
                            filePicture_.data() + inLuma + inLuma / 4, nullptr};
    const int inStrides[4] = {static_cast<int>(width), static_cast<int>(width / 2), static_cast<int>(width / 2), 0};
    uint8_t* out[4] = {frame.yuv420p.data(), frame.yuv420p.data() + outLuma,
                       frame.yuv420p.data() + outLuma + outLuma / 4, nullptr};
    const int outStrides[4] = {static_cast<int>(outWidth_), static_cast<int>(outWidth_ / 2),
                               static_cast<int>(outWidth_ / 2), 0};
    sws_scale(scaler_, in, inStrides, 0, static_cast<int>(height), out, outStrides);
    return ReadResult::Frame;
  }

  // Both sides zero restores the file's own size. Otherwise each side must be even and within
  // 16..4096, so 320x240 passes and 321x240 fails; this is the same rule the camera converter
  // applies.
  bool SetOutputSize(unsigned width, unsigned height) override
  {
    if (!(width == 0 && height == 0) &&
        (width < 16 || height < 16 || width % 2 != 0 || height % 2 != 0 || width > 4096 || height > 4096))
      return false;
    outWidth_ = width;
    outHeight_ = height;
    return true;
  }

  // The flag is set under the mutex before notifying, so a reader between its predicate check and
  // its wait cannot miss the wake-up.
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
    return "y4m " + std::to_string(reader_.Width()) + "x" + std::to_string(reader_.Height()) + " " +
           std::to_string(reader_.FrameRate()) + " fps";
  }

 private:
  PY4MReader reader_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
  std::chrono::steady_clock::duration period_{};
  std::chrono::steady_clock::time_point next_;
  unsigned outWidth_ = 0, outHeight_ = 0;
  std::vector<uint8_t> filePicture_;
  SwsContext* scaler_ = nullptr;
};

// Another source that sends nothing between two times of the steady clock, as a camera that
// stalls: reads in that span wait and time out. The span is fixed in time, so a stalled source
// opened again stays stalled until its end.
class StallingSource : public CaptureSource {
 public:
  StallingSource(std::unique_ptr<CaptureSource> inner, std::chrono::steady_clock::time_point from,
                 std::chrono::steady_clock::time_point until)
      : inner_(std::move(inner)), from_(from), until_(until)
  {}

  // Only reads that start inside [from_, until_) stall. Such a read waits until the span ends or
  // its timeout passes, whichever is sooner, then returns Timeout without touching the inner
  // source. With a span of 1000..3000 ms, a read at 2500 ms with a 1 s timeout waits until 3000 ms
  // and times out; the next read passes through.
  ReadResult ReadFrame(CapturedFrame& frame, std::chrono::milliseconds timeout) override
  {
    const auto now = std::chrono::steady_clock::now();
    if (now < from_ || now >= until_)
      return inner_->ReadFrame(frame, timeout);
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_until(lock, std::min(until_, now + timeout), [this] { return interrupted_; }))
      return ReadResult::Interrupted;
    return ReadResult::Timeout;
  }

  void Interrupt() override
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      interrupted_ = true;
    }
    wake_.notify_all();
    // The inner source is interrupted as well, so a read that was passed through to it also ends.
    inner_->Interrupt();
  }

  bool SetOutputSize(unsigned width, unsigned height) override { return inner_->SetOutputSize(width, height); }
  std::string Description() const override { return inner_->Description(); }

 private:
  std::unique_ptr<CaptureSource> inner_;
  const std::chrono::steady_clock::time_point from_, until_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
};

// "stall:FROM,UNTIL:NAME": the two times (milliseconds of the steady clock) and the inner name;
// false when the text is not of that form.
bool ParseStall(const std::string& text, std::chrono::steady_clock::time_point& from,
                std::chrono::steady_clock::time_point& until, std::string& inner)
{
  // %n stores the count of characters consumed and is not counted in sscanf's result, so a result
  // of 2 alone does not prove the trailing colon matched. used stays 0 when it did not. For
  // "stall:100,200:/dev/video0", used is 14 and the inner name is "/dev/video0". Equal times are
  // accepted and give an empty span.
  unsigned long long first = 0, last = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "stall:%llu,%llu:%n", &first, &last, &used) != 2 || used == 0 || first > last)
    return false;
  from = std::chrono::steady_clock::time_point(std::chrono::milliseconds(first));
  until = std::chrono::steady_clock::time_point(std::chrono::milliseconds(last));
  inner = text.substr(static_cast<size_t>(used));
  return true;
}

}  // namespace

// Builds the name that ParseStall reads back, with each time as whole milliseconds since the
// steady clock's epoch; any finer part is truncated.
std::string StallingSourceName(const std::string& name, std::chrono::steady_clock::time_point from,
                               std::chrono::steady_clock::time_point until)
{
  using std::chrono::milliseconds;
  const auto ms = [](std::chrono::steady_clock::time_point t) {
    return std::to_string(std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count());
  };
  return "stall:" + ms(from) + "," + ms(until) + ":" + name;
}

std::unique_ptr<CaptureSource> OpenCaptureSource(const std::string& name, unsigned width, unsigned height, unsigned fps,
                                                 std::string& error, std::shared_ptr<V4l2Io> io)
{
  // The stall prefix wraps whatever the rest of the name opens, which may itself be another stall
  // name. The io and the requested size and rate are passed through to that inner source.
  if (name.rfind("stall:", 0) == 0) {
    std::chrono::steady_clock::time_point from, until;
    std::string inner;
    if (!ParseStall(name, from, until, inner)) {
      error = name + ": not stall:FROM,UNTIL:NAME";
      return nullptr;
    }
    std::unique_ptr<CaptureSource> source = OpenCaptureSource(inner, width, height, fps, error, std::move(io));
    if (!source)
      return nullptr;
    return std::make_unique<StallingSource>(std::move(source), from, until);
  }
  // The file path is everything after the four-character prefix. The requested size and rate are
  // not used for files.
  if (name.rfind("y4m:", 0) == 0) {
    auto source = std::make_unique<Y4MSource>();
    if (!source->Open(name.substr(4), error))
      return nullptr;
    return source;
  }
  // A camera is named by its device path, under /dev or wherever the system interface finds it.
  if (!name.empty() && name[0] == '/') {
    // A null io selects the kernel's interface.
    auto source = std::make_unique<V4l2Source>(io ? io : SystemV4l2Io());
    if (!source->Open(name, width, height, fps, error))
      return nullptr;
    return source;
  }
  error = name + ": not a camera's path (/dev/videoN) nor a picture file (y4m:FILE)";
  return nullptr;
}

}  // namespace videocapture
