// NumberEntry: the digits typed on the panel (its dial pad and the keyboard) and the time of the
// last key, by which digits typed during a call go out after 5 s without a key.
//
//   Press, Type         a dial-pad press and a keyboard key
//   RemoveLast, Clear   the clear button (Backspace) and the typed digits dropped
//   TakeIdleDigits      the digits once 5 s passed without a key, taken from the entry
//
// User-interface thread only.
#pragma once

#include "panel/panel_services.h"

#include <chrono>
#include <functional>
#include <string>

namespace panel {

inline constexpr int kMaxTypedDigits = 16;
// Digits typed during a call are sent after this long without a key.
inline constexpr std::chrono::seconds kTypedDigitsWait{5};

class NumberEntry {
 public:
  // `now`: the clock of the wait after the last key.
  explicit NumberEntry(std::function<PanelClock::time_point()> now);

  // A dial-pad press: `c` is kept unless 16 characters are typed; the press counts as a key
  // either way. True when `c` was kept.
  bool Press(char c);
  // A key of the keyboard entering `c`: with 16 characters typed it changes nothing (false).
  bool Type(char c);
  // The last typed character goes, and counts as a key; false when nothing was typed.
  bool RemoveLast();
  void Clear() { digits_.clear(); }

  const std::string& Digits() const { return digits_; }
  bool Empty() const { return digits_.empty(); }

  // The typed digits once kTypedDigitsWait passed since the last key, taken (the entry is empty
  // afterwards); empty while the wait runs or nothing is typed.
  std::string TakeIdleDigits();

 private:
  std::function<PanelClock::time_point()> now_;
  std::string digits_;
  PanelClock::time_point lastKeyTime_{};
};

}  // namespace panel
