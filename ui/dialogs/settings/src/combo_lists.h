// The editable combo boxes' lists, as the login and the settings keep them.
//
//   TrimBlanks        GBK text without leading and trailing white space
//   RemoveComboEntry  clears the box's text and removes the entry equal to it, ignoring case
//   SaveComboList     the box's text first, then its entries, trimmed and without repeats
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QComboBox;

namespace dialogs::combo_lists {

std::string TrimBlanks(std::string_view text);
void RemoveComboEntry(QComboBox* box);
std::vector<std::string> SaveComboList(const QComboBox* box);

}  // namespace dialogs::combo_lists
