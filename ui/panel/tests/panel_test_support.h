// What the panel's widget tests share besides panel_test_basics.h: no sound card, services
// without an endpoint, delivery of queued events and notices, the panel's open windows and
// where its sliders' knobs are painted.
#pragma once

#include "panel_test_basics.h"

#include "panel/main_panel_dialog.h"

#include <mixer_testing/fake_mixer.h>
#include <resources/resources.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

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

// A state set as a queued call, as the engine's results are delivered.
inline void PostState(panel::MainPanelDialog& panel, panel::PanelState state)
{
  Queue(panel, [&panel, state] { panel.SetState(state); });
}

// An engine event, reported as the engine does (through the panel's EngineEvents), delivered.
// `text`: for a call's event the far end as the stack names it (its party is made from that as
// the engine makes it), else the event's GBK text; `callId`: the call a call's event is about.
inline void PostEvent(panel::MainPanelDialog& panel, unsigned code, const std::string& text = "",
                      const std::string& callId = "call-1")
{
  DeliverPhoneEvent(panel.EngineEvents(), static_cast<PhoneEventCode>(code), text, PartyFromStack(callId, text));
  Pump();
}

// The close the window system asks for.
inline void PostClose(panel::MainPanelDialog& panel)
{
  Queue(panel, [&panel] { panel.close(); });
}

// The panel's one open window of type W (its windows are its children; one it has let go is
// hidden and deleted later), or null. Two open windows of the type fail the test.
template <class W>
W* OpenWindow(const panel::MainPanelDialog& panel)
{
  W* open = nullptr;
  for (W* window : panel.findChildren<W*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!window->isVisible())
      continue;
    if (open != nullptr) {
      ADD_FAILURE() << "the panel has two open windows of one type";
      return nullptr;
    }
    open = window;
  }
  return open;
}

// The panel's window of type W with the object name, shown or not, or null.
template <class W>
W* Window(const panel::MainPanelDialog& panel, const QString& name)
{
  return panel.findChild<W*>(name, Qt::FindDirectChildrenOnly);
}

// Where the panel, as it paints, shows the slider's knob: the offset whose picture of the
// background, the track and the knob matches the painted track, or -1 when none does. `faded`:
// the slider drawn as one without its control. Exactly one offset matches a painted knob.
inline int PaintedKnob(panel::MainPanelDialog& panel, panel::MainPanelDialog::Slider slider, bool faded = false)
{
  const QRect track = slider == panel::MainPanelDialog::SPEAKER ? panel::MainPanelDialog::outputTrack
                                                                : panel::MainPanelDialog::inputTrack;
  const QImage painted = panel.grab(track).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage background =
      resources::LoadBitmap(resources::IDB_PANEL_BACKGROUND).copy(track).convertToFormat(QImage::Format_RGB32);
  const QImage trackPicture = resources::LoadBitmap(resources::IDB_SLIDER_TRACK);
  const QImage knob = resources::LoadBitmap(resources::IDB_SLIDER_KNOB);
  // Faded pictures are blended: a channel may differ by rounding.
  const int tolerance = faded ? 2 : 0;
  int found = -1;
  for (int offset = 0; offset <= panel::MainPanelDialog::kKnobTravel; ++offset) {
    QImage drawn = background;
    QPainter painter(&drawn);
    if (faded)
      painter.setOpacity(panel::MainPanelDialog::kDisabledSliderOpacity);
    painter.drawImage(0, 0, trackPicture);
    painter.drawImage(offset, 2, knob);
    painter.end();
    bool same = true;
    for (int y = 0; same && y < drawn.height(); ++y) {
      for (int x = 0; same && x < drawn.width(); ++x) {
        const QRgb a = drawn.pixel(x, y);
        const QRgb b = painted.pixel(x, y);
        same = std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
      }
    }
    if (same) {
      if (found != -1)
        return -1;  // two offsets look alike: the picture shows no one place
      found = offset;
    }
  }
  return found;
}

}  // namespace panel_test
