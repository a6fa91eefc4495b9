// The other party's number in the text of an incoming or connected call's event.
#include "panel/party_text.h"

#include <platform/gbk_text.h>

namespace panel {
namespace {

bool IsWhiteSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimEnds(std::string_view text, char leading, char trailing)
{
  while (!text.empty() && text.front() == leading)
    text.remove_prefix(1);
  while (!text.empty() && text.back() == trailing)
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::string EventTextCopy(const char* gbk)
{
  if (gbk == nullptr)
    return {};
  return GbkTruncate(gbk, kEventTextLimit);
}

std::string EventNumberPart(std::string_view text)
{
  const size_t first = text.find(' ');
  if (first != std::string_view::npos) {
    const size_t second = text.find(' ', first + 1);
    text = second == std::string_view::npos ? text.substr(0, first) : text.substr(first + 1, second - first - 1);
  }
  while (!text.empty() && IsWhiteSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back()))
    text.remove_suffix(1);
  text = TrimEnds(text, '(', ')');
  text = TrimEnds(text, '[', ']');
  return std::string(text);
}

}  // namespace panel
