// The login's remembered lists and this computer's addresses.
#include "dialogs/login_lists.h"

#include "gui/gbk_validator.h"
#include "platform/local_addresses.h"

#include <QComboBox>

#include <algorithm>

namespace dialogs {
namespace {

bool IsBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string> GetLocalAddresses()
{
  std::vector<std::string> addresses = GetLocalIPv4Addresses(false);
  if (addresses.size() > static_cast<size_t>(kMaxLocalAddresses))
    addresses.resize(kMaxLocalAddresses);
  return addresses;
}

std::string TrimBlanks(std::string_view gbk)
{
  size_t begin = 0;
  size_t end = gbk.size();
  while (begin < end && IsBlank(gbk[begin]))
    ++begin;
  while (end > begin && IsBlank(gbk[end - 1]))
    --end;
  return std::string(gbk.substr(begin, end - begin));
}

std::vector<std::string> SaveComboList(const QComboBox& combo)
{
  std::vector<std::string> list;
  list.push_back(TrimBlanks(gui::ToGbk(combo.currentText())));
  for (int i = 0; i < combo.count(); ++i) {
    std::string entry = TrimBlanks(gui::ToGbk(combo.itemText(i)));
    if (std::find(list.begin(), list.end(), entry) == list.end())
      list.push_back(entry);
  }
  return list;
}

void RemoveComboEntry(QComboBox& combo)
{
  const QString taken = combo.currentText();
  // The combo box's exact-string search, which ignores case, as in the settings dialog.
  const int index = combo.findText(taken, Qt::MatchFixedString);
  // Removing the current entry makes the combo box show another one: delete first, then
  // clear the text field.
  if (index >= 0)
    combo.removeItem(index);
  combo.setCurrentIndex(-1);
  combo.setEditText(QString());
}

}  // namespace dialogs
