// Conversions from the library's timeouts to std::chrono deadlines, shared by the sources.
#pragma once

#include <ptlib/ptime.h>

#include <chrono>

namespace ptlib_internal {

using Clock = std::chrono::steady_clock;

// PMaxTimeInterval or more means no time limit.
inline bool IsForever(const PTimeInterval& timeout)
{
  return timeout.GetMilliSeconds() >= PMaxTimeIntervalMs;
}

// The deadline a timeout gives from now; negative timeouts count as zero.
inline Clock::time_point DeadlineAfter(const PTimeInterval& timeout)
{
  PInt64 ms = timeout.GetMilliSeconds();
  return Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
}

// Milliseconds left until the deadline, for poll(): 0 when passed.
inline int MillisecondsUntil(Clock::time_point deadline)
{
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0)
    return 0;
  // Round up, so that a poll does not return just before the deadline and spin.
  return static_cast<int>(left.count()) + 1;
}

}  // namespace ptlib_internal
