// The telephone's settings in "config.ini", read and saved.
#include "store/config_store.h"

#include <algorithm>
#include <stdexcept>

#include "platform/data_protection.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "store_text.h"
#include "store/base64.h"

namespace ui {
namespace {

// Owner read and write only, because the file holds the sealed account.
constexpr mode_t kSecretFileMode = 0600;

// Texts of the choice lists, GBK.
const std::vector<std::string>& BandwidthLabels()
{
  static const std::vector<std::string> labels = {
      "56K \xB5\xF7\xD6\xC6\xBD\xE2\xB5\xF7\xC6\xF7",  // 56K 调制解调器
      "128K ISDN",
      "512K ADSL",
      "1M\xD2\xD4\xC9\xCF LAN(384)",  // 1M以上 LAN(384)
      "1M\xD2\xD4\xC9\xCF LAN(768)",
  };
  return labels;
}

const std::vector<std::string>& VideoSizeLabels()
{
  static const std::vector<std::string> labels = {"176 X 144 (QCIF)", "352 X 288 (CIF)"};
  return labels;
}

// Returns a fresh handle on config.ini for each use, with its file mode set to kSecretFileMode.
ProfileFile ConfigFile()
{
  ProfileFile file(ConfigStore::GetConfigPath());
  file.SetFileMode(kSecretFileMode);
  return file;
}

// "GK" with index 0 gives "GK0", the key of one list item.
std::string Numbered(std::string_view key, size_t index)
{
  return std::string(key) + std::to_string(index);
}

// An empty account stores an empty value and counts as sealed. Otherwise the account is protected,
// Base64-encoded and given kProtectedPrefix. If protection fails, the stored value is empty and
// sealed is false, so Save reports the loss instead of storing the account readable.
std::string SealAccount(const std::string& account, bool& sealed)
{
  sealed = true;
  if (account.empty())
    return {};
  std::optional<std::string> blob = ProtectData(account);
  if (!blob) {
    sealed = false;
    return {};
  }
  return std::string(ConfigStore::kProtectedPrefix) + Base64::Encode(*blob);
}

// Reverses SealAccount: a value with the prefix is decoded and unprotected, and a value without it
// is taken as plain Base64. A failure on either path gives an empty account rather than an error.
std::string OpenAccount(std::string_view value)
{
  if (value.substr(0, ConfigStore::kProtectedPrefix.size()) == ConfigStore::kProtectedPrefix) {
    std::optional<std::string> blob = Base64::Decode(value.substr(ConfigStore::kProtectedPrefix.size()));
    std::optional<std::string> plain = blob ? UnprotectData(*blob) : std::nullopt;
    return plain.value_or(std::string());
  }
  // An earlier version's plain Base64.
  return Base64::Decode(value).value_or(std::string());
}

}  // namespace

ConfigStore::ConfigStore() = default;

std::string ConfigStore::GetConfigPath()
{
  return GetProgramFolder() + "config.ini";
}

// ringFile, needAgent, firstLogin and history are not set here. A Load that cannot read the file
// therefore leaves them as they were.
void ConfigStore::SetDefaults()
{
  gatekeepers.clear();
  phoneNumbers.clear();
  account.clear();
  bandwidthChoices = BandwidthLabels();
  videoSizeChoices = VideoSizeLabels();
  bandWidth = 3;
  videoSize = 1;
  autoReceive = 0;
  fastStart = 0;
  disableH245 = 0;
  disableH245Tunneling = 0;
  enableH261 = enableH263 = enableG711A = enableG711U = enableG729A = enableG726 = 1;
  savePassword = 1;
  lastNumber.clear();
}

// Every value falls back to its default when its key is missing. A file that cannot be read leaves
// the values SetDefaults gave.
void ConfigStore::Load()
{
  SetDefaults();
  // The file is read once and every key taken from that reading.
  const ProfileSnapshot file = ConfigFile().Read();
  if (!file.CanRead())
    return;
  auto readString = [&file](std::string_view key, std::string_view defaultValue = {}) {
    return file.ReadString(kSection, key, defaultValue, kMaxValueChars);
  };
  auto readInt = [&file](std::string_view key, int defaultValue) { return file.ReadInt(kSection, key, defaultValue); };
  // A list count is capped at kMaxListEntries, and a zero or negative count reads no items.
  auto readCount = [&](std::string_view key) { return std::min(readInt(key, 0), kMaxListEntries); };
  auto readList = [&](std::string_view countKey, std::string_view itemKey) {
    std::vector<std::string> list;
    int count = readCount(countKey);
    for (int i = 0; i < count; ++i)
      list.push_back(readString(Numbered(itemKey, static_cast<size_t>(i))));
    return list;
  };
  gatekeepers = readList("GKCount", "GK");
  phoneNumbers = readList("PhoneNumberCount", "PhoneNumber");
  // Read whole: a sealed value cut short would not open.
  account = OpenAccount(file.ReadString(kSection, "Account"));
  // The default is the current ringFile, or the program folder's wave/ring.wav when ringFile is
  // empty.
  ringFile = readString("RingFile", GetRingFile());
  bandWidth = readInt("BandWidth", 3);
  videoSize = readInt("VideoSize", 1);
  autoReceive = readInt("AutoReceive", 0);
  // Key texts must match exactly what Save writes, spelling included, or the value falls back to
  // its default on the next Load.
  fastStart = readInt("DisableFastStart", 0);
  disableH245 = readInt("DisableH245", 0);
  disableH245Tunneling = readInt("DisabelH245Tunneling", 0);
  enableH261 = readInt("EnableH261", 1);
  enableH263 = readInt("EnableH263", 1);
  enableG711A = readInt("EnableG711A", 1);
  enableG711U = readInt("EnableG711U", 1);
  enableG729A = readInt("EnableG729A", 1);
  enableG726 = readInt("EnableG726", 1);
  savePassword = readInt("SavePassword", 1);
  lastNumber = readString("LastNumber");
  needAgent = readInt("NeedAgent", 2);
  firstLogin = readInt("FirstLogin", 1);
  history.clear();
  int count = readCount("HistoryCount");
  // History items are trimmed and blank ones dropped, so the list can come out shorter than its
  // stored count.
  for (int i = 0; i < count; ++i) {
    std::string item(detail::TrimBlanks(readString(Numbered("HistoryItem", static_cast<size_t>(i)))));
    if (!item.empty())
      history.push_back(std::move(item));
  }
}

// True only when the file was written and the account, if any, was sealed. When sealing fails, the
// other settings are still saved, and lastError_ says the password was left out.
bool ConfigStore::Save()
{
  lastError_.clear();
  bool sealed = true;
  std::string sealedAccount = SealAccount(account, sealed);
  // Every key in its order, written in one replacement of the file: a crash mid-save leaves
  // the old settings or the new ones, never half of each.
  std::vector<ProfileEntry> entries;
  auto writeString = [&](std::string_view key, std::string_view value) {
    entries.push_back({std::string(key), std::string(value)});
  };
  auto writeInt = [&](std::string_view key, int value) { writeString(key, std::to_string(value)); };
  auto writeList = [&](std::string_view countKey, std::string_view itemKey, const std::vector<std::string>& list) {
    writeInt(countKey, static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
      writeString(Numbered(itemKey, i), list[i]);
  };
  writeList("GKCount", "GK", gatekeepers);
  writeList("PhoneNumberCount", "PhoneNumber", phoneNumbers);
  writeString("Account", sealedAccount);
  writeString("RingFile", ringFile);
  writeInt("BandWidth", bandWidth);
  writeInt("VideoSize", videoSize);
  writeInt("AutoReceive", autoReceive);
  writeInt("DisableFastStart", fastStart);
  writeInt("DisableH245", disableH245);
  writeInt("DisabelH245Tunneling", disableH245Tunneling);
  writeInt("EnableH261", enableH261);
  writeInt("EnableH263", enableH263);
  writeInt("EnableG711A", enableG711A);
  writeInt("EnableG711U", enableG711U);
  writeInt("EnableG729A", enableG729A);
  writeInt("EnableG726", enableG726);
  writeInt("SavePassword", savePassword);
  writeString("LastNumber", lastNumber);
  writeInt("NeedAgent", needAgent);
  writeInt("FirstLogin", firstLogin);
  writeList("HistoryCount", "HistoryItem", history);
  ProfileFile file = ConfigFile();
  const bool written = file.WriteStrings(kSection, entries);
  if (!written)
    lastError_ = file.GetErrorText();
  else if (!sealed)
    lastError_ = "the password could not be sealed and was not stored";
  return written && sealed;
}

// Reads the file afresh on every call rather than using the values Load took, with the same
// kMaxValueChars limit as Load's reads.
std::string ConfigStore::ReadString(std::string_view key, std::string_view defaultValue) const
{
  return ConfigFile().ReadString(kSection, key, defaultValue, kMaxValueChars);
}

int ConfigStore::ReadInt(std::string_view key, int defaultValue) const
{
  return ConfigFile().ReadInt(kSection, key, defaultValue);
}

// True when the file already held the value or the write succeeded. lastError_ is set only on a
// failed write.
bool ConfigStore::WriteString(std::string_view key, std::string_view value)
{
  ProfileFile file = ConfigFile();
  // A key that already holds the value is left alone: the file would come out the same, and
  // each write replaces the whole file.
  if (file.KeyExists(kSection, key) && file.ReadString(kSection, key) == value)
    return true;
  if (file.WriteString(kSection, key, value))
    return true;
  lastError_ = file.GetErrorText();
  return false;
}

bool ConfigStore::WriteInt(std::string_view key, int value)
{
  return WriteString(key, std::to_string(value));
}

std::string ConfigStore::GetRingFile() const
{
  return ringFile.empty() ? GetProgramFolder() + "wave/ring.wav" : ringFile;
}

std::string ConfigStore::GetFirstNumber() const
{
  return phoneNumbers.empty() ? std::string() : phoneNumbers.front();
}

std::string ConfigStore::GetFirstGatekeeper() const
{
  return gatekeepers.empty() ? std::string() : gatekeepers.front();
}

// Moves the trimmed number to the front. An equal entry is removed first, then entries are dropped
// from the back until fewer than kMaxHistory remain, so the list holds at most kMaxHistory, newest
// first. A blank number is inserted too, and Load later drops it.
void ConfigStore::AddHistory(std::string_view number)
{
  std::string trimmed(detail::TrimBlanks(number));
  if (auto same = std::find(history.begin(), history.end(), trimmed); same != history.end())
    history.erase(same);
  while (history.size() >= kMaxHistory)
    history.pop_back();
  history.insert(history.begin(), std::move(trimmed));
}

// A negative index gives an empty text. An index past the end makes history.at throw
// std::out_of_range.
std::string ConfigStore::GetHistoryItem(int index) const
{
  if (index < 0)
    return {};
  return history.at(static_cast<size_t>(index));
}

// Returns the address fixed at build time by ORVANE_DEFAULT_NAT_TEST_HOST.
std::string DefaultNatTestAddress()
{
  return ORVANE_DEFAULT_NAT_TEST_HOST;
}

// Reads from the application profile rather than config.ini, and gives the build default when the
// key is missing.
std::string ReadNatTestAddress()
{
  return AppProfile().ReadString(kAppProfileSection, "NAT-TestIP", DefaultNatTestAddress());
}

int ReadUseAgent()
{
  return AppProfile().ReadInt(kAppProfileSection, "Use-Agent", 1);
}

// error is filled only when the write fails and a pointer was given; on success it is left
// untouched.
bool WriteNatTestAddress(std::string_view address, std::string* error)
{
  ProfileFile profile = AppProfile();
  bool written = profile.WriteString(kAppProfileSection, "NAT-TestIP", address);
  if (!written && error)
    *error = profile.GetErrorText();
  return written;
}

bool WriteUseAgent(int useAgent, std::string* error)
{
  ProfileFile profile = AppProfile();
  bool written = profile.WriteInt(kAppProfileSection, "Use-Agent", useAgent);
  if (!written && error)
    *error = profile.GetErrorText();
  return written;
}

}  // namespace ui
