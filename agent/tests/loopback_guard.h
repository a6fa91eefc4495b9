// The send check every test installs: a destination outside 127.0.0.0/8 is refused and fails
// the test before anything is sent.
#pragma once

#include "destination_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace kestrova::testing {

inline bool IsLoopback(uint32_t address)
{
  return (ntohl(address) >> 24) == 127;
}

inline DestinationCheck LoopbackOnly()
{
  return [](uint32_t address, uint16_t port) {
    if (IsLoopback(address))
      return true;
    char dotted[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    ADD_FAILURE() << "refused to send to " << dotted << ":" << port;
    return false;
  };
}

}  // namespace kestrova::testing
