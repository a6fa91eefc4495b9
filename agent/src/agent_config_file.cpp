// The agent's configuration file "quelmin": written after an init query, read by the agent program.
#include "agent_config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

// Text after the first zero byte is dropped, so a zero-padded buffer writes only its text. "a\nb"
// becomes "a\r\nb", and a "\r\n" already in the text becomes "\r\r\n".
std::string AgentConfigFileBytes(std::string_view text)
{
  const size_t end = text.find('\0');
  if (end != std::string_view::npos)
    text = text.substr(0, end);
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16 + 2);
  for (char c : text) {
    if (c == '\n')
      bytes += '\r';
    bytes += c;
  }
  return bytes;
}

namespace {

// Loops because write may take only part of the bytes; an interrupted call is retried and any
// other error gives false.
bool WriteAll(int fd, const std::string& bytes)
{
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAgentConfigFile(const std::string& folder, const std::string& name, std::string_view text)
{
  std::string dir = folder.empty() ? std::string(".") : folder;
  if (dir.back() != '/')
    dir += '/';
  const std::string target = dir + name;
  std::string temp = target + ".XXXXXX";
  // The temporary name's XXXXXX is replaced with unique characters, and the file sits in the
  // target's folder, so the rename stays on one file system.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  // fsync before the rename puts the bytes on disk before the new name can point at them; any
  // failure removes the temporary file and leaves the target untouched.
  const bool written = WriteAll(fd, AgentConfigFileBytes(text)) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace kestrova
