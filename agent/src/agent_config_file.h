// The agent's configuration file "quelmin", written by an init query and named on the agent
// program's command line.
#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// The file's bytes for a configuration text: the text up to its first zero byte, with every
// line feed stored as carriage return and line feed.
std::string AgentConfigFileBytes(std::string_view text);

// Writes AgentConfigFileBytes(text) to folder/name. The bytes go to a temporary file in the same
// folder, which is then renamed into place, so the agent never reads a half-written file and a
// failed write leaves an earlier file as it was. False when the file cannot be written.
bool WriteAgentConfigFile(const std::string& folder, const std::string& name, std::string_view text);

}  // namespace kestrova
