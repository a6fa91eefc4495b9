// Byte-text helpers of the address-book dialogs (texts are GBK bytes).
#include "book_text.h"

namespace dialogs::book_text {
namespace {

bool IsBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::string_view TrimBlanks(std::string_view text)
{
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

std::string CutGbk(std::string_view text, std::size_t maxBytes)
{
  std::size_t end = 0;
  while (end < text.size()) {
    // A lead byte 0x81..0xFE starts a two-byte character.
    auto byte = static_cast<unsigned char>(text[end]);
    std::size_t width = (byte >= 0x81 && byte <= 0xFE && end + 1 < text.size()) ? 2 : 1;
    if (end + width > maxBytes)
      break;
    end += width;
  }
  return std::string(text.substr(0, end));
}

bool AllDigits(std::string_view text)
{
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

}  // namespace dialogs::book_text
