// Where per-user files live, and creating folders for them.
#pragma once

#include <string>
#include <sys/types.h>

// The program's folder in the user's configuration folder, with a trailing '/':
// $XDG_CONFIG_HOME/orvane/ when that variable holds an absolute path, else ~/.config/orvane/
// ($HOME, else the password database). Empty when no home folder is known.
std::string UserConfigFolder();

// Creates `folder` and any missing parents; folders it creates get `mode`. False, with the reason
// in *error when given, when the folder cannot be made or exists but is not a folder.
bool CreateFolders(const std::string& folder, mode_t mode, std::string* error);
