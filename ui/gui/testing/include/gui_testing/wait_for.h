// Waiting in a widget test: the event loop runs (posted messages, timers, painting) while a
// condition is polled. Header only: a test that includes it links Qt6::Test.
#pragma once

#include <QTest>

#include <chrono>
#include <functional>

namespace gui_testing {

// Runs the event loop `step` at a time until the condition holds; false when the timeout
// passes first.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10),
                    std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    QTest::qWait(static_cast<int>(step.count()));
  }
  return true;
}

}  // namespace gui_testing
