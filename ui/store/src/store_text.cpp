// Text helpers shared by the stores: cutting texts to fixed fields and reading them back.
#include "store_text.h"

#include "platform/gbk_text.h"

namespace ui::detail {
namespace {

bool IsBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::string_view CutField(std::string_view text, size_t width)
{
  text = ReadField(text);
  return text.substr(0, GbkSafeLength(text, width));
}

std::string_view ReadField(std::string_view field)
{
  size_t end = field.find('\0');
  return end == std::string_view::npos ? field : field.substr(0, end);
}

std::string_view TrimBlanks(std::string_view text)
{
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

int32_t ParseDecimalField(std::string_view field)
{
  size_t i = 0;
  while (i < field.size() && IsBlank(field[i]))
    ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-'))
    negative = field[i++] == '-';
  int64_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
    if (value > INT32_MAX)
      return negative ? INT32_MIN : INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace ui::detail
