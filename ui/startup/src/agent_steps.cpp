// The start-up's calls of the agent library, each of which blocks for seconds.
#include "startup/agent_steps.h"

#include <chrono>
#include <thread>
#include <unistd.h>

#include <kestrova/kestrova.h>
#include <ptlib/plog.h>

#include "platform/program_folder.h"

namespace startup {
namespace {

// Buffer sizes for what the library fills in: the upgrade text from InitAgent and GetGatekeeper,
// and the gatekeeper address from GetGatekeeper.
constexpr size_t kUpgradeInfoSize = 512;
constexpr size_t kGatekeeperSize = 128;

}  // namespace

bool VerdictNeedsAgent(int verdict)
{
  // Only these three network-test verdicts call for the agent. Every other verdict leaves it
  // unset.
  return verdict == NETENV_NAT || verdict == NETENV_NAT_LOSSY || verdict == NETENV_INBOUND_BLOCKED;
}

AgentSetUp SetUpAgent(const std::string& natTestAddress)
{
  const std::string folder = GetProgramFolder();
  // The working directory moves to the program folder before InitAgent. An empty folder name
  // leaves it where it is, and a failed chdir is only logged while the set-up goes on.
  if (!folder.empty() && ::chdir(folder.c_str()) != 0)
    PLog::Write(PLogLevel::Warning, "orvane: cannot enter the program folder %s", folder.c_str());

  AgentSetUp setUp;
  char upgradeInfo[kUpgradeInfoSize] = "";
  setUp.initResult = InitAgent(natTestAddress.c_str(), AGENT_SERVER_PORT, AGENT_CLIENT_VERSION, "", upgradeInfo);
  // After a negative InitAgent result, OpenAgent is never called and openResult keeps its default.
  if (setUp.initResult < 0)
    return setUp;
  setUp.openResult = OpenAgent();
  // The pause happens only after a successful open. A failed open returns at once.
  if (*setUp.openResult >= 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(kAgentStartPauseMs));
  return setUp;
}

GatekeeperAnswer AskGatekeeper(const std::string& natTestAddress, const std::string& number)
{
  char upgradeInfo[kUpgradeInfoSize] = "";
  char gatekeeper[kGatekeeperSize] = "";
  GatekeeperAnswer answer;
  answer.result = GetGatekeeper(natTestAddress.c_str(), AGENT_SERVER_PORT, AGENT_CLIENT_VERSION, number.c_str(),
                                upgradeInfo, gatekeeper);
  // The last byte is forced to a terminator, so the copy into the answer stops inside the buffer
  // even if the library filled all 128 bytes.
  gatekeeper[kGatekeeperSize - 1] = '\0';
  answer.gatekeeper = gatekeeper;
  return answer;
}

}  // namespace startup
