// Test helper: runs tshark, the independent dissector the captures are checked against.
#include "tshark_util.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

bool HaveTshark()
{
  return std::system("tshark --version > /dev/null 2>&1") == 0;
}

std::string CommandOutput(const std::string& command)
{
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe)
    return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0)
    out.append(buf, n);
  return out;
}

std::vector<std::string> SplitTsharkFrames(const std::string& text)
{
  // A frame starts with "Frame <number>" at the beginning of a line.
  std::vector<size_t> starts;
  for (size_t pos = 0; (pos = text.find("Frame ", pos)) != std::string::npos; pos += 6)
    if ((pos == 0 || text[pos - 1] == '\n') && pos + 6 < text.size() &&
        std::isdigit(static_cast<unsigned char>(text[pos + 6])))
      starts.push_back(pos);
  std::vector<std::string> frames;
  for (size_t i = 0; i < starts.size(); ++i)
    frames.push_back(text.substr(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : std::string::npos));
  return frames;
}
