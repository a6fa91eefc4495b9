#include "gui/app_values.h"

namespace gui {

std::string NatTestAddress;
int UseAgent = 1;
int AgentReady = 0;
std::string LoginGatekeeper;
std::string LoginNumber;
std::string LoginPassword;

}  // namespace gui
