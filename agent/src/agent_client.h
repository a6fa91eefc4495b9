// AgentClient: one query to the configuration server over UDP.
//
// Wire formats:
//   AgentRequest   40 bytes: kind byte, 0, sequence (big-endian), version (4), number (32)
//   AgentResponse  a 40-byte header of the same shape (with upgrade flag and matched bit in
//                  byte 1) followed by AgentOption records: type (1), length (2, big-endian),
//                  value
// The exchange sends the request up to `attempts` times and waits `attemptWait` after each
// send for an acceptable answer from the destination address and port.
#pragma once

#include "destination_check.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrova {

enum AgentOp { AGENT_OP_INIT = 0, AGENT_OP_GATEKEEPER = 1 };
constexpr int AGENT_PROTOCOL_VERSION = 1;

enum AgentOptionType {
  AGENT_OPTION_UPGRADE = 1,
  AGENT_OPTION_CONFIGURATION = 2,
  AGENT_OPTION_SERVER = 3,
};

enum AgentUpgradeFlag {
  AGENT_UPGRADE_NONE = 0,
  AGENT_UPGRADE_OPTIONAL = 1,
  AGENT_UPGRADE_FORCED = 2,
};

constexpr size_t AGENT_REQUEST_SIZE = 40;
constexpr size_t AGENT_HEADER_SIZE = 40;
constexpr size_t AGENT_RESPONSE_MAX = 2048;
constexpr size_t AGENT_VERSION_FIELD = 4;
constexpr size_t AGENT_NUMBER_FIELD = 32;
constexpr size_t AGENT_CONFIG_TEXT_SIZE = 2048;
constexpr size_t AGENT_UPGRADE_TEXT_SIZE = 64;
constexpr size_t AGENT_GATEKEEPER_TEXT_SIZE = 64;
constexpr size_t AGENT_SERVER_OPTION_MIN = 6;  // address (4) and port (2)

// Codes used inside the client only; they never leave an export.
constexpr int AGENT_ERROR_NOT_READY = -4;
constexpr int AGENT_ERROR_HEADER = -7;
constexpr int AGENT_ERROR_OPTIONS = -8;

// Name of the agent's configuration file that an init query writes.
constexpr const char *AGENT_CONFIG_FILE = "quelmin";

using AgentRequest = std::array<uint8_t, AGENT_REQUEST_SIZE>;

// Looks up the IPv4 address of a host (network byte order); false when it cannot be resolved.
using HostResolver = std::function<bool(const std::string &host, uint32_t &address)>;

// The system's resolver, IPv4 only, first address.
bool ResolveHostIPv4(const std::string &host, uint32_t &address);

struct AgentClientSettings {
  int attempts = 3;
  std::chrono::milliseconds attemptWait{1000};
  std::string configFolder = ".";     // where an init query writes "quelmin"
  HostResolver resolver;              // empty: ResolveHostIPv4
  DestinationCheck destinationCheck;  // empty: every destination allowed
};

// The result an answer yields from its upgrade flag, the presence of the option P (the
// Configuration option for init, the Server option for gatekeeper queries), the matched bit
// and the presence of an Upgrade option.
int AgentOutcome(int upgradeFlag, bool hasP, bool matched, bool hasUpgrade);

class AgentClient {
 public:
  explicit AgentClient(AgentClientSettings settings = {});
  ~AgentClient();
  AgentClient(const AgentClient &) = delete;
  AgentClient &operator=(const AgentClient &) = delete;

  // 0, or -1 (no memory) or -3 (no socket).
  int Open();

  // The outcome (1 to 7), -4 (not open) or -6 (no acceptable answer).
  int QueryInit(const char *serverHost, int serverPort, const char *defaultServer, const char *version,
                const char *number);
  int QueryGatekeeper(const char *serverHost, int serverPort, const char *defaultServer, const char *version,
                      const char *number);
  int Query(const char *serverHost, int serverPort, const char *defaultServer, AgentOp op, const char *version,
            const char *number);

  // The Upgrade option's text, or nullptr when the last answer handled had none.
  const char *GetUpgradeText() const;
  // The Server option's address as dotted text, or nullptr when the last answer had none.
  const char *GetGatekeeperAddress();

  // The steps of one exchange.
  AgentRequest BuildRequest(AgentOp op, const char *version, const char *number) const;
  int HandleResponse(AgentOp op, const char *version, const char *number, const uint8_t *datagram, size_t length);
  bool CheckHeader(AgentOp op, const char *version, const char *number, const uint8_t *datagram, size_t length);
  bool ParseOptions(const uint8_t *list, size_t length);
  int GetOutcome(AgentOp op);
  int InitOutcome();
  int GatekeeperOutcome();
  void ResetResult();

  uint16_t GetSequence() const { return sequence_; }
  void SetSequence(uint16_t value) { sequence_ = value; }
  int GetUpgradeFlag() const { return upgradeFlag_; }
  bool IsMatched() const { return matched_; }
  bool HasServer() const { return hasServer_; }
  bool HasUpgrade() const { return hasUpgrade_; }
  bool HasConfig() const { return hasConfig_; }
  const char *GetConfigText() const { return configText_.get(); }
  uint16_t GetServerPort() const;  // host order

 private:
  bool ResolveDestination(const char *serverHost, const char *defaultServer, uint32_t &address) const;
  // Waits until the deadline for an acceptable answer; its result, or -1 when none came.
  int AwaitAnswer(AgentOp op, const char *version, const char *number, uint32_t address, uint16_t port,
                  std::chrono::steady_clock::time_point deadline);

  AgentClientSettings settings_;
  std::unique_ptr<char[]> configText_;
  std::unique_ptr<char[]> upgradeText_;
  std::unique_ptr<char[]> gatekeeperText_;
  int upgradeFlag_ = 0;
  bool matched_ = false;
  uint32_t serverAddress_ = 0;  // network order
  uint16_t serverPort_ = 0;     // network order
  int sock_ = -1;
  bool ready_ = false;
  bool hasServer_ = false;
  bool hasUpgrade_ = false;
  bool hasConfig_ = false;
  uint16_t sequence_ = 0;
};

// A fresh sequence number from the kernel's random source.
uint16_t NewAgentSequence();

}  // namespace kestrova
