// The real main panel as the start-up's last step: constructed, run modally until it closes,
// and, on a termination signal, taken through its close steps (the dialogs over it end first).
#pragma once

#include "startup/phone_app.h"

namespace startup {

PhoneApp::Panel MainPanelSteps();

}  // namespace startup
