// Script lines of the stand-in servers, and the rule that they talk to loopback only.
#include "standin_script.h"

#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <netinet/in.h>

namespace standin {

namespace {

int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

// Copies plain characters and turns each backslash pair into one character. A lone trailing
// backslash, an unknown letter after a backslash, or a bad \x escape makes the whole text fail
// rather than pass partly decoded. An empty text gives an empty string.
std::optional<std::string> DecodeEscapes(std::string_view text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The backslash is the last character, so it has nothing to escape.
    if (++i >= text.size())
      return std::nullopt;
    switch (text[i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      // \x takes exactly the next two characters as hex digits. For example, "\x4f" gives 4 * 16 +
      // 15 = 79. Fewer than two characters left after the 'x' fails the decode.
      case 'x': {
        if (i + 2 >= text.size())
          return std::nullopt;
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
          return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        // Steps over the two hex digits; the loop's own ++i then moves past the second one.
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Reads pairs of hex digits, in upper or lower case, one byte per pair: "0a" gives 0 * 16 + 10 =
// 10. An odd length or any non-hex character fails the whole text, and an empty text gives an
// empty string.
std::optional<std::string> DecodeHex(std::string_view text)
{
  if (text.size() % 2 != 0)
    return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::optional<long> ParseNumber(std::string_view text, long min, long max)
{
  if (text.empty() || text.size() > 18)
    return std::nullopt;
  // strtol needs a terminated string, and a string_view need not end in one.
  const std::string copy(text);
  char* end = nullptr;
  // strtol skips leading blanks and takes a sign, so " -5" and "+5" can pass. Trailing characters
  // leave end short of the terminator and are refused below.
  const long value = std::strtol(copy.c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || value < min || value > max)
    return std::nullopt;
  return value;
}

// Both outputs of line are cleared first, so a reused ScriptLine keeps nothing from the last call.
bool ParseScriptLine(std::string_view text, ScriptLine& line, std::string* error)
{
  line.verb.clear();
  line.words.clear();
  // Everything from the first '#' on is dropped, even a '#' inside a value.
  const size_t hash = text.find('#');
  if (hash != std::string_view::npos)
    text = text.substr(0, hash);
  std::vector<std::string_view> tokens;
  size_t i = 0;
  // Splits on runs of whitespace. Leading, trailing and repeated blanks give no empty tokens.
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
    const size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
    if (i > start)
      tokens.push_back(text.substr(start, i - start));
  }
  if (tokens.empty())
    return true;
  line.verb = std::string(tokens[0]);
  for (size_t t = 1; t < tokens.size(); ++t) {
    ScriptWord word;
    // Only the first '=' splits a word: "a=b=c" gives key "a" and value "b=c", and "=x" gives an
    // empty key. A word with no '=' keeps no value, which marks it as a bare key.
    const size_t equals = tokens[t].find('=');
    word.key = std::string(tokens[t].substr(0, equals));
    if (equals != std::string_view::npos) {
      word.value = DecodeEscapes(tokens[t].substr(equals + 1));
      if (!word.value) {
        if (error)
          *error = "bad escape in '" + std::string(tokens[t]) + "'";
        return false;
      }
    }
    line.words.push_back(std::move(word));
  }
  return true;
}

bool ReadScript(std::istream& in, std::vector<ScriptLine>& lines, std::string* error)
{
  std::string text;
  // Every physical line is counted, blank and comment lines included, so lineNumber matches the
  // line in the source.
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    // Drops the carriage return of a CRLF line end, so such scripts parse like LF ones.
    if (!text.empty() && text.back() == '\r')
      text.pop_back();
    ScriptLine line;
    line.lineNumber = number;
    if (!ParseScriptLine(text, line, error)) {
      // ParseScriptLine fails only on a bad escape and then has set *error, so the line number is
      // prefixed to its message. Lines read before the failure stay appended to lines.
      if (error)
        *error = "line " + std::to_string(number) + ": " + *error;
      return false;
    }
    // Empty and comment-only lines are skipped here. The vector is appended to, never cleared.
    if (!line.verb.empty())
      lines.push_back(std::move(line));
  }
  return true;
}

bool ReadScriptFile(const std::string& path, std::vector<ScriptLine>& lines, std::string* error)
{
  std::ifstream in(path);
  if (!in) {
    if (error)
      *error = "cannot read " + path;
    return false;
  }
  return ReadScript(in, lines, error);
}

bool ReadScriptText(const std::string& text, std::vector<ScriptLine>& lines, std::string* error)
{
  std::istringstream in(text);
  return ReadScript(in, lines, error);
}

bool IsLoopbackIPv4(uint32_t address)
{
  return (ntohl(address) >> 24) == 127;
}

std::optional<uint32_t> ParseLoopbackIPv4(const std::string& text)
{
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1 || !IsLoopbackIPv4(parsed.s_addr))
    return std::nullopt;
  return parsed.s_addr;
}

namespace {

sigset_t StopSignals()
{
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals()
{
  const sigset_t set = StopSignals();
  // Threads inherit the calling thread's mask, so threads created after this call also leave
  // SIGINT and SIGTERM pending for sigwait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WaitForStopSignal()
{
  const sigset_t set = StopSignals();
  int signal = 0;
  // Blocks until SIGINT or SIGTERM is pending; which of the two arrived is discarded.
  sigwait(&set, &signal);
}

}  // namespace standin
