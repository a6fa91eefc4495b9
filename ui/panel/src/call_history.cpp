// The dialled numbers of config.ini and the call-history menu's texts.
#include "panel/call_history.h"

#include "panel_art.h"

#include "store/config_store.h"
#include "store/phone_directory.h"

#include <ptlib/plog.h>

#include <algorithm>

namespace panel {

// Reloads before adding, so the number joins the list as the file holds it now; a failed save is
// only logged, and the number is then not kept.
void CallHistory::Add(const std::string& number)
{
  config_.Load();
  config_.AddHistory(number);
  if (!config_.Save())
    PLog::Write(PLogLevel::Warning, "config.ini: %s", config_.LastError().c_str());
}

QStringList CallHistory::MenuTexts() const
{
  config_.Load();
  // At most kHistoryMenuSize entries; each text is the directory name matching the number, or the
  // number itself when no entry matches.
  const int count = std::min(config_.GetHistoryCount(), kHistoryMenuSize);
  if (count <= 0)
    return {};
  ui::PhoneDirectory names;
  names.Load();
  QStringList texts;
  for (int i = 0; i < count; ++i) {
    const std::string number = config_.GetHistoryItem(i);
    const ui::DirectoryEntry* entry = names.FindByNumber(number);
    texts << PanelText(entry != nullptr ? entry->name.c_str() : number.c_str());
  }
  return texts;
}

// Also reloads, so an index chosen from MenuTexts gives the same number as long as config.ini did
// not change in between.
std::string CallHistory::Number(int index) const
{
  config_.Load();
  return config_.GetHistoryItem(index);
}

}  // namespace panel
