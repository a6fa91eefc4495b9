// What the panel's widget tests share besides panel_test_basics.h: no sound card, services
// without an endpoint, and delivery of queued events and notices.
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

// Queues the call on the panel as another thread would, then delivers it.
inline void Queue(panel::MainPanelDialog& panel, std::function<void()> call)
{
  QMetaObject::invokeMethod(&panel, std::move(call), Qt::QueuedConnection);
  Pump();
}

// The state an answering thread hands over.
inline void PostState(panel::MainPanelDialog& panel, panel::PanelState state)
{
  Queue(panel, [&panel, state] { panel.SetState(state); });
}

// An engine event, reported as the engine does (through the panel's EngineEvents), delivered.
// `text`: for a call's event the far end as the stack names it (its party is made from that as
// the engine makes it), else the event's GBK text.
inline void PostEvent(panel::MainPanelDialog& panel, unsigned code, const std::string& text = "")
{
  DeliverPhoneEvent(panel.EngineEvents(), static_cast<PhoneEventCode>(code), text, PartyFromStack("call-1", text));
  Pump();
}

// The close the window system asks for.
inline void PostClose(panel::MainPanelDialog& panel)
{
  Queue(panel, [&panel] { panel.close(); });
}

}  // namespace panel_test
