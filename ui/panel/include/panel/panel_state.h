// The main panel's call state and what each state does to the six call buttons.
#pragma once

#include <cstdint>

namespace panel {

enum PanelState : std::int32_t {
  PANEL_OFFLINE = 0,      // not registered (before the first registration, or it failed)
  PANEL_REGISTERING = 1,  // a registration with the gatekeeper is running
  PANEL_IDLE = 2,         // registered, no call: numbers can be typed and dialled
  PANEL_CALLING = 3,      // an outgoing call was started and is not answered yet
  PANEL_RINGING = 4,      // an incoming call waits for the user
  PANEL_IN_CALL = 5,      // a call is established
  PANEL_PREVIEW = 6,      // the local camera preview window is open
  PANEL_CLOSING = 7,      // closed during a call: closes when the call-cleared event comes
};

// What UpdateButtons does to one button.
enum class ButtonRule { Off, On, Keep };

// The rules for the six call buttons of one state; every other button is never disabled.
struct CallButtonRules {
  ButtonRule dial;
  ButtonRule redial;
  ButtonRule hangUp;
  ButtonRule chat;
  ButtonRule preview;
  ButtonRule videoSwitch;
  bool dialAnswers;  // the dial button is re-skinned as the answer button ("接听")
};

// The rules of `state`; a value outside 0 to 6 (PANEL_CLOSING among them) keeps every button.
CallButtonRules ButtonRulesFor(std::int32_t state);

}  // namespace panel
