// A call's other party as data, made from what the stack says about the far end.
#include <engine/call_party.h>

#include <platform/gbk_text.h>

#include <algorithm>

namespace {

// Compares against the six ASCII whitespace characters directly, so a GBK or UTF-8 byte above 0x7F
// is never taken for space, whatever the locale.
bool IsWhiteSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Strips every leading copy of `leading` and every trailing copy of `trailing` on their own,
// unbalanced or not: "((8001)" gives "8001", and so does "(8001".
std::string_view TrimEnds(std::string_view text, char leading, char trailing)
{
  while (!text.empty() && text.front() == leading)
    text.remove_prefix(1);
  while (!text.empty() && text.back() == trailing)
    text.remove_suffix(1);
  return text;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view text)
{
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above are refused. Only the second byte gets a narrowed
    // range: A0..BF after E0 and 90..BF after F0 (no overlong forms), 80..9F after ED (no
    // surrogates), and 80..8F after F4 (nothing above U+10FFFF).
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0)
        low = 0xA0;
      if (lead == 0xED)
        high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0)
        low = 0x90;
      if (lead == 0xF4)
        high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before any of its bytes are read.
    if (i + length > text.size())
      return false;
    if (byte(i + 1) < low || byte(i + 1) > high)
      return false;
    for (size_t k = 2; k < length; ++k)
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
        return false;
    i += length;
  }
  return true;
}

}  // namespace

// With two or more spaces the word between the first and second space is taken, with one space the
// text before it, and with none the whole text. For example, "desk (8001) east" gives "(8001)",
// then "8001" after the trimming below.
std::string PartyNumber(std::string_view name)
{
  const size_t first = name.find(' ');
  if (first != std::string_view::npos) {
    const size_t second = name.find(' ', first + 1);
    name = second == std::string_view::npos ? name.substr(0, first) : name.substr(first + 1, second - first - 1);
  }
  while (!name.empty() && IsWhiteSpace(name.front()))
    name.remove_prefix(1);
  while (!name.empty() && IsWhiteSpace(name.back()))
    name.remove_suffix(1);
  name = TrimEnds(name, '(', ')');
  name = TrimEnds(name, '[', ']');
  return std::string(name);
}

CallParty PartyFromStack(std::string_view callToken, std::string_view stackName)
{
  // Text that is not well-formed UTF-8 is taken for GBK and converted. Plain ASCII is well-formed,
  // so it passes unchanged.
  std::string name = IsUtf8(stackName) ? std::string(stackName) : GbkToUtf8(stackName);
  // Every byte of a multi-byte UTF-8 character is 0x80 or above, so only single-byte control
  // characters are replaced.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
  CallParty party;
  party.callId = std::string(callToken);
  // The number is taken from the cleaned name before that name is moved into the party. A newline
  // that became a space therefore splits words here.
  party.number = PartyNumber(name);
  party.name = std::move(name);
  return party;
}
