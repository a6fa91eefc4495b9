// The telephone's settings in "config.ini" (program folder, section "Config"), and the two
// settings of the application profile (section "Brelvik H.323").
//
// A ConfigStore is a short-lived value object: construct, Load, read or change the members,
// Save when something changed, destroy. Two stores do not see each other's changes; the last
// Save wins for every key.
//
// "Account" holds the account password sealed with the per-user data protection, written as
// kProtectedPrefix followed by the Base64 text of the sealed blob; the prefix holds ':', which
// Base64 never does, so it tells the sealed form from the plain Base64 of earlier versions, which
// is still read and is replaced by the sealed form at the next Save. An empty password is an
// empty value. The file holds the password, so every Save leaves it readable by its owner only
// (0600).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui {

using CallHistory = std::vector<std::string>;

class ConfigStore {
 public:
  static constexpr std::string_view kSection = "Config";
  static constexpr std::string_view kProtectedPrefix = "dp1:";
  // Longest value read, in bytes.
  static constexpr size_t kMaxValueChars = 259;
  static constexpr size_t kMaxHistory = 10;
  // Most entries a list count of the file ("GKCount", "PhoneNumberCount", "HistoryCount") is
  // taken for; far above what the program writes, it keeps a damaged count from making Load
  // read keys and grow lists without end.
  static constexpr int kMaxListEntries = 100;

  // Empty lists and texts, savePassword 0, needAgent 2, firstLogin 1, other numbers 0.
  ConfigStore();

  // SetDefaults, then every key of config.ini when the file can be read (read once).
  void Load();
  // Writes every member to its key, in the order of the file's layout, in one replacement
  // of the file. False, with LastError, when a key could not be stored (the keys before it
  // are written, those after it are not), the file could not be written (nothing is), or
  // the password could not be sealed (its key is then written empty).
  bool Save();
  // Empties gatekeepers, phoneNumbers and account; refills the choice lists; bandWidth 3,
  // videoSize 1, autoReceive, fastStart and the H.245 switches 0, the codec switches 1,
  // savePassword 1, lastNumber empty. ringFile, needAgent, firstLogin and history stay.
  void SetDefaults();

  // GetProgramFolder() + "config.ini".
  static std::string GetConfigPath();
  // One key of section "Config": the value cut to kMaxValueChars bytes, or the default when
  // the key is absent.
  std::string ReadString(std::string_view key, std::string_view defaultValue = {}) const;
  // The value read as the profile's integer read does; the default when the key is absent.
  int ReadInt(std::string_view key, int defaultValue) const;
  bool WriteString(std::string_view key, std::string_view value);
  bool WriteInt(std::string_view key, int value);

  // ringFile, or GetProgramFolder() + "wave/ring.wav" when it is empty.
  std::string GetRingFile() const;
  // The first entry of the list, or an empty text.
  std::string GetFirstNumber() const;
  std::string GetFirstGatekeeper() const;
  std::string GetAccount() const { return account; }

  // Puts the number, trimmed, at the front of the history, removing an equal entry and the
  // oldest ones beyond kMaxHistory - 1.
  void AddHistory(std::string_view number);
  int GetHistoryCount() const { return static_cast<int>(history.size()); }
  // Entry index (0: newest); empty for a negative index; std::out_of_range at or beyond the
  // count.
  std::string GetHistoryItem(int index) const;

  // Why the last Save or write failed; empty after a success.
  const std::string& LastError() const { return lastError_; }

  std::vector<std::string> gatekeepers;       // "GKCount", "GK%d": newest first
  std::vector<std::string> phoneNumbers;      // "PhoneNumberCount", "PhoneNumber%d": newest first
  std::string account;                        // "Account": stored sealed
  std::string ringFile;                       // "RingFile"
  std::vector<std::string> bandwidthChoices;  // labels of the bandwidth profiles 1 to 5 (GBK)
  std::vector<std::string> videoSizeChoices;  // labels of the video sizes 1 and 2
  int bandWidth = 0;                          // "BandWidth": 1 to 5
  int videoSize = 0;                          // "VideoSize": 1 QCIF, 2 CIF
  int autoReceive = 0;                        // "AutoReceive"
  int savePassword = 0;                       // "SavePassword"
  int fastStart = 0;                          // "DisableFastStart": 1 means fast start is used
  int disableH245 = 0;                        // "DisableH245"
  int disableH245Tunneling = 0;               // "DisabelH245Tunneling" (the key is spelled so)
  int enableH261 = 0;                         // "EnableH261"
  int enableH263 = 0;                         // "EnableH263"
  int enableG711A = 0;                        // "EnableG711A"
  int enableG711U = 0;                        // "EnableG711U"
  int enableG729A = 0;                        // "EnableG729A"
  int enableG726 = 0;                         // "EnableG726"
  std::string lastNumber;                     // "LastNumber"
  int needAgent = 2;                          // "NeedAgent": AgentReady at the last login; 2 never logged in
  int firstLogin = 1;                         // "FirstLogin"
  CallHistory history;                        // "HistoryCount", "HistoryItem%d": newest first, at most 10

 private:
  std::string lastError_;
};

// The application profile's section "Brelvik H.323".
inline constexpr std::string_view kAppProfileSection = "Brelvik H.323";
// The built-in default of "NAT-TestIP" (set when the program is built).
std::string DefaultNatTestAddress();
// "NAT-TestIP": host of the configuration server that the network test and the login ask.
std::string ReadNatTestAddress();
// "Use-Agent": 1 runs the network test and uses the agent (default), 0 not.
int ReadUseAgent();
bool WriteNatTestAddress(std::string_view address, std::string* error = nullptr);
bool WriteUseAgent(int useAgent, std::string* error = nullptr);

}  // namespace ui
