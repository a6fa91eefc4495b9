// Test helpers for engines in one process: waiting for a condition, and one telephone (endpoint,
// recording window, a listener on a free loopback port) made from an endpoint block.
#pragma once

#include <engine/endpoint_params.h>
#include <engine/simple_endpoint.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>

#include "eventually.h"
#include "free_port.h"
#include "recording_phone_events.h"

namespace engine_test {

// Polls the condition every 20 ms; false when it is still false after the timeout.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = test_support::kPatience)
{
  return test_support::Eventually(condition, timeout, std::chrono::milliseconds(20));
}

// An endpoint block with the one alias `number`; the codecs and the rest are the caller's.
inline EndpointParams PhoneBlock(const char* number)
{
  EndpointParams block{};
  block.aliasCount = 1;
  SetParamText(block.aliases[0], number);
  return block;
}

// One telephone: endpoint, window, a listener on a free loopback port.
struct LoopbackPhone {
  explicit LoopbackPhone(const EndpointParams& block)
  {
    EXPECT_TRUE(endpoint.ApplyParams(block));
    endpoint.SetEventReceiver(Unowned(events));
    port = kestrova::testing::FreePort(SOCK_STREAM);
    address = PString::psprintf("ip$127.0.0.1:%u", port);
    EXPECT_TRUE(endpoint.StartListener(H323TransportAddress(address)));
  }
  ~LoopbackPhone()
  {
    endpoint.ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
    endpoint.SetEventReceiver(nullptr);
  }

  RecordingPhoneEvents events;
  SimpleH323EndPoint endpoint;
  unsigned short port = 0;
  PString address;
};

}  // namespace engine_test
