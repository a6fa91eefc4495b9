// CapturePreviewWindow: the camera's live picture outside a call.
#include "video/capture_preview_window.h"

#include "video/camera_folder.h"

#include <videocapture/capture_source.h>
#include <videocapture/v4l2_io.h>
#include <ptlib/plog.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>

namespace video {

namespace {

// The smallest side accepted, both for the window's size and for a camera's picture.
constexpr unsigned kMinSide = 16;
constexpr std::chrono::milliseconds kReadWait{500};

// Sides must be even because the I420 chroma planes are half the size in each direction: 352 x 288
// passes, 351 x 288 and 8 x 8 do not.
bool UsableSize(int width, int height)
{
  return width >= static_cast<int>(kMinSide) && height >= static_cast<int>(kMinSide) &&
         width <= static_cast<int>(VideoOutputWindow::MaxWidth) &&
         height <= static_cast<int>(VideoOutputWindow::MaxHeight) && width % 2 == 0 && height % 2 == 0;
}

}  // namespace

// A null interface falls back to the cameras of CameraFolder(), read once here.
CapturePreviewWindow::CapturePreviewWindow(std::shared_ptr<videocapture::V4l2Io> cameras)
    : cameras_(cameras ? std::move(cameras) : CamerasInFolder(CameraFolder()))
{}

CapturePreviewWindow::~CapturePreviewWindow()
{
  Stop();
}

int CapturePreviewWindow::Start()
{
  // A running preview, a sink already gone or a bad size returns 0 before any camera is touched.
  if (source_ || displaySink.expired() || !UsableSize(frameWidth, frameHeight))
    return 0;
  const auto width = static_cast<unsigned>(frameWidth);
  const auto height = static_cast<unsigned>(frameHeight);

  // The first camera that opens and streams; one that is busy or refuses is passed over.
  for (const std::string& name : videocapture::ListCaptureDevices(cameras_)) {
    std::string error;
    std::unique_ptr<videocapture::CaptureSource> source =
        videocapture::OpenCaptureSource(name, width, height, kFramesPerSecond, error, cameras_);
    // The reason is logged, and the next device in the list is tried.
    if (!source) {
      PLog::Write(PLogLevel::Warning, "Preview: %s", error.c_str());
      continue;
    }
    source_ = std::move(source);
    cameraName_ = name;
    break;
  }
  if (!source_)
    return 0;

  // The thread and Stop use this copy, so changing displaySink while running changes neither where
  // pictures go nor which sink is hidden.
  runningSink_ = displaySink;
  // Started only after source_ is set, because Capture copies source_ as its first step.
  thread_ = std::thread(&CapturePreviewWindow::Capture, this, runningSink_, width, height);
  return 1;
}

void CapturePreviewWindow::Stop()
{
  if (!source_)
    return;
  // Interrupt wakes a ReadFrame that is waiting, so the join does not wait out kReadWait; the
  // camera is released only after the thread has finished with it.
  source_->Interrupt();
  if (thread_.joinable())
    thread_.join();
  source_.reset();  // closes the camera
  cameraName_.clear();
  // A picture given but not yet taken is not painted.
  if (const std::shared_ptr<VideoSink> sink = runningSink_.lock())
    sink->Hide();
  runningSink_.reset();
}

// The capture thread: each picture scaled to the window's size by libswscale (as it is when the
// sizes match) and handed to the window as I420, rows top-down, until Stop interrupts the camera
// or the camera fails.
void CapturePreviewWindow::Capture(std::weak_ptr<VideoSink> window, unsigned width, unsigned height)
{
  // The thread's own reference keeps the source alive for the whole loop while the UI thread owns
  // source_.
  const std::shared_ptr<videocapture::CaptureSource> source = source_;
  SwsContext* scaler = nullptr;
  videocapture::CapturedFrame frame;
  for (;;) {
    const videocapture::ReadResult result = source->ReadFrame(frame, kReadWait);
    if (result == videocapture::ReadResult::Interrupted || result == videocapture::ReadResult::Failed)
      break;
    const unsigned w = frame.width, h = frame.height;
    // A result other than Frame, a picture under 16 pixels or with odd sides, or one whose byte
    // count is not VideoPicture::Bytes(w, h) is skipped, and the read repeats.
    if (result != videocapture::ReadResult::Frame || w < kMinSide || h < kMinSide || w % 2 != 0 || h % 2 != 0 ||
        frame.yuv420p.size() != VideoPicture::Bytes(w, h))
      continue;

    VideoPicture picture;
    picture.width = width;
    picture.height = height;
    // Camera already at the window's size: the planes are copied as they are, without libswscale.
    if (w == width && h == height) {
      picture.yuv = frame.yuv420p;
      if (const std::shared_ptr<VideoSink> sink = window.lock())
        sink->Picture(std::move(picture));
      continue;
    }
    // The cached context is reused while the sizes stay the same and rebuilt when the camera's
    // size changes; a null result skips just that picture.
    scaler = sws_getCachedContext(scaler, static_cast<int>(w), static_cast<int>(h), AV_PIX_FMT_YUV420P,
                                  static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_YUV420P,
                                  SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
      continue;
    // Plane offsets in the packed I420 buffer: for 640 x 480, U starts at 307200 and V at 307200 +
    // 76800 = 384000.
    const uint8_t* planes[4] = {frame.yuv420p.data(), frame.yuv420p.data() + w * h,
                                frame.yuv420p.data() + w * h + (w / 2) * (h / 2), nullptr};
    const int strides[4] = {static_cast<int>(w), static_cast<int>(w / 2), static_cast<int>(w / 2), 0};
    picture.yuv.resize(VideoPicture::Bytes(width, height));
    BYTE* y = picture.yuv.data();
    uint8_t* out[4] = {y, y + width * height, y + width * height + (width / 2) * (height / 2), nullptr};
    const int outStrides[4] = {static_cast<int>(width), static_cast<int>(width / 2), static_cast<int>(width / 2), 0};
    // The picture is handed on only if every output row was written; once the sink is gone, lock
    // fails and the picture is dropped.
    if (sws_scale(scaler, planes, strides, 0, static_cast<int>(h), out, outStrides) == static_cast<int>(height))
      if (const std::shared_ptr<VideoSink> sink = window.lock())
        sink->Picture(std::move(picture));
  }
  // Also runs when no context was ever made, since sws_freeContext accepts null.
  sws_freeContext(scaler);
}

}  // namespace video
