// Where the online update works and what it asks: the program folder, and the host names of
// the support server (the version record) and of the download server (the files). The hosts
// are settings of the application profile, section "Brelvik H.323", keys "Support-Server" and
// "Download-Server" ("host" or "host:port"), with built-in defaults set when the program is
// built (loopback unless the builder names a server). The release key, the public key the
// version record must be signed with, is built into the program and is no setting: whoever can
// change settings must not be able to turn the check off.
#pragma once

#include <string>
#include <string_view>

namespace update {

inline constexpr std::string_view kSupportServerKey = "Support-Server";
inline constexpr std::string_view kDownloadServerKey = "Download-Server";

struct UpdateSettings {
  std::string programFolder;   // with a trailing '/'
  std::string supportServer;   // host[:port]
  std::string downloadServer;  // host[:port]
  // Ed25519 public key as 64 hex digits (see release_signature.h); empty: records unchecked.
  std::string releaseKey;
};

std::string DefaultSupportServer();
std::string DefaultDownloadServer();
// The release key the program was built with; empty when it was built without one.
std::string DefaultReleaseKey();
// The program folder (GetProgramFolder), the two hosts from the profile and the built-in key.
UpdateSettings ReadUpdateSettings();

}  // namespace update
