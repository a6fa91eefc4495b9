// Start and stop of the agent program, a relay process that runs beside the telephone.
//
// The agent is started from an argument vector (program, "-c", the configuration file) in the
// program folder, without a shell and without inheriting any descriptor, and is tracked by a
// pidfd. It counts as started once its control port on 127.0.0.1 accepts a connection; it is
// stopped by the shutdown text on that port and killed when it has not ended a moment later.
#pragma once

#include "destination_check.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess;

namespace kestrova {

constexpr uint16_t AGENT_CONTROL_PORT = 5200;
constexpr const char AGENT_SHUTDOWN_COMMAND[] = "zorqshutdown\r\n";
constexpr size_t AGENT_SHUTDOWN_COMMAND_LENGTH = sizeof AGENT_SHUTDOWN_COMMAND - 1;

struct AgentControlSettings {
  std::string programFolder = ".";  // holds the program and its configuration file; its cwd
  std::string programName = "brenlow";
  std::string configFile = "quelmin";
  uint16_t controlPort = AGENT_CONTROL_PORT;
  int connectAttempts = 5;
  std::chrono::milliseconds attemptPause{1000};
  std::chrono::milliseconds shutdownGrace{1000};  // from the shutdown text to the kill
  std::chrono::milliseconds connectLimit{4000};   // bound of one control connection attempt
  DestinationCheck destinationCheck;              // empty: every destination allowed
};

// The agent program's argument vector.
std::vector<std::string> AgentCommandLine(const AgentControlSettings &settings);

// The agent that Open started, kept until Close has stopped it.
class AgentProcessControl {
 public:
  AgentProcessControl();
  ~AgentProcessControl();
  AgentProcessControl(const AgentProcessControl &) = delete;
  AgentProcessControl &operator=(const AgentProcessControl &) = delete;

  // OpenAgent: 0 (started and answering), -1 (could not be started), -3 (no socket) or -4 (its
  // control port never answered; it was killed and reaped).
  int Open(const AgentControlSettings &settings);
  // CloseAgent: 0 once it has a socket (whether or not an agent was running), -2 (no socket).
  // Safe to call any number of times.
  int Close(const AgentControlSettings &settings);

  bool HasAgent() const;
  pid_t AgentId() const;

 private:
  // Connects to the control port; the connected socket, or -1.
  int ConnectControl(const AgentControlSettings &settings) const;
  void KillAgent();

  mutable std::mutex mutex_;
  std::unique_ptr<ChildProcess> agentProcessHandle_;
  pid_t agentProcessId_ = 0;
};

}  // namespace kestrova
