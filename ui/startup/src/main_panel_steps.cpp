// The real main panel as the start-up's last step.
#include "startup/main_panel_steps.h"

#include "panel/main_panel_dialog.h"

#include <QPointer>

#include <memory>

namespace startup {

PhoneApp::Panel MainPanelSteps()
{
  // run and close share this QPointer. It is null whenever no panel is in exec, either cleared
  // after exec or by QPointer when the dialog goes, so close then does nothing.
  auto shown = std::make_shared<QPointer<panel::MainPanelDialog>>();
  PhoneApp::Panel steps;
  steps.run = [shown](gui::Session& session) {
    panel::MainPanelDialog panel(session);
    *shown = &panel;
    const int result = panel.exec();
    *shown = nullptr;
    return result;
  };
  steps.close = [shown] {
    panel::MainPanelDialog* panel = shown->data();
    if (!panel)
      return;
    // Dialogs over the panel are rejected first, so their nested exec loops end before the panel
    // closes.
    RejectDialogsOver(panel);
    panel->OnClose();
  };
  return steps;
}

}  // namespace startup
