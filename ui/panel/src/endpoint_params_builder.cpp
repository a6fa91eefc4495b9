// The endpoint's parameter block as the main panel fills it from the login and the settings.
#include "panel/endpoint_params_builder.h"

#include "gui/session.h"
#include "store/config_store.h"

#include <platform/local_addresses.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace panel {

namespace {

constexpr BandwidthProfile kProfiles[] = {
    {1, 10, 1, 12},      // "56K 调制解调器"
    {5, 640, 64, 10},    // "128K ISDN"
    {20, 3200, 320, 6},  // "512K ADSL"
    {25, 3200, 320, 4},  // "1M以上 LAN(384)"
    {25, 7040, 704, 2},  // "1M以上 LAN(768)"
};

}  // namespace

const BandwidthProfile& BandwidthProfileFor(int bandWidth)
{
  const long last = static_cast<long>(std::size(kProfiles)) - 1;
  const long index = std::clamp(static_cast<long>(bandWidth) - 1, 0L, last);
  return kProfiles[index];
}

void BuildEndpointParams(const ui::ConfigStore* config, const gui::Session& login, EndpointParams* params)
{
  if (config == nullptr || params == nullptr)
    return;
  EndpointParams& p = *params;
  p.aliasCount = 2;
  SetParamText(p.aliases[0], login.number);
  SetParamText(p.aliases[1], login.password);
  p.silenceDetection = 0;
  // The key keeps whether fast start is used; the endpoint wants whether it is not.
  p.disableFastStart = config->fastStart == 0 ? 1 : 0;
  p.disableH245Tunneling = config->disableH245Tunneling;
  p.disableH245inSetup = config->disableH245;
  p.enableH261 = config->enableH261;
  p.enableH263 = config->enableH263;
  p.enableG711A = config->enableG711A;
  p.enableG711U = config->enableG711U;
  p.enableG729A = config->enableG729A;
  p.enableG726 = config->enableG726;
  p.autoAnswer = config->autoReceive;
  p.videoCIF = config->videoSize == 2 ? 1 : 0;
  p.listenerCount = 1;
  p.listenerPorts[0] = kCallSignallingPort;
  SetParamText(p.gatekeeperAddress, login.gatekeeper);
  SetParamText(p.ringFile, config->GetRingFile());
  const BandwidthProfile& profile = BandwidthProfileFor(config->bandWidth);
  p.videoFrameRate = profile.videoFrameRate;
  p.videoMaxBitRate = profile.videoMaxBitRate;
  p.videoTxBitRate = profile.videoTxBitRate;
  p.videoTxQuality = profile.videoTxQuality;
}

void ApplyLoopbackRule(EndpointParams& params)
{
  if (std::strcmp(params.gatekeeperAddress, "127.0.0.1") != 0)
    return;
  const std::vector<std::string> addresses = GetLocalIPv4Addresses();
  if (!addresses.empty())
    SetParamText(params.gatekeeperAddress, addresses.front());
}

}  // namespace panel
