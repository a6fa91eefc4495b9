// Text helpers shared by the stores: cutting texts to fixed fields and reading them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ui::detail {

// The text up to its first zero byte, cut to at most width bytes without splitting a GBK
// double-byte character.
std::string_view CutField(std::string_view text, size_t width);
// The text of a zero-padded field: up to its first zero byte or the field's end.
std::string_view ReadField(std::string_view field);
// The text without leading and trailing blanks (space, tab, CR, LF, VT, FF).
std::string_view TrimBlanks(std::string_view text);
// The decimal number at the start of a field (leading blanks and one sign allowed), 0 when it
// holds no digits; read only within the field.
int32_t ParseDecimalField(std::string_view field);

}  // namespace ui::detail
