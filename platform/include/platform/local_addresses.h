// This computer's IPv4 addresses, from its network interfaces or from a source set by a test.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One IPv4 address of one interface.
struct LocalInterfaceAddress {
  std::string interfaceName;
  std::string address;  // dotted text
  bool up = false;
  bool loopback = false;
};

using LocalAddressSource = std::function<std::vector<LocalInterfaceAddress>()>;

// The dotted IPv4 addresses of the interfaces that are up, in interface order, each once;
// loopback addresses only when asked for.
std::vector<std::string> GetLocalIPv4Addresses(bool includeLoopback = false);

// The system's interface addresses (getifaddrs).
std::vector<LocalInterfaceAddress> ReadInterfaceAddresses();

// Makes GetLocalIPv4Addresses read `source` instead of the system (an empty function restores
// the system source).
void SetLocalAddressSource(LocalAddressSource source);
void ResetLocalAddressSource();
