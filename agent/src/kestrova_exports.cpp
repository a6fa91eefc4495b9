// The five exported functions. Each runs its work with the library's built-in settings: the
// server address fixed when the library was built, the real ports and waits, the current
// directory as the folder of "quelmin" and of the agent program. No exception leaves an export.
#include <kestrova/kestrova.h>

#include "agent_process.h"
#include "agent_queries.h"
#include "network_tester.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#ifndef KESTROVA_NET_TEST_SERVER_ADDRESS
#error "KESTROVA_NET_TEST_SERVER_ADDRESS must be set by the build"
#endif
#ifndef KESTROVA_AGENT_PROGRAM
#error "KESTROVA_AGENT_PROGRAM must be set by the build"
#endif

namespace {

using namespace kestrova;

constexpr const char NetTestServerAddress[] = KESTROVA_NET_TEST_SERVER_ADDRESS;

// The agent that OpenAgent started. Made when the library is loaded, with no agent known; never
// destroyed, so that an agent still running when the program exits is left alone.
AgentProcessControl& AgentProcess()
{
  static AgentProcessControl* const control = new AgentProcessControl;
  return *control;
}
[[maybe_unused]] AgentProcessControl& loadedAgentProcess = AgentProcess();

// The current directory, or none.
bool CurrentFolder(std::string& folder)
{
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr)
    return false;
  folder = cwd;
  std::free(cwd);
  return true;
}

AgentControlSettings ControlSettings(const std::string& folder)
{
  AgentControlSettings settings;
  settings.programFolder = folder;
  settings.programName = KESTROVA_AGENT_PROGRAM;
  return settings;
}

template <typename Work>
int Guarded(int onFailure, Work work) noexcept
{
  try {
    return work();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace

extern "C" {

KESTROVA_API int InitAgent(const char* serverHost, int serverPort, const char* version, const char* number,
                           char* upgradeInfo)
{
  return Guarded(AGENT_ERROR_NO_MEMORY, [&] {
    AgentClientSettings settings;  // "quelmin" goes into the current directory
    return InitAgentQuery(settings, NetTestServerAddress, serverHost, serverPort, version, number, upgradeInfo,
                          AGENT_UPGRADE_INFO_SIZE);
  });
}

KESTROVA_API int GetGatekeeper(const char* serverHost, int serverPort, const char* version, const char* number,
                               char* upgradeInfo, char* gatekeeperAddress)
{
  return Guarded(AGENT_ERROR_NO_MEMORY, [&] {
    return GetGatekeeperQuery(AgentClientSettings(), NetTestServerAddress, serverHost, serverPort, version, number,
                              upgradeInfo, AGENT_UPGRADE_INFO_SIZE, gatekeeperAddress, AGENT_GATEKEEPER_ADDRESS_SIZE);
  });
}

KESTROVA_API int NetworkEnvTest(void)
{
  return Guarded(NETENV_NO_INTERFACES, [] {
    NetworkTestSettings settings;
    settings.serverAddress = NetTestServerAddress;
    NetworkTester tester(settings);
    return tester.Run();
  });
}

KESTROVA_API int OpenAgent(void)
{
  return Guarded(AGENT_START_FAILED, [] {
    std::string folder;
    if (!CurrentFolder(folder))
      return static_cast<int>(AGENT_START_FAILED);
    return AgentProcess().Open(ControlSettings(folder));
  });
}

KESTROVA_API int CloseAgent(void)
{
  return Guarded(-1, [] {
    std::string folder;
    CurrentFolder(folder);
    return AgentProcess().Close(ControlSettings(folder));
  });
}

}  // extern "C"
