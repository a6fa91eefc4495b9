// The updater's work, run by the program "update" that the update dialog starts from the program
// folder once "temp/" holds the downloaded files and their record "temp/zel-ver.ini".
//
//  1. Waits (bounded) for the program folder's lock, which the telephone holds while it runs.
//  2. Takes from "temp/" each file of the table whose version in "temp/zel-ver.ini" is above
//     the one in "version.ini"; only the four names of the table are looked at, never through a
//     symbolic link, and a file whose digest line does not match is refused.
//  3. Writes each one as a new file beside the installed one and renames it over it, so a
//     running program or a loaded library keeps its old file; then replaces "version.ini".
//     Any failure puts back every file renamed so far and leaves "version.ini" as it was.
//  4. Empties "temp/" (after a success), releases the lock and starts the telephone again.
// Every step is logged to "temp/update.log" and to standard error.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace update {

struct InstallOptions {
  std::string programFolder;  // with a trailing '/'
  std::chrono::milliseconds lockTimeout{std::chrono::seconds(120)};
  // Started in the program folder at the end; empty: nothing is started.
  std::string restartProgram = "orvane";
};

enum UpdaterExitCode {
  UPDATER_OK = 0,              // installed, or nothing newer to install
  UPDATER_FAILED = 1,          // nothing changed (the telephone is started again)
  UPDATER_STILL_RUNNING = 2,   // the telephone did not end in time; nothing changed or started
  UPDATER_RESTART_FAILED = 3,  // installed, but the telephone could not be started
};

struct InstallResult {
  UpdaterExitCode code = UPDATER_FAILED;
  std::vector<std::string> installed;  // names of the files installed
  bool restarted = false;
};

InstallResult RunUpdater(const InstallOptions& options);

}  // namespace update
