// Waiting in a widget test: the event loop runs (posted messages, timers, painting) while a
// condition is polled. Header only: a test that includes it links Qt6::Test.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

namespace gui_testing {

// How long a widget test waits for what a quiet machine does in well under a second: large on
// purpose, a test that passes waits only as long as it needs. kPatienceMs for QTest's waits for a
// window (exposed, active).
inline constexpr std::chrono::seconds kPatience{60};
inline constexpr int kPatienceMs = 60 * 1000;

// Runs the event loop `step` at a time until the condition holds; false when the timeout
// passes first.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience,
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

// Queues a marker on the object's thread behind every call and event already posted to it, and
// runs the event loop until the marker has run: what was queued before has then been handled.
// The positive marker after which a test checks that something did NOT happen. False when the
// timeout passes first.
inline bool WaitForQueued(QObject* target, std::chrono::milliseconds timeout = kPatience)
{
  const auto reached = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      target, [reached] { *reached = true; }, Qt::QueuedConnection);
  return WaitFor([&] { return *reached; }, timeout, std::chrono::milliseconds(1));
}

}  // namespace gui_testing
