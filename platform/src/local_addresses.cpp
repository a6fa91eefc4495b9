// This computer's IPv4 addresses, from its network interfaces or from a source set by a test.
#include "platform/local_addresses.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>

namespace {

// Guards `source`; an empty source means the real interfaces are read.
std::mutex sourceMutex;
LocalAddressSource source;

}  // namespace

std::vector<LocalInterfaceAddress> ReadInterfaceAddresses()
{
  std::vector<LocalInterfaceAddress> result;
  ifaddrs *list = nullptr;
  // If getifaddrs fails, an empty list is returned.
  if (getifaddrs(&list) != 0)
    return result;
  for (ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Only IPv4 entries that carry an address are kept; IPv6 and link-level entries are skipped.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
      continue;
    const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
      continue;
    LocalInterfaceAddress item;
    item.interfaceName = entry->ifa_name != nullptr ? entry->ifa_name : "";
    item.address = text;
    item.up = (entry->ifa_flags & IFF_UP) != 0;
    item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0 || (ntohl(address->sin_addr.s_addr) >> 24) == 127;
    result.push_back(std::move(item));
  }
  freeifaddrs(list);
  return result;
}

std::vector<std::string> GetLocalIPv4Addresses(bool includeLoopback)
{
  LocalAddressSource read;
  {
    std::lock_guard<std::mutex> lock(sourceMutex);
    // The source is copied under the lock and called outside it, so a slow source does not block
    // setters, and a source that calls SetLocalAddressSource does not deadlock.
    read = source;
  }
  std::vector<LocalInterfaceAddress> interfaces = read ? read() : ReadInterfaceAddresses();
  std::vector<std::string> result;
  for (const LocalInterfaceAddress &item : interfaces) {
    if (!item.up || (item.loopback && !includeLoopback) || item.address.empty())
      continue;
    // The same address on several interfaces appears once, in first-seen order.
    if (std::find(result.begin(), result.end(), item.address) == result.end())
      result.push_back(item.address);
  }
  return result;
}

void SetLocalAddressSource(LocalAddressSource newSource)
{
  std::lock_guard<std::mutex> lock(sourceMutex);
  source = std::move(newSource);
}

void ResetLocalAddressSource()
{
  // An empty function makes GetLocalIPv4Addresses go back to reading the interfaces.
  SetLocalAddressSource(nullptr);
}
