// Waiting in a test without an event loop: a condition is polled until it holds or a generous
// deadline passes, so a slow or loaded machine only makes the test take longer, never fail.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// How long a test waits for something that a quiet machine does in well under a second. Large on
// purpose: sanitizers, a loaded machine and two cores all stretch the wait, and a test that
// passes only waits as long as it needs.
inline constexpr std::chrono::seconds kPatience{60};

// Polls the condition every `step` until it holds; false when the timeout passes first.
inline bool Eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout = kPatience,
                       std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return condition();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace test_support
