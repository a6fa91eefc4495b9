// The start-up's calls of the agent library, each of which blocks for seconds (they run on a
// worker, see background_work.h), and the rules that decide when they are made.
//
//   VerdictNeedsAgent   the network-test verdicts that call for the agent
//   SetUpAgent          InitAgent, then OpenAgent, from the program's folder
//   AskGatekeeper       GetGatekeeper: the gatekeeper the configuration server gives a number
#pragma once

#include <optional>
#include <string>

namespace startup {

// NAT, NAT with losses, and inbound connections blocked.
bool VerdictNeedsAgent(int verdict);

struct AgentSetUp {
  int initResult = 0;             // InitAgent's result
  std::optional<int> openResult;  // OpenAgent's, when it was called (InitAgent returned 0 or more)
  // The agent counts as running once OpenAgent was called, even when it failed.
  bool AgentCalled() const { return openResult.has_value(); }
};

// Makes the program's folder the current directory (the agent's configuration file is written
// there and the agent started from there), asks the configuration server at `natTestAddress`
// for the agent's set-up with an empty number, and, unless that failed, starts the agent and
// gives it kAgentStartPauseMs to come up.
inline constexpr int kAgentStartPauseMs = 1000;
AgentSetUp SetUpAgent(const std::string& natTestAddress);

struct GatekeeperAnswer {
  int result = 0;          // GetGatekeeper's result
  std::string gatekeeper;  // GBK, empty when the server named none
};

// Asks the configuration server at `natTestAddress` which gatekeeper serves `number` (up to
// three attempts a second apart, after the name is resolved).
GatekeeperAnswer AskGatekeeper(const std::string& natTestAddress, const std::string& number);

}  // namespace startup
