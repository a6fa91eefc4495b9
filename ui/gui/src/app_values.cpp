// The telephone's process-wide values: filled at start-up and by the login, read by the panel.
#include "gui/app_values.h"

namespace gui {

std::string NatTestAddress;
int UseAgent = 1;
int AgentReady = 0;
std::string LoginGatekeeper;
std::string LoginNumber;
std::string LoginPassword;

}  // namespace gui
