// The telephone's process-wide value: the configuration server's host, filled at start-up and by
// the settings, read by the login and the network test. GBK. UI thread only.
#pragma once

#include <string>

namespace gui {

extern std::string NatTestAddress;  // profile "NAT-TestIP": host of the configuration server

}  // namespace gui
