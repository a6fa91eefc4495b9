// The bodies of the exports InitAgent and GetGatekeeper: one configuration-server query each.
#include "agent_queries.h"

#include <cstring>

namespace kestrova {

// Copies at most size - 1 bytes and always adds the zero: a 20-character source in 16 bytes keeps
// 15 characters. A null source gives an empty string; a null destination or zero size does
// nothing.
void CopyBounded(char* dst, size_t size, const char* src)
{
  if (dst == nullptr || size == 0)
    return;
  const size_t n = src != nullptr ? ::strnlen(src, size - 1) : 0;
  if (n > 0)
    std::memcpy(dst, src, n);
  dst[n] = '\0';
}

int InitAgentQuery(const AgentClientSettings& settings, const char* defaultServer, const char* serverHost,
                   int serverPort, const char* version, const char* number, char* upgradeInfo, size_t upgradeInfoSize)
{
  // The buffer is emptied first, so every negative return leaves it empty.
  CopyBounded(upgradeInfo, upgradeInfoSize, "");
  // The client lives only for this call, so its socket is closed on every return.
  AgentClient client(settings);
  const int opened = client.Open();
  if (opened < 0)
    return opened;
  int result = client.QueryInit(serverHost, serverPort, defaultServer, version, number);
  if (result < 0)
    return result;
  if (const char* upgrade = client.GetUpgradeText())
    CopyBounded(upgradeInfo, upgradeInfoSize, upgrade);
  // 4 and 7 differ from 3 and 6 only by the matched bit; InitAgent drops that bit.
  if (result == 4)
    result = 3;
  else if (result == 7)
    result = 6;
  return result;
}

int GetGatekeeperQuery(const AgentClientSettings& settings, const char* defaultServer, const char* serverHost,
                       int serverPort, const char* version, const char* number, char* upgradeInfo,
                       size_t upgradeInfoSize, char* gatekeeperAddress, size_t gatekeeperAddressSize)
{
  CopyBounded(upgradeInfo, upgradeInfoSize, "");
  CopyBounded(gatekeeperAddress, gatekeeperAddressSize, "");
  AgentClient client(settings);
  const int opened = client.Open();
  if (opened < 0)
    return opened;
  // Unlike InitAgentQuery, the result is passed on unchanged, so 4 and 7 reach the caller.
  const int result = client.QueryGatekeeper(serverHost, serverPort, defaultServer, version, number);
  if (result < 0)
    return result;
  if (const char* upgrade = client.GetUpgradeText())
    CopyBounded(upgradeInfo, upgradeInfoSize, upgrade);
  // The address text is copied only when the accepted answer had a Server option; otherwise the
  // buffer stays empty even on success.
  if (const char* gatekeeper = client.GetGatekeeperAddress())
    CopyBounded(gatekeeperAddress, gatekeeperAddressSize, gatekeeper);
  return result;
}

}  // namespace kestrova
