// The telephone's process-wide values: filled at start-up and by the login, read by the panel,
// the settings and the network test. Texts are GBK. UI thread only.
#pragma once

#include <string>

namespace gui {

extern std::string NatTestAddress;   // profile "NAT-TestIP": host of the configuration server
extern int UseAgent;                 // profile "Use-Agent": 1 tests the network and runs the agent
extern int AgentReady;               // 1 once the network test set up the agent in this run
extern std::string LoginGatekeeper;  // the login's gatekeeper, phone number and password
extern std::string LoginNumber;
extern std::string LoginPassword;

}  // namespace gui
