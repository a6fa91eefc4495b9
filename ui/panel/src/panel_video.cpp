// The panel's video windows and its camera preview window.
#include "panel/main_panel_dialog.h"

#include <engine/video_window.h>
#include <video/preview_dialog.h>
#include <video/video_dialog.h>

#include <utility>

namespace panel {

// The local, then the remote window: hidden, titled, without a close box, their handles
// published for the video code before the endpoint exists.
void MainPanelDialog::CreateVideoWindows()
{
  localVideoDialog = std::make_unique<ui::VideoDialog>(this);
  localVideoDialog->Prepare(QStringLiteral("本地视频"));
  remoteVideoDialog = std::make_unique<ui::VideoDialog>(this);
  remoteVideoDialog->Prepare(QStringLiteral("对方视频"));
  SetVideoWindows(localVideoDialog->GetSafeHwnd(), remoteVideoDialog->GetSafeHwnd());
}

void MainPanelDialog::DestroyVideoWindows()
{
  localVideoDialog.reset();
  remoteVideoDialog.reset();
}

void MainPanelDialog::OnPreview()
{
  if (previewDialog != nullptr) {
    previewDialog->raise();
    previewDialog->activateWindow();
    return;
  }
  // A window of the panel's: while the panel runs modally, a window without a parent would
  // get neither input nor the window manager's close request.
  previewDialog = new ui::PreviewDialog(this);
  previewDialog->owner = this;
  previewHandle = previewDialog->GetSafeHwnd();
  previewDialog->show();
  controller_->PreviewOpened();
}

void MainPanelDialog::OnPreviewClosed()
{
  if (previewDialog != nullptr) {
    ui::PreviewDialog* dialog = std::exchange(previewDialog, nullptr);
    previewHandle = nullptr;
    dialog->owner = nullptr;  // the notice is not sent twice
    dialog->close();          // stops the camera when the window is still open
    // Never deleted inside its own handler: this may run from its close.
    dialog->deleteLater();
  }
  controller_->PreviewClosed();
}

// At closing: the window and its camera go, without any change of state.
void MainPanelDialog::DestroyPreview()
{
  if (previewDialog == nullptr)
    return;
  previewHandle = nullptr;
  previewDialog->owner = nullptr;
  delete std::exchange(previewDialog, nullptr);
}

}  // namespace panel
