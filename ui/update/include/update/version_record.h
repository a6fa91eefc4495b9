// The version files of the online update: "version.ini" in the program folder (what is
// installed) and "zel-ver.ini" (what the server offers, and the record of what "temp/" holds).
//
//   VersionRecord          the four versions, and the SHA-256 digests a record may carry
//   kVersionedFiles        the table of the four versioned files, in the order they are fetched
//   ParseVersionText       reads a record from the text of a version file
//   ReadVersionFile        the same from a file (never through a symbolic link)
//   FormatVersionText      the text of a version file
//
// Format: "[ZEL-VIDEO VERSION]", then "quelmin=v%04d", "kestrova=v%04d", "brenlow=v%04d" and
// "zel-video=v%04d", each line ending with CR CR LF. A record may add lines
// "sha256-<key>=<64 hex digits>"; readers that know only the four keys ignore them, as they
// ignore every line that does not begin with one of the keys.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace update {

struct VersionRecord {
  int configVersion = 0;   // "quelmin"
  int libraryVersion = 0;  // "kestrova"
  int agentVersion = 0;    // "brenlow"
  int programVersion = 0;  // "zel-video"
  // Per versioned file (indexed like kVersionedFiles): the digest line's value, lower case;
  // nothing when the record has no such line.
  std::array<std::optional<std::string>, 4> digests{};

  bool operator==(const VersionRecord&) const = default;
};

// One versioned file. Texts are UTF-8 (the worker sends them as GBK).
struct VersionedFile {
  int VersionRecord::*field;
  const char* key;           // key in the version files
  const char* fileName;      // name in the program folder, in "temp/" and on the server
  const char* fetchingText;  // status while it is fetched
  const char* upToDateText;  // status when there is no newer version
  int progressAfter;         // progress bar position after its step
};

inline constexpr size_t kVersionedFileCount = 4;

// Fetch order: the library, the agent's configuration, the agent, the program.
extern const std::array<VersionedFile, kVersionedFileCount> kVersionedFiles;

// Index in kVersionedFiles of the file with this name, or nothing: only these four names are
// ever downloaded or installed.
std::optional<size_t> FindVersionedFile(std::string_view fileName);

inline constexpr std::string_view kVersionSection = "[ZEL-VIDEO VERSION]";
inline constexpr std::string_view kLocalVersionFile = "version.ini";
inline constexpr std::string_view kRemoteVersionFile = "zel-ver.ini";
inline constexpr std::string_view kDigestPrefix = "sha256-";
// The longest version file read.
inline constexpr size_t kMaxRecordFileSize = 1 << 20;
// A line is read in pieces of at most this many characters.
inline constexpr size_t kMaxLinePiece = 126;

inline int& VersionOf(VersionRecord& record, const VersionedFile& file)
{
  return record.*file.field;
}
inline int VersionOf(const VersionRecord& record, const VersionedFile& file)
{
  return record.*file.field;
}

// Reads the lines of `text` into `record` (which keeps what no line sets). A line is taken in
// pieces of at most 126 characters, each trimmed of blanks at both ends. A piece that begins
// with "quelmin", "kestrova", "brenlow" or "zel-video" (tested in this order, case-sensitive)
// and holds "=" sets that version: the character after "=" (the "v") is skipped and the decimal
// digits that follow are the version (none: 0; too many: the largest int). A piece that begins
// with "sha256-" and one of the keys followed by "=" sets that file's digest. Other pieces are
// ignored; a key given twice keeps its last value.
void ParseVersionText(std::string_view text, VersionRecord& record);

// Reads the file at path (at most 1 MiB of it) into `record`; false, leaving `record` as it
// was, when it cannot be opened as a regular file without following a symbolic link.
bool ReadVersionFile(const std::string& path, VersionRecord& record);

// The section line and the four version lines; then, when withDigests, a digest line for each
// file that has one. Every line ends with CR CR LF.
std::string FormatVersionText(const VersionRecord& record, bool withDigests);

}  // namespace update
