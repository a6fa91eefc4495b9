// The hook every send and connect of the library passes through before anything leaves the
// process. The library itself allows every destination; tests install a check that refuses
// (and reports) anything outside the loopback network.
#pragma once

#include <cstdint>
#include <functional>

namespace kestrova {

// address: IPv4 address in network byte order; port: in host order.
using DestinationCheck = std::function<bool(uint32_t address, uint16_t port)>;

// True when no check is installed or the check allows the destination.
inline bool DestinationAllowed(const DestinationCheck& check, uint32_t address, uint16_t port)
{
  return !check || check(address, port);
}

}  // namespace kestrova
