// The endpoint's parameter block as the main panel fills it: the login values (aliases and
// gatekeeper) and the settings of config.ini (switches, codecs, video size, bandwidth profile,
// ring file).
#pragma once

#include <engine/endpoint_params.h>

#include <cstdint>

namespace gui {
struct Session;
}
namespace ui {
class ConfigStore;
}

namespace panel {

// The call-signalling port the panel listens on.
inline constexpr std::int32_t kCallSignallingPort = 1720;

// One row of the bandwidth profiles ("BandWidth" 1 to 5).
struct BandwidthProfile {
  std::int32_t videoFrameRate;   // frames per second
  std::int32_t videoMaxBitRate;  // 100 bit/s
  std::int32_t videoTxBitRate;   // kbit/s
  std::int32_t videoTxQuality;
};

// The profile of a "BandWidth" value: row BandWidth - 1, clamped to the first and last rows.
const BandwidthProfile& BandwidthProfileFor(int bandWidth);

// Fills the zero-filled block from the loaded configuration and the session's login texts
// (number, password, gatekeeper). Texts are cut to their field less one byte, never inside a GBK
// character. Does nothing when either pointer is null.
void BuildEndpointParams(const ui::ConfigStore* config, const gui::Session& login, EndpointParams* params);

// A gatekeeper given as exactly "127.0.0.1" becomes this computer's first IPv4 address (the
// local agent listens there); kept when there is none. Any other text stays as it is.
void ApplyLoopbackRule(EndpointParams& params);

}  // namespace panel
