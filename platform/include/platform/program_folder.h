// The folder of the program's executable, where the program keeps its own files.
#pragma once

#include <string>

// The executable's folder with a trailing '/' (from /proc/self/exe), or the folder set with
// SetProgramFolder; empty when neither is known.
std::string GetProgramFolder();
// Makes GetProgramFolder return `folder` (a '/' is added when missing); empty: the executable's
// folder again. For tests and for programs run from a folder of their own choosing.
void SetProgramFolder(const std::string& folder);
