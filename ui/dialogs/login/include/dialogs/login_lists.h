// The login's remembered lists and this computer's addresses, shared with the main panel and the
// settings dialog.
//
//   GetLocalAddresses   this computer's IPv4 addresses (at most kMaxLocalAddresses)
//   SaveComboList       a combo box's text and entries as a list, newest first, no duplicates
//   RemoveComboEntry    clears a combo box's text and deletes the entry equal to it (any case)
//   TrimBlanks          a GBK text without leading and trailing blanks
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QComboBox;

namespace dialogs {

inline constexpr int kMaxLocalAddresses = 4;

// The dotted IPv4 addresses of this computer's interfaces that are up, loopback excluded, in
// interface order, at most kMaxLocalAddresses. (The host name is not resolved: here it may
// resolve to a loopback address, which the agent cannot be reached on.)
std::vector<std::string> GetLocalAddresses();

// Space, tab, CR, LF, VT and FF at either end removed; the bytes of double-byte GBK characters
// are never blanks.
std::string TrimBlanks(std::string_view gbk);

// The combo box's own text, trimmed, followed by its entries in order, each trimmed and kept
// only when not equal (bytewise, in GBK) to one already in the list. The texts are GBK.
std::vector<std::string> SaveComboList(const QComboBox& combo);

// Takes the combo box's text, clears the text field and deletes the entry that matches the
// taken text whole, ignoring case, if there is one.
void RemoveComboEntry(QComboBox& combo);

}  // namespace dialogs
