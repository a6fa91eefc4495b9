// The panel's typed digits and the wait after the last key.
#include "panel/number_entry.h"

#include <utility>

namespace panel {

NumberEntry::NumberEntry(std::function<PanelClock::time_point()> now) : now_(std::move(now)) {}

bool NumberEntry::Press(char c)
{
  // A key past kMaxTypedDigits is dropped, yet the time is still stamped, so keys pressed on a
  // full entry keep delaying TakeIdleDigits; Type refuses without touching the time.
  const bool kept = digits_.size() < kMaxTypedDigits;
  if (kept)
    digits_.push_back(c);
  lastKeyTime_ = now_();
  return kept;
}

bool NumberEntry::Type(char c)
{
  if (digits_.size() >= kMaxTypedDigits)
    return false;
  digits_.push_back(c);
  lastKeyTime_ = now_();
  return true;
}

bool NumberEntry::RemoveLast()
{
  if (digits_.empty())
    return false;
  digits_.pop_back();
  lastKeyTime_ = now_();
  return true;
}

std::string NumberEntry::TakeIdleDigits()
{
  // Nothing is handed out until kTypedDigitsWait has passed since the last key or removal; then
  // the digits are returned and the buffer emptied in one step.
  if (digits_.empty() || now_() - lastKeyTime_ < kTypedDigitsWait)
    return {};
  return std::exchange(digits_, {});
}

}  // namespace panel
