// The main panel's call state and what each state does to the six call buttons.
#include "panel/panel_state.h"

namespace panel {

CallButtonRules ButtonRulesFor(std::int32_t state)
{
  constexpr ButtonRule off = ButtonRule::Off;
  constexpr ButtonRule on = ButtonRule::On;
  constexpr ButtonRule keep = ButtonRule::Keep;
  switch (state) {
    //                              dial redial hangUp chat preview video answers
    case PANEL_OFFLINE:
      return {off, off, off, off, on, keep, false};
    case PANEL_REGISTERING:
      return {off, off, off, off, on, on, false};
    case PANEL_IDLE:
      return {off, on, off, off, on, on, false};
    case PANEL_CALLING:
      return {off, off, on, off, off, off, false};
    case PANEL_RINGING:
      return {on, off, on, off, off, off, true};
    case PANEL_IN_CALL:
      return {off, off, on, on, off, off, false};
    case PANEL_PREVIEW:
      return {off, off, off, off, on, off, false};
    default:
      return {keep, keep, keep, keep, keep, keep, false};
  }
}

}  // namespace panel
