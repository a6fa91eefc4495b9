// Reading the header of an HTTP/1.0 response: status code, Content-Length and ranges.
#include "http_response.h"

#include <string>

#include "store_text.h"

namespace ui::detail {
namespace {

// Only space and tab count as blanks.
bool IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

// Folds ASCII A–Z only; every other byte must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y)
      return false;
  }
  return true;
}

// A decimal of at least one digit, nothing else, at most kMaxHttpLength.
std::optional<int64_t> ParseLength(std::string_view text)
{
  if (text.empty())
    return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    // The value is at most kMaxHttpLength before each step, so value * 10 + 9 cannot overflow
    // int64_t.
    value = value * 10 + (c - '0');
    if (value > kMaxHttpLength)
      return std::nullopt;
  }
  return value;
}

// "bytes <first>-<last>/<complete or *>"
std::optional<ContentRange> ParseContentRange(std::string_view value)
{
  constexpr std::string_view kUnit = "bytes";
  // The unit must be "bytes" in any case followed by a blank: "bytes 0-9/100" gives {0, 9, 100},
  // while "bytes=0-9/100" is refused.
  if (value.size() <= kUnit.size() || !EqualsIgnoringCase(value.substr(0, kUnit.size()), kUnit) ||
      !IsBlank(value[kUnit.size()]))
    return std::nullopt;
  value = detail::TrimBlanks(value.substr(kUnit.size()));
  size_t dash = value.find('-');
  size_t slash = value.find('/');
  // The first '/' must come after the first '-'.
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return std::nullopt;
  auto first = ParseLength(value.substr(0, dash));
  auto last = ParseLength(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first)
    return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  std::string_view complete = value.substr(slash + 1);
  if (complete != "*") {
    range.complete = ParseLength(complete);
    // The total must be past the last byte: "bytes 0-99/100" is accepted, "bytes 0-100/100"
    // refused.
    if (!range.complete || *range.complete <= *last)
      return std::nullopt;
  }
  return range;
}

std::optional<int> ParseStatusLine(std::string_view line)
{
  // The version after "HTTP/" is not checked. "HTTP/1.0 206 Partial Content" gives 206, while
  // "HTTP/1.1 2000" is refused because its fourth code character is not a space.
  if (line.substr(0, 5) != "HTTP/")
    return std::nullopt;
  size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4)
    return std::nullopt;
  std::string_view code = line.substr(space + 1, 3);
  for (char c : code)
    if (c < '0' || c > '9')
      return std::nullopt;
  if (line.size() > space + 4 && line[space + 4] != ' ')
    return std::nullopt;
  return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

}  // namespace

// Lines without a colon are skipped. A later Content-Range replaces an earlier one.
// "Content-Length: 5" then "Content-Length: 6" leaves hasContentLength true and contentLength
// empty, and so does a valid value followed by a malformed one.
std::optional<HttpResponseHeader> ParseResponseHeader(std::string_view header)
{
  HttpResponseHeader result;
  bool first = true;
  bool lengthConflict = false;
  while (!header.empty()) {
    size_t end = header.find('\n');
    std::string_view line = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (first) {
      auto status = ParseStatusLine(line);
      if (!status)
        return std::nullopt;
      result.status = *status;
      first = false;
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = detail::TrimBlanks(line.substr(colon + 1));
    if (EqualsIgnoringCase(name, "Content-Length")) {
      auto length = ParseLength(value);
      if (result.hasContentLength && length != result.contentLength)
        lengthConflict = true;
      result.hasContentLength = true;
      result.contentLength = length;
    } else if (EqualsIgnoringCase(name, "Content-Range")) {
      result.hasContentRange = true;
      result.contentRange = ParseContentRange(value);
    }
  }
  // An empty header has no status line.
  if (first)
    return std::nullopt;
  if (lengthConflict)
    result.contentLength.reset();
  return result;
}

}  // namespace ui::detail
