// The bodies of the exports InitAgent and GetGatekeeper: one configuration-server query each,
// with the server fallback address and the client settings passed in.
#pragma once

#include "agent_client.h"

#include <cstddef>

namespace kestrova {

// Copies src into dst (size bytes), cut to size - 1 bytes and always terminated.
void CopyBounded(char* dst, size_t size, const char* src);

// InitAgent: an init query; writes "quelmin" into settings.configFolder for an accepted answer
// with a Configuration option. Returns 1, 2, 3, 5, 6 (4 is reported as 3 and 7 as 6), -1, -3 or
// -6. upgradeInfo is emptied, then filled with the Upgrade text only when the result is >= 0.
int InitAgentQuery(const AgentClientSettings& settings, const char* defaultServer, const char* serverHost,
                   int serverPort, const char* version, const char* number, char* upgradeInfo, size_t upgradeInfoSize);

// GetGatekeeper: a gatekeeper query. Returns 1 to 7, -1, -3 or -6. Both buffers are emptied,
// then filled with the Upgrade text and the Server option's dotted address only when the result
// is >= 0.
int GetGatekeeperQuery(const AgentClientSettings& settings, const char* defaultServer, const char* serverHost,
                       int serverPort, const char* version, const char* number, char* upgradeInfo,
                       size_t upgradeInfoSize, char* gatekeeperAddress, size_t gatekeeperAddressSize);

}  // namespace kestrova
