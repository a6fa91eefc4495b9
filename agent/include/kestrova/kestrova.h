/* Kestrova: the network agent library of the telephone.
 *
 * Five exported functions, each returning a signed int code (negative for failures):
 *   InitAgent       ask the configuration server for the agent's set-up, write "quelmin"
 *   GetGatekeeper   ask the configuration server for the gatekeeper address
 *   NetworkEnvTest  test NAT and inbound reachability against the test server
 *   OpenAgent       start the agent program from the current directory and confirm it answers
 *   CloseAgent      stop the agent program
 *
 * Output buffers are owned by the caller. They are emptied on entry and filled only when the
 * call returns 0 or more; on a failure they stay empty. Nothing allocated inside the library
 * is handed out, and no pointer to a caller's buffer is kept after a call returns.
 */
#ifndef KESTROVA_KESTROVA_H
#define KESTROVA_KESTROVA_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KESTROVA_BUILDING_LIBRARY)
#define KESTROVA_API __attribute__((visibility("default")))
#else
#define KESTROVA_API
#endif

/* What the telephone passes to InitAgent and GetGatekeeper. */
#define AGENT_SERVER_PORT 1616
#define AGENT_CLIENT_VERSION "2.00"

/* Smallest caller buffers. */
#define AGENT_UPGRADE_INFO_SIZE 64
#define AGENT_GATEKEEPER_ADDRESS_SIZE 16

/* Results of InitAgent and GetGatekeeper. InitAgent reports 4 as 3 and 7 as 6. */
enum AgentResult {
  AGENT_RESULT_UPGRADE_FORCED = 1,
  AGENT_RESULT_UPGRADE_OPTIONAL_UNKNOWN_NUMBER = 2,
  AGENT_RESULT_UPGRADE_OPTIONAL_DEFAULT_CONFIG = 3,
  AGENT_RESULT_UPGRADE_OPTIONAL = 4,
  AGENT_RESULT_UNKNOWN_NUMBER = 5,
  AGENT_RESULT_DEFAULT_CONFIG = 6,
  AGENT_RESULT_SUCCESS = 7,
  AGENT_ERROR_NO_MEMORY = -1,
  AGENT_ERROR_WINSOCK_VERSION = -2, /* kept for the caller's tables; never returned here */
  AGENT_ERROR_SOCKET = -3,
  AGENT_ERROR_SERVER = -6
};

/* Verdicts of NetworkEnvTest. */
enum NetEnvResult {
  NETENV_PUBLIC = 1,
  NETENV_NAT = 0,
  NETENV_NO_INTERFACES = -1,
  NETENV_NAT_LOSSY = -2,
  NETENV_INBOUND_BLOCKED = -3,
  NETENV_PUBLIC_LOSSY = -4,
  NETENV_SERVER_UNREACHABLE = -5,
  NETENV_IS_TEST_SERVER = -6,
  NETENV_MIXED_NAT = -7
};

/* Results of OpenAgent. CloseAgent returns 0, -1 or -2. */
enum AgentStartResult {
  AGENT_START_OK = 0,
  AGENT_START_FAILED = -1,
  AGENT_START_NO_WINSOCK = -2, /* kept for the caller's tables; never returned here */
  AGENT_START_NO_SOCKET = -3,
  AGENT_START_NO_ANSWER = -4
};

/* upgradeInfo: at least AGENT_UPGRADE_INFO_SIZE bytes. */
KESTROVA_API int InitAgent(const char* serverHost, int serverPort, const char* version, const char* number,
                           char* upgradeInfo);

/* upgradeInfo: at least AGENT_UPGRADE_INFO_SIZE bytes; gatekeeperAddress: at least
 * AGENT_GATEKEEPER_ADDRESS_SIZE bytes. */
KESTROVA_API int GetGatekeeper(const char* serverHost, int serverPort, const char* version, const char* number,
                               char* upgradeInfo, char* gatekeeperAddress);

KESTROVA_API int NetworkEnvTest(void);

KESTROVA_API int OpenAgent(void);

KESTROVA_API int CloseAgent(void);

#ifdef __cplusplus
}
#endif

#endif
