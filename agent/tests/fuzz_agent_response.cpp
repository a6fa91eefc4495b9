// Fuzzes the handling of one configuration-server answer: header checks, option list and
// outcome. The caller's version, number and sequence are taken from the datagram itself so
// that most inputs get past the header into the option list.
#include "agent_client.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static AgentClient *client = [] {
    std::freopen("/dev/null", "w", stdout);
    AgentClientSettings settings;
    settings.configFolder = "/nonexistent/kestrova-fuzz";  // the file write fails fast
    auto *c = new AgentClient(settings);
    if (c->Open() != 0)
      std::abort();
    return c;
  }();
  std::string version = "2.00";
  std::string number;
  if (size >= AGENT_HEADER_SIZE) {
    client->SetSequence(static_cast<uint16_t>((data[2] << 8) | data[3]));
    version.assign(reinterpret_cast<const char *>(data + 4), ::strnlen(reinterpret_cast<const char *>(data + 4), 4));
    number.assign(reinterpret_cast<const char *>(data + 8), ::strnlen(reinterpret_cast<const char *>(data + 8), 32));
  }
  const AgentOp op = size > 0 && (data[0] & 0x2) ? AGENT_OP_GATEKEEPER : AGENT_OP_INIT;
  client->HandleResponse(op, version.c_str(), number.c_str(), data, size);
  client->GetUpgradeText();
  client->GetGatekeeperAddress();
  return 0;
}
