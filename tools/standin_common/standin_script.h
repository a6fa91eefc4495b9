// Script lines of the stand-in servers, and the rule that they talk to loopback only.
//
// A script line is a verb followed by key=value words (or bare keys), e.g.
//   answer flag=2 matched=1 upgrade=new\sversion delay=1500
// '#' starts a comment. Values are single words; escapes in them: \s space, \n, \r, \t, \\,
// \xHH any byte.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct ScriptWord {
  std::string key;
  std::optional<std::string> value;  // decoded; none for a bare key
};

struct ScriptLine {
  int lineNumber = 0;
  std::string verb;
  std::vector<ScriptWord> words;
};

// Splits one line; an empty or comment-only line gives a line with an empty verb.
// False (with a message) for a malformed escape.
bool ParseScriptLine(std::string_view text, ScriptLine& line, std::string* error);

// Reads every non-empty line of a script.
bool ReadScript(std::istream& in, std::vector<ScriptLine>& lines, std::string* error);
// The same from a file, and from a text given on a command line.
bool ReadScriptFile(const std::string& path, std::vector<ScriptLine>& lines, std::string* error);
bool ReadScriptText(const std::string& text, std::vector<ScriptLine>& lines, std::string* error);

std::optional<std::string> DecodeEscapes(std::string_view text);
std::optional<std::string> DecodeHex(std::string_view text);  // "0a0b..." to bytes
std::optional<long> ParseNumber(std::string_view text, long min, long max);

// True for 127.0.0.0/8; address in network byte order.
bool IsLoopbackIPv4(uint32_t address);
// Dotted text to a loopback address (network order); none for anything else.
std::optional<uint32_t> ParseLoopbackIPv4(const std::string& text);

// The tools' main loop: BlockStopSignals first (before any thread starts, so every thread
// inherits the mask), then WaitForStopSignal returns on SIGINT or SIGTERM.
void BlockStopSignals();
void WaitForStopSignal();

}  // namespace standin
