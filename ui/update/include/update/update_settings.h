// Where the online update works and what it asks: the program folder, and the host names of
// the support server (the version record) and of the download server (the files). The hosts
// are settings of the application profile, section "Brelvik H.323", keys "Support-Server" and
// "Download-Server" ("host" or "host:port"), with built-in defaults set when the program is
// built (loopback unless the builder names a server).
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
};

std::string DefaultSupportServer();
std::string DefaultDownloadServer();
// The program folder (GetProgramFolder) and the two hosts from the profile.
UpdateSettings ReadUpdateSettings();

}  // namespace update
