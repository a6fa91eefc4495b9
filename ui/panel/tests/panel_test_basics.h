// What the panel's tests share, the controller's widget-free ones too: a scratch program folder
// holding config.ini and addr.db, a clock the test moves, and delivery of posted events.
#pragma once

#include "panel/call_controller.h"
#include "panel/current_call.h"
#include "panel/panel_services.h"

#include "store/config_store.h"
#include "test_files.h"

#include <platform/program_folder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace panel_test {

// A monotonic clock that moves only when the test says so.
struct ManualClock {
  panel::PanelClock::time_point now = panel::PanelClock::time_point{} + std::chrono::hours(1);
  void Advance(std::chrono::milliseconds step) { now += step; }
};

// The program folder is a scratch folder for the test's life.
class ProgramFolder {
 public:
  ProgramFolder() { SetProgramFolder(folder_.Path()); }
  ~ProgramFolder() { SetProgramFolder(""); }
  std::string operator/(std::string_view name) const { return folder_ / name; }
  void WriteConfig(std::string_view lines) const
  {
    ui::test::WriteFileBytes(folder_ / "config.ini", "[Config]\n" + std::string(lines));
  }
  std::string Config() const { return ui::test::ReadFileBytes(folder_ / "config.ini"); }

 private:
  ui::test::ScratchFolder folder_;
};

// Delivers what is posted, until `done` holds or a generous time runs out.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000)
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

// The controller's call (its clock) and its timers, found among its children by name.
inline panel::CurrentCall& CallOf(const panel::CallController& controller)
{
  return *controller.findChild<panel::CurrentCall*>(QStringLiteral("currentCall"));
}
inline bool TimerOn(const panel::CallController& controller, const char* name)
{
  const QTimer* timer = controller.findChild<QTimer*>(QString::fromLatin1(name));
  return timer != nullptr && timer->isActive();
}

// Delivers everything posted so far.
inline void Pump()
{
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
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

// The call history of config.ini, newest first.
inline std::vector<std::string> CallHistory()
{
  ui::ConfigStore config;
  config.Load();
  std::vector<std::string> items;
  for (int i = 0; i < config.GetHistoryCount(); ++i)
    items.push_back(config.GetHistoryItem(i));
  return items;
}

}  // namespace panel_test
