// The panel's video windows and its camera preview window.
#include "panel/main_panel_dialog.h"

#include <engine/video_window.h>
#include <video/preview_dialog.h>
#include <video/video_dialog.h>

#include <utility>

namespace panel {

// The local, then the remote window: hidden, titled, without a close box, made before the
// endpoint exists. Their object names tell them apart among the panel's windows.
void MainPanelDialog::CreateVideoWindows()
{
  localVideoDialog_ = std::make_unique<video::VideoDialog>(this);
  localVideoDialog_->setObjectName(QStringLiteral("localVideo"));
  localVideoDialog_->Prepare(QStringLiteral("本地视频"), video::VideoWindowRole::Local);
  remoteVideoDialog_ = std::make_unique<video::VideoDialog>(this);
  remoteVideoDialog_->setObjectName(QStringLiteral("remoteVideo"));
  remoteVideoDialog_->Prepare(QStringLiteral("对方视频"), video::VideoWindowRole::Remote);
}

void MainPanelDialog::AttachEndpoint(CallEndpoint* endpoint)
{
  endpoint->Attach(engineEvents_->Receiver(), localVideoDialog_ ? localVideoDialog_->Sink() : nullptr,
                   remoteVideoDialog_ ? remoteVideoDialog_->Sink() : nullptr);
}

void MainPanelDialog::DestroyVideoWindows()
{
  localVideoDialog_.reset();
  remoteVideoDialog_.reset();
}

void MainPanelDialog::OnPreview()
{
  if (previewDialog_ != nullptr) {
    previewDialog_->raise();
    previewDialog_->activateWindow();
    return;
  }
  // A window of the panel's: while the panel runs modally, a window without a parent would
  // get neither input nor the window manager's close request.
  previewDialog_ = new video::PreviewDialog(this);
  connect(previewDialog_, &video::PreviewDialog::closed, this, &MainPanelDialog::OnPreviewClosed);
  previewDialog_->show();
  controller_->PreviewOpened();
}

void MainPanelDialog::OnPreviewClosed()
{
  if (previewDialog_ != nullptr) {
    video::PreviewDialog* dialog = std::exchange(previewDialog_, nullptr);
    dialog->disconnect(this);  // the notice is not sent twice
    dialog->close();           // stops the camera when the window is still open
    // Never deleted inside its own handler: this may run from its close.
    dialog->deleteLater();
  }
  controller_->PreviewClosed();
}

// At closing: the window and its camera go, without any change of state.
void MainPanelDialog::DestroyPreview()
{
  if (previewDialog_ == nullptr)
    return;
  previewDialog_->disconnect(this);
  delete std::exchange(previewDialog_, nullptr);
}

}  // namespace panel
