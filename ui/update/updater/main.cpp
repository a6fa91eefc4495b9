// update: installs the files the online update downloaded into "temp/" of the program folder
// (the folder of this program), then starts the telephone again.
//
//   update [--lock-timeout SECONDS]
//
// Waits at most SECONDS (default 120) for the telephone to end. Exit codes: 0 installed (or
// nothing newer), 1 failed with nothing changed, 2 the telephone did not end, 3 installed but
// the telephone could not be started. The log is "temp/update.log".
#include "platform/program_folder.h"
#include "update/update_installer.h"

#include <ptlib/plog.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
  update::InstallOptions options;
  options.programFolder = GetProgramFolder();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    char* end = nullptr;
    if (arg == "--lock-timeout" && i + 1 < argc) {
      long seconds = std::strtol(argv[++i], &end, 10);
      if (*end == '\0' && seconds >= 0 && seconds <= 86400) {
        options.lockTimeout = std::chrono::seconds(seconds);
        continue;
      }
    }
    std::fprintf(stderr, "usage: %s [--lock-timeout SECONDS]\n", argv[0]);
    return 64;
  }
  if (options.programFolder.empty()) {
    PLog::Write(PLogLevel::Warning, "update: cannot find the program folder");
    return update::UPDATER_FAILED;
  }
  return update::RunUpdater(options).code;
}
