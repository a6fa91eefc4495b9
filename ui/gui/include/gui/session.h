// Session: what start-up hands the main panel for one run of the telephone: the login's
// gatekeeper, phone number and password (GBK), whether the agent is wanted and whether the network
// test set it up. The options command rewrites the login texts and the settings the agent switch;
// start-up reads the switch again when the panel has closed. UI thread only.
#pragma once

#include <string>

namespace gui {

struct Session {
  std::string gatekeeper;  // the login's gatekeeper, phone number and password
  std::string number;
  std::string password;
  bool useAgent = true;     // profile "Use-Agent": the network test and the agent run
  bool agentReady = false;  // the network test set up the agent in this run
};

}  // namespace gui
