// Test helper: runs tshark (the independent dissector our captures are checked against) and
// cuts its verbose output into frames.
#ifndef H323_TESTS_TSHARK_UTIL_H
#define H323_TESTS_TSHARK_UTIL_H

#include <string>
#include <vector>

// Whether tshark can be run on this machine.
bool HaveTshark();

// The standard output of a shell command (empty when it cannot be started).
std::string CommandOutput(const std::string& command);

// The text of each frame of `tshark -V` output, in order.
std::vector<std::string> SplitTsharkFrames(const std::string& text);

#endif
