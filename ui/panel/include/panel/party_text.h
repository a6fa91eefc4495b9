// The other party's number in the text of an incoming or connected call's event ("name number
// (alias)", "number", "(number)", "[number]"...).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace panel {

// The longest part of an event text the panel considers, in bytes.
inline constexpr std::size_t kEventTextLimit = 127;

// The text cut to kEventTextLimit bytes, never inside a GBK character.
std::string EventTextCopy(const char* gbk);

// The number part: between the first and the second space when there are two or more, before
// the space when there is one, else the whole text; then white space is removed at both ends,
// then leading '(' and trailing ')', then leading '[' and trailing ']'.
std::string EventNumberPart(std::string_view text);

}  // namespace panel
