// PreviewDialog: the "本地视频预览" window with the camera's live picture.
#include "video/preview_dialog.h"

#include "video/capture_preview_window.h"
#include "video/video_picture.h"

#include "gui/dialog_layout.h"
#include "gui/window_frame.h"
#include <resources/resources.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>

namespace video {

// ---- PreviewVideoArea ----

PreviewVideoArea::PreviewVideoArea(QWidget* parent)
    : QFrame(parent),
      sink_(std::make_shared<QueuedVideoSink>(
          this, QueuedVideoSink::Handlers{{}, {}, [this](VideoPicture p) { DrawPicture(std::move(p)); }, {}}))
{
  setObjectName(QStringLiteral("videoArea"));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

PreviewVideoArea::~PreviewVideoArea()
{
  sink_->Detach();
}

void PreviewVideoArea::DrawPicture(VideoPicture picture)
{
  AssertUiThread(this);
  if (!picture_.Take(std::move(picture)))
    return;
  ++pictureCount_;
  update();
}

void PreviewVideoArea::SetNotice(const QString& text)
{
  notice_ = text;
  update();
}

void PreviewVideoArea::paintEvent(QPaintEvent* event)
{
  AssertUiThread(this);
  if (picture_.IsNull()) {
    // Black, in its frame, until the camera's first picture; the notice, if any, on it.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!notice_.isEmpty()) {
      painter.setPen(Qt::white);
      painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, notice_);
    }
    painter.end();
    QFrame::paintEvent(event);
    return;
  }
  QPainter(this).drawImage(rect(), picture_.Image());
}

// ---- PreviewDialog ----

PreviewDialog::PreviewDialog(QWidget* parent, std::shared_ptr<videocapture::V4l2Io> cameras)
    : QDialog(parent, gui::FixedFrameFlags(gui::TitleButtons::kClose, Qt::Window))
{
  setWindowTitle(QStringLiteral("本地视频预览"));
  // A window of its own (own taskbar button), caption, system menu and close box.
  setFont(gui::DialogFont());
  setWindowIcon(resources::LoadIcon(resources::IDI_PANEL));

  // The client area is the picture's size, whatever the frame of the window system.
  setFixedSize(kPreviewWidth, kPreviewHeight);
  videoArea_ = new PreviewVideoArea(this);
  videoArea_->setGeometry(rect());

  preview_ = std::make_unique<CapturePreviewWindow>(std::move(cameras));
  preview_->frameWidth = kPreviewWidth;
  preview_->frameHeight = kPreviewHeight;

  // The camera starts once, shortly after the window is made, so that it appears at once.
  startTimer_.setSingleShot(true);
  connect(&startTimer_, &QTimer::timeout, this, &PreviewDialog::OnTimer);
  startTimer_.start(kStartDelayMs);
}

PreviewDialog::~PreviewDialog()
{
  startTimer_.stop();
  preview_.reset();  // stops the camera
}

void PreviewDialog::OnTimer()
{
  struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  } waitCursor;
  preview_->displaySink = videoArea_->Sink();
  // A black window without a word would look like a hung camera: say that there is none.
  if (preview_->Start() == 0)
    videoArea_->SetNotice(QString::fromUtf8(kNoCameraText));
}

void PreviewDialog::accept()
{
  close();
}

void PreviewDialog::reject()
{
  close();
}

void PreviewDialog::closeEvent(QCloseEvent* event)
{
  // The camera is released before the window goes; a start still pending never runs.
  startTimer_.stop();
  preview_->Stop();
  event->accept();
  if (!closedNoticeSent_) {
    closedNoticeSent_ = true;
    emit closed();
  }
}

}  // namespace video
