// What the panel's widget tests share besides panel_test_basics.h: no sound card, services
// without an endpoint, and messages posted to the panel.
#pragma once

#include "panel_test_basics.h"

#include "panel/main_panel_dialog.h"

#include <mixer_testing/fake_mixer.h>

namespace panel_test {

// The volume controls find no sound card while it lives (a test never sets the machine's
// volume).
struct NoSoundCard {
  NoSoundCard() { backend.cards = 0; }
  mixer_testing::FakeMixerBackend backend;
  mixer_testing::ScopedMixerBackend scope{backend};
};

// The test's clock, no endpoint.
inline panel::PanelServices OfflineServices(ManualClock& clock)
{
  panel::PanelServices services;
  services.now = [&clock] { return clock.now; };
  return services;
}

inline void Post(const panel::MainPanelDialog& panel, UINT message, WPARAM wParam, LPARAM lParam = 0)
{
  PostMessage(panel.GetSafeHwnd(), message, wParam, lParam);
  Pump();
}

inline void PostState(const panel::MainPanelDialog& panel, panel::PanelState state)
{
  Post(panel, WM_PHONE_EVENT, PHONE_EVENT_SET_STATE, state);
}

}  // namespace panel_test
