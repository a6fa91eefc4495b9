// Where the online update works and which servers it asks.
#include "update/update_settings.h"

#include "platform/profile.h"
#include "platform/program_folder.h"
#include "store/config_store.h"

namespace update {

std::string DefaultSupportServer()
{
  // The built-in defaults come from build-time macros.
  return ORVANE_DEFAULT_SUPPORT_SERVER;
}

std::string DefaultDownloadServer()
{
  return ORVANE_DEFAULT_DOWNLOAD_SERVER;
}

std::string DefaultReleaseKey()
{
  return ORVANE_UPDATE_PUBLIC_KEY;
}

UpdateSettings ReadUpdateSettings()
{
  ProfileFile profile = AppProfile();
  UpdateSettings settings;
  settings.programFolder = GetProgramFolder();
  // The profile can override both server names, read up to 255 characters; the release key always
  // takes the built-in value.
  settings.supportServer = profile.ReadString(ui::kAppProfileSection, kSupportServerKey, DefaultSupportServer(), 255);
  settings.downloadServer =
      profile.ReadString(ui::kAppProfileSection, kDownloadServerKey, DefaultDownloadServer(), 255);
  settings.releaseKey = DefaultReleaseKey();
  return settings;
}

}  // namespace update
