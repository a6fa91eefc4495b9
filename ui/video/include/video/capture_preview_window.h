// CapturePreviewWindow: the camera's live picture outside a call. Start opens the first camera
// that can capture (in the order the cameras are listed), asks it for a size near frameWidth x
// frameHeight at 25 pictures per second, and from then on a capture thread scales each picture
// to frameWidth x frameHeight (libswscale) and gives it to displaySink (engine/video_window.h),
// whose window paints the newest picture on its own thread.
//
// Start and Stop belong to one thread (the UI thread). Stop joins the capture thread, closes
// the camera and hides the sink (which drops the picture still waiting), so nothing is painted
// after it returns and a call can open the camera at once. A Start that fails leaves nothing
// open.
#pragma once

#include <engine/video_window.h>

#include <memory>
#include <string>
#include <thread>

namespace videocapture {
class CaptureSource;
class V4l2Io;
}  // namespace videocapture

namespace video {

class CapturePreviewWindow {
 public:
  static constexpr unsigned kFramesPerSecond = 25;

  // cameras: the cameras' system interface (null: those of CameraFolder()).
  explicit CapturePreviewWindow(std::shared_ptr<videocapture::V4l2Io> cameras = nullptr);
  virtual ~CapturePreviewWindow();
  CapturePreviewWindow(const CapturePreviewWindow&) = delete;
  CapturePreviewWindow& operator=(const CapturePreviewWindow&) = delete;

  // 1 when the preview runs, 0 when it already ran, displaySink's window is gone, the size
  // is not even and within 16..352 x 16..288, or no camera could be opened.
  int Start();
  void Stop();

  bool IsRunning() const { return source_ != nullptr; }
  // The camera in use ("/dev/video0"); empty while stopped.
  const std::string& CameraName() const { return cameraName_; }

  // Set by the user before Start; the window owns its sink.
  std::weak_ptr<VideoSink> displaySink;
  int frameWidth = 0, frameHeight = 0;

 private:
  void Capture(std::weak_ptr<VideoSink> sink, unsigned width, unsigned height);

  std::shared_ptr<videocapture::V4l2Io> cameras_;
  std::shared_ptr<videocapture::CaptureSource> source_;
  std::string cameraName_;
  std::weak_ptr<VideoSink> runningSink_;  // displaySink as Start found it
  std::thread thread_;
};

}  // namespace video
