// What the panel tests share: a scratch program folder holding config.ini, a clock the test
// moves, services without an endpoint, and delivery of queued events, timer ticks and notices.
#pragma once

#include "panel/main_panel_dialog.h"

#include "test_files.h"

#include <mixer_testing/fake_mixer.h>
#include <platform/program_folder.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace panel_test {

// A monotonic clock that moves only when the test says so.
struct ManualClock {
  panel::PanelClock::time_point now = panel::PanelClock::time_point{} + std::chrono::hours(1);
  void Advance(std::chrono::milliseconds step) { now += step; }
};

// The program folder is a scratch folder for the test's life.
class ProgramFolder {
 public:
  ProgramFolder() { SetProgramFolder(folder.Path()); }
  ~ProgramFolder() { SetProgramFolder(""); }
  std::string operator/(std::string_view name) const { return folder / name; }
  void WriteConfig(std::string_view lines) const
  {
    ui::test::WriteFileBytes(folder / "config.ini", "[Config]\n" + std::string(lines));
  }
  std::string Config() const { return ui::test::ReadFileBytes(folder / "config.ini"); }

 private:
  ui::test::ScratchFolder folder;
};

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

// Delivers what is posted, until `done` holds or the time runs out.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Delivers everything posted so far.
inline void Pump()
{
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// A notice of the address book, posted to the panel's handle, then delivered.
inline void Post(const panel::MainPanelDialog& panel, UINT message, WPARAM wParam, LPARAM lParam = 0)
{
  PostMessage(panel.GetSafeHwnd(), message, wParam, lParam);
  Pump();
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
inline void PostEvent(panel::MainPanelDialog& panel, unsigned code, const std::string& gbk = "")
{
  DeliverPhoneEvent(panel.EngineEvents(), static_cast<PhoneEventCode>(code), gbk);
  Pump();
}

// One tick of the panel's timer.
inline void Tick(panel::MainPanelDialog& panel, UINT timer)
{
  Queue(panel, [&panel, timer] { panel.OnTimer(timer); });
}

// The close the window system asks for.
inline void PostClose(panel::MainPanelDialog& panel)
{
  Queue(panel, [&panel] { panel.close(); });
}

}  // namespace panel_test

namespace panel_test {

struct DirectoryRow {
  int32_t id;
  std::string name;  // GBK
  std::string number;
};

// "addr.db" in the program folder with the rows.
inline void WriteDirectory(const ProgramFolder& folder, const std::vector<DirectoryRow>& rows)
{
  std::string bytes(4, '\0');
  for (const DirectoryRow& row : rows) {
    const std::string body =
        ui::test::Le32(uint32_t(row.id)) + row.name + '\0' + row.number + '\0' + ui::test::Le32(0) + ui::test::Le32(0);
    bytes += ui::test::Le32(uint32_t(body.size())) + body;
  }
  ui::test::WriteFileBytes(folder / "addr.db", bytes);
}

}  // namespace panel_test
