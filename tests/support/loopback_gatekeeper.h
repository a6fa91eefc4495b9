// A stand-in gatekeeper on a free loopback port for tests of real endpoints registering, with the
// sound devices set to the null ones so that no test touches the machine's sound card.
#pragma once

#include "gatekeeper_standin.h"

#include <map>
#include <memory>
#include <string>

namespace test_support {

// Sets the null recorder and player as the default sound devices, then starts a stand-in
// gatekeeper on 127.0.0.1 at a free port with `accounts` (number -> password). Null when it
// could not start, the reason reported as a failure of the running test.
std::unique_ptr<standin::StandinGatekeeper> StartLoopbackGatekeeper(std::map<std::string, std::string> accounts);

}  // namespace test_support
