// The stand-in gatekeeper on a free loopback port, with null sound devices.
#include "loopback_gatekeeper.h"

#include <ptlib/sound.h>

#include <gtest/gtest.h>

namespace test_support {

std::unique_ptr<standin::StandinGatekeeper> StartLoopbackGatekeeper(std::map<std::string, std::string> accounts)
{
  // The null devices are set before the gatekeeper is made, so each sound channel opened without a
  // named device takes them.
  PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "null");
  PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "null");
  standin::GatekeeperOptions options;
  // Port 0 asks for a free port, as the header promises.
  options.port = 0;
  options.accounts = std::move(accounts);
  auto gatekeeper = std::make_unique<standin::StandinGatekeeper>(options);
  std::string error;
  // A failure marks the running test failed without stopping it; callers must check for the null
  // result.
  if (!gatekeeper->Start(&error)) {
    ADD_FAILURE() << "the stand-in gatekeeper did not start: " << error;
    return nullptr;
  }
  return gatekeeper;
}

}  // namespace test_support
