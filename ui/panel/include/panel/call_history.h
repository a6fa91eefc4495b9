// CallHistory: the numbers dialled from the panel, kept in config.ini (newest first), as the
// call-history menu shows them and as its entries are dialled.
//
//   Add          a dialled number, saved at once
//   MenuTexts    the menu's entries: each number, or its name when the number directory knows it
//   Number       the number of an entry
//
// User-interface thread only.
#pragma once

#include <QStringList>

#include <string>

namespace ui {
class ConfigStore;
}

namespace panel {

// The call-history menu shows at most this many entries.
inline constexpr int kHistoryMenuSize = 10;

class CallHistory {
 public:
  // `config`: config.ini, loaded anew before each use; it outlives the history.
  explicit CallHistory(ui::ConfigStore& config) : config_(config) {}

  void Add(const std::string& number);
  // The names come from "addr.db" as it is on disk now.
  QStringList MenuTexts() const;
  // The number of entry `index`, one of the menu's.
  std::string Number(int index) const;

 private:
  ui::ConfigStore& config_;
};

}  // namespace panel
