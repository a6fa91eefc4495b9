// PreviewDialog: the "本地视频预览" window, the camera's live picture (352 x 288) while no call
// uses the camera. The main panel opens it with its preview button; 50 ms after it is made the
// camera starts (wait cursor meanwhile) and its pictures are painted into the video area.
// Closing the window (its close box, Escape, or close() when the engine answers a call by itself
// and asks for the camera) stops the camera first, then emits closed().
//
//   PreviewVideoArea  the video area: paints the pictures given to its sink
//   PreviewDialog     the modeless window
//
// Without a camera the window opens, says so in its video area and closes normally.
#pragma once

#include "video/queued_video_sink.h"
#include "video/video_picture.h"

#include <engine/video_window.h>

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QTimer>

#include <memory>

namespace videocapture {
class V4l2Io;
}

namespace video {

class CapturePreviewWindow;

class PreviewVideoArea : public QFrame {
  Q_OBJECT

 public:
  explicit PreviewVideoArea(QWidget* parent = nullptr);
  ~PreviewVideoArea() override;

  // What the capture thread gives pictures to, from any thread.
  std::shared_ptr<VideoSink> Sink() const { return sink_; }
  // Paints the picture over the whole area (UI thread only); a picture whose bytes do not
  // fill its size is passed over.
  void DrawPicture(VideoPicture picture);
  unsigned PictureCount() const { return pictureCount_; }
  // A line shown in the middle of the black area while there is no picture (empty: none).
  void SetNotice(const QString& text);
  QString Notice() const { return notice_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const std::shared_ptr<QueuedVideoSink> sink_;
  UprightPicture picture_;
  unsigned pictureCount_ = 0;
  QString notice_;
};

class PreviewDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPreviewWidth = 352;
  static constexpr int kPreviewHeight = 288;
  static constexpr int kStartDelayMs = 50;
  // What the video area says when no camera could be started.
  static constexpr const char* kNoCameraText = "未找到可用的摄像头";

  // cameras: the cameras' system interface (null: those of CameraFolder()).
  // parent: the window that opened it (the main panel), so that it takes input while that
  // window runs modally; it stays a window of its own with its own taskbar button.
  explicit PreviewDialog(QWidget* parent = nullptr, std::shared_ptr<videocapture::V4l2Io> cameras = nullptr);
  ~PreviewDialog() override;

  PreviewVideoArea* VideoArea() const { return videoArea_; }
  CapturePreviewWindow* Preview() const { return preview_.get(); }

 signals:
  // The window was closed and its camera released. Emitted once; the receiver may delete the
  // window later (deleteLater), not inside its slot.
  void closed();

 public slots:
  // Enter and Escape close the window as its close box does.
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnTimer();

  PreviewVideoArea* videoArea_ = nullptr;
  std::unique_ptr<CapturePreviewWindow> preview_;
  QTimer startTimer_;
  bool closedNoticeSent_ = false;
};

}  // namespace video
