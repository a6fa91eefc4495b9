// The editable combo boxes' lists, as the settings keep them.
#include "combo_lists.h"

#include "gui/gbk_validator.h"

#include <QComboBox>

#include <algorithm>

namespace dialogs::combo_lists {

std::string TrimBlanks(std::string_view text)
{
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

void RemoveComboEntry(QComboBox* box)
{
  const QString text = box->currentText();
  box->setEditText(QString());
  // The box's exact-string search, which ignores case.
  const int index = box->findText(text, Qt::MatchFixedString);
  if (index >= 0) {
    box->removeItem(index);
    box->setEditText(QString());  // removing the current entry rewrites the text
  }
}

std::vector<std::string> SaveComboList(const QComboBox* box)
{
  std::vector<std::string> list;
  list.push_back(TrimBlanks(gui::ToGbk(box->currentText())));
  for (int i = 0; i < box->count(); ++i) {
    std::string entry = TrimBlanks(gui::ToGbk(box->itemText(i)));
    if (std::find(list.begin(), list.end(), entry) == list.end())
      list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace dialogs::combo_lists
