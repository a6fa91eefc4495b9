// Byte-text helpers of the address-book dialogs (texts are GBK bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dialogs::book_text {

// The text without leading and trailing blanks (space, tab, CR, LF, VT, FF).
std::string_view TrimBlanks(std::string_view text);
// The first bytes of `text`, at most maxBytes, never ending inside a double-byte character.
std::string CutGbk(std::string_view text, std::size_t maxBytes);
// True when every byte is a decimal digit ('0' to '9').
bool AllDigits(std::string_view text);

}  // namespace dialogs::book_text
