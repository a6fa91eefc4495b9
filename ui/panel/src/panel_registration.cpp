// The options command: the settings dialog, whose result the controller applies (a new
// registration when the login changed or the panel is offline, else the settings re-applied).
#include "panel/main_panel_dialog.h"

#include "gui/message_box.h"

namespace panel {

void MainPanelDialog::OnOptions()
{
  if (!controller_->CanChangeSettings()) {
    gui::ShowMessageBox(this, QString::fromUtf8(kOptionsOnlyIdleText), {}, gui::MB_OK | gui::MB_ICONINFORMATION);
    return;
  }
  LoginTexts edited;
  if (!services_.runSettings || !services_.runSettings(this, session_, &edited))
    return;
  controller_->ApplySettings(edited);
}

}  // namespace panel
