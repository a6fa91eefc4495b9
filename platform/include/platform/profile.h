// Private-profile files: INI files of "[section]" headers and "key=value" lines, read and written
// the way the program's settings expect.
//
// - Section and key names compare without regard to ASCII case (bytes of double-byte GBK
//   characters compare exactly); the first matching key of the first matching section counts.
// - Values are byte strings passed through unchanged (GBK included). On reading, blanks around
//   the key and the value are dropped and one pair of matching quotes around the value is
//   removed; writing quotes a value that would otherwise lose such characters, so every value
//   reads back as written.
// - Lines that are neither (comments, odd lines) and the order of everything are kept. A new key
//   goes at the end of its section, a new section at the end of the file.
// - Each write reads the file, changes it and replaces it atomically (temporary file, fsync,
//   rename). The file keeps its mode, or gets the one set with SetFileMode (0600 for files
//   holding secrets). A file that exists but cannot be read is never replaced: the write fails.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform_detail {
class ProfileDocument;
}

// A profile file's contents as read once (ProfileFile::Read), for reading many keys without
// reading and parsing the file again for each; each read answers as the same read of
// ProfileFile does on those contents.
class ProfileSnapshot {
 public:
  // True when the file existed and could be read.
  bool CanRead() const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue = {},
                         std::size_t maxChars = std::string::npos) const;
  int ReadInt(std::string_view section, std::string_view key, int defaultValue) const;
  bool KeyExists(std::string_view section, std::string_view key) const;

 private:
  friend class ProfileFile;
  std::shared_ptr<const platform_detail::ProfileDocument> document_;  // null: not readable
};

// One key and its value, for ProfileFile::WriteStrings.
struct ProfileEntry {
  std::string key;
  std::string value;
};

class ProfileFile {
 public:
  explicit ProfileFile(std::string path);

  const std::string& GetPath() const { return path_; }

  // The key's value, or `defaultValue` when the key (or the file) is absent or unreadable; cut to
  // at most maxChars bytes without splitting a double-byte character.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue = {},
                         std::size_t maxChars = std::string::npos) const;
  // The key's value read as an integer the way GetPrivateProfileInt does: blanks, an optional
  // sign, then the leading decimal digits (none: 0; wrapping at 32 bits). `defaultValue` when the
  // key is absent or its value empty.
  int ReadInt(std::string_view section, std::string_view key, int defaultValue) const;
  bool KeyExists(std::string_view section, std::string_view key) const;
  // True when the file exists and can be read.
  bool CanRead() const;
  // The whole file, read once.
  ProfileSnapshot Read() const;

  // Sets the key (adding section and key as needed). False, with GetErrorText, when the names
  // or the value cannot be stored (line breaks, NUL, '=' in a key, ']' in a section) or the file
  // cannot be read or written; the file is then left as it was.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Sets the keys of one section in order, as that many WriteString calls would, but in one
  // read, change and replace of the file: the file gets all of them at once or none. The first
  // entry that cannot be stored ends the list (false, with GetErrorText); the entries before it
  // are written. Keys that already hold their value are left alone.
  bool WriteStrings(std::string_view section, const std::vector<ProfileEntry>& entries);
  // Writes the value in decimal.
  bool WriteInt(std::string_view section, std::string_view key, int value);
  // Removes the key (every line of it in the section); true also when it was absent.
  bool DeleteKey(std::string_view section, std::string_view key);
  // Removes the section with all its lines; true also when it was absent.
  bool DeleteSection(std::string_view section);

  // Writes give the file this mode (e.g. 0600). Unset: an existing file keeps its mode, a new
  // one gets 0666 less the umask.
  void SetFileMode(mode_t mode) { mode_ = mode; }

  // Why the last operation failed, or empty.
  const std::string& GetErrorText() const { return error_; }

 private:
  template <typename Change>
  bool Modify(Change change);

  std::string path_;
  std::optional<mode_t> mode_;
  mutable std::string error_;
};

// The application's own profile: $XDG_CONFIG_HOME/orvane/orvane.ini (or ~/.config/orvane/...),
// or the path set with SetAppProfilePath. Its folder is made (0700) when it is first written.
ProfileFile AppProfile();
std::string AppProfilePath();
// Empty restores the default location.
void SetAppProfilePath(const std::string& path);
