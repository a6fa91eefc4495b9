// MyVideoInputDevice: the camera of a call. A capture thread of its own (MyVideoInputThread)
// opens the capture source (a V4L2 camera or a .y4m file), takes its pictures at the device's
// frame rate, has the source scale them to the frame size in its one conversion, shows each in
// the local video window (through its sink, never drawn from here) and stores it for the sending codec,
// which reads it with GetFrameData.
//
// A camera that sends nothing for CameraSilence is closed and opened again; when it cannot be
// opened, or stays silent, the device sends the test picture in its place (GetSourceDescription
// says so, and the local window shows it) and tries the camera again every ReopenInterval.
//
// Open and Close wait a bounded time. A capture thread stuck in a camera call is let go by Close
// after CloseTimeout: it shares nothing with the device but the capture link, and ends by itself
// when the call returns.
#pragma once

#include <engine/video_window.h>
#include <ptlib/pthread.h>
#include <ptlib/video.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace videocapture {
class V4l2Io;
class CaptureSource;
}  // namespace videocapture

class MyVideoInputDevice;
struct CaptureLink;

// The capture thread: deletes itself when its capture ends.
class MyVideoInputThread : public PThread {
  PCLASSINFO(MyVideoInputThread, PThread);

 public:
  explicit MyVideoInputThread(std::shared_ptr<CaptureLink> link);
  void Main() override;

 private:
  std::shared_ptr<CaptureLink> link;
};

class MyVideoInputDevice : public PVideoInputDevice {
  PCLASSINFO(MyVideoInputDevice, PVideoInputDevice);

 public:
  // io: the cameras' system interface (null: the kernel's).
  explicit MyVideoInputDevice(std::shared_ptr<videocapture::V4l2Io> io = nullptr);
  ~MyVideoInputDevice();

  // The cameras present ("/dev/videoN"), in number order.
  PStringList GetDeviceNames() const override;
  // Opens the source on the capture thread: a camera name, or "y4m:FILE". FALSE when it
  // cannot be opened (no such camera, busy, no usable format) or does not open within the
  // open timeout.
  BOOL Open(const PString& deviceName, BOOL startImmediate = TRUE) override;
  BOOL IsOpen() override;
  // Stops the capture thread (ending a camera wait) and waits for it, at most the close timeout.
  // FALSE when not open.
  BOOL Close() override;
  BOOL Start() override;
  BOOL Stop() override;

  // Pictures are delivered as "YUV420P" only.
  BOOL SetColourFormatConverter(const PString& colourFormat) override;
  BOOL SetColourFormat(const PString& colourFormat) override;
  // 0 means 10 frames per second.
  BOOL SetFrameRate(unsigned rate) override;
  // Even sizes up to 352 x 288; the source's pictures are scaled to it.
  BOOL SetFrameSize(unsigned width, unsigned height) override;
  PINDEX GetMaxFrameBytes() override;

  // Shows the picture in the preview sink (as it is: I420, rows top-down).
  void OnCapturedFrame(const BYTE* frame, PINDEX bytes) override;

  // The description of the open source ("YUYV 640x480", ...).
  PString GetSourceDescription() const;
  // Which source the pictures come from now: the camera's name as opened, or
  // VIDEO_TEST_PICTURE_SOURCE while the test picture stands in; empty when not open. Each
  // picture shown in previewWindow carries it too.
  PString GetLiveSource() const;

  // The local video window, or null: no preview. Any thread.
  void SetPreviewSink(std::shared_ptr<VideoSink> sink);
  std::shared_ptr<VideoSink> PreviewSink() const;

  static constexpr std::chrono::milliseconds OpenTimeout{5000};
  static constexpr std::chrono::milliseconds CloseTimeout{5000};
  // How long Open waits for the source to open and Close for the capture thread: OpenTimeout
  // and CloseTimeout, unless a test sets its own.
  void SetOpenTimeout(std::chrono::milliseconds timeout) { openTimeout = timeout; }
  void SetCloseTimeout(std::chrono::milliseconds timeout) { closeTimeout = timeout; }
  // (or three frame periods, when longer)
  static constexpr std::chrono::milliseconds CameraSilence{700};
  static constexpr std::chrono::milliseconds ReopenInterval{3000};

 private:
  friend class MyVideoInputThread;
  // The capture thread's body: opens the source, reports ready, captures until stopped.
  static void RunCapture(const std::shared_ptr<CaptureLink>& link);
  // Shows and stores one picture of the frame size, from `source` (capture link locked,
  // device present).
  void DeliverPicture(std::vector<BYTE>& picture, std::chrono::steady_clock::time_point captured,
                      const std::string& source);

  std::shared_ptr<videocapture::V4l2Io> io;
  std::shared_ptr<CaptureLink> link;  // while open
  std::atomic<bool> opened{false};
  std::chrono::milliseconds openTimeout = OpenTimeout, closeTimeout = CloseTimeout;
  std::atomic<unsigned> targetWidth{352}, targetHeight{288};  // the opener's copy

  mutable std::mutex previewSinkMutex;
  std::shared_ptr<VideoSink> previewSink;
  std::string deliveredSource;  // of the picture being delivered (capture thread)
};

// The sending side's picture source, set up for the size and rate: the camera of that name (the
// first one listed when the name is empty; "y4m:FILE" too), or the test-picture device when it
// cannot be set up. previewSink shows the pictures sent: the camera's, or the test picture's,
// named VIDEO_TEST_PICTURE_SOURCE. openTimeout: how long the camera may take to open.
PVideoInputDevice* OpenVideoInputDevice(const PString& name, unsigned width, unsigned height, int frameRate,
                                        std::shared_ptr<VideoSink> previewSink,
                                        std::shared_ptr<videocapture::V4l2Io> io = nullptr,
                                        std::chrono::milliseconds openTimeout = MyVideoInputDevice::OpenTimeout);
