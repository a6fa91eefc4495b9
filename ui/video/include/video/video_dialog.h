// VideoDialog: one of the two video windows of a call ("本地视频", "对方视频"). The main panel
// makes both once, gives their sinks to the endpoint and keeps them hidden; the video code of a
// call shows, sizes, feeds and hides them only through the sink (engine/video_window.h), whose
// calls reach the window on the UI thread; where a window opens follows from its role
// (video_placement.h); a window paints the newest picture it was given, or
// the logo until the first picture after it was shown. Pictures that name their source (the
// local window's: a camera, or the test picture standing in for a silent one) put it after the
// title, "本地视频 - /dev/video0", so the user sees which one is sent, where the title bar has
// room for it at the window's width (a CIF window; at QCIF the title stays "本地视频", which the
// window manager would otherwise cut); the tooltip names the source at every size.
//
// The user cannot close the window: no close box is asked for, and Enter, Escape and the window
// manager's close request (from a close box that it draws all the same) do nothing. Its size is
// always fixed, so it offers no maximise.
#pragma once

#include "video/queued_video_sink.h"
#include "video/video_placement.h"
#include "video/video_picture.h"

#include <engine/video_window.h>

#include <QDialog>
#include <QImage>

#include <memory>
#include <string>

namespace video {

class VideoDialog : public QDialog {
  Q_OBJECT

 public:
  explicit VideoDialog(QWidget* parent = nullptr);
  ~VideoDialog() override;

  // What the main panel does with a video window it creates: icon 1027, hidden, titled,
  // its close item greyed (none here); `role` decides where it opens.
  void Prepare(const QString& title, VideoWindowRole role);

  // What the video code tells the window through, from any thread; once the window is gone it
  // takes everything and does nothing.
  std::shared_ptr<VideoSink> Sink() const { return sink_; }

  // Paints the picture over the whole client area (UI thread only). A picture whose bytes do
  // not fill its size, or larger than 352 x 288, is passed over.
  void DrawPicture(VideoPicture picture);
  // Pictures painted since the window was last shown.
  unsigned PictureCount() const { return pictureCount_; }
  bool ShowsLogo() const { return picture_.IsNull(); }

 public slots:
  // Enter and Escape do not end the window.
  void accept() override {}
  void reject() override {}

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnShow();
  void SetSize(const VideoSize& size);
  // The title with the source after it (none: the title alone).
  void ShowSource(const std::string& source);
  // The title (with the source where it fits) and the tooltip, for the source and the width.
  void ShowTitle();
  void OnHide();

  const std::shared_ptr<QueuedVideoSink> sink_;
  UprightPicture picture_;
  unsigned pictureCount_ = 0;
  QString title_;
  VideoWindowRole role_ = VideoWindowRole::Remote;
  std::string source_;
};

}  // namespace video
