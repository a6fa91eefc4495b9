// The read-only number-to-name directory "addr.db".
//
// Layout (little-endian): a 4-byte header that is not interpreted, then records back to back up
// to the end of the file. A record is a 4-byte unsigned body length L and an L-byte body: entry
// id (32-bit signed), name (zero-terminated), number (zero-terminated), value1 and value2
// (32-bit signed each); bytes of the body after value2 are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct DirectoryEntry {
  int32_t id = 0;
  std::string name;
  std::string number;
  int32_t value1 = 0;
  int32_t value2 = 0;
};

class PhoneDirectory {
 public:
  // Reads the directory from path, or from "addr.db" in the program folder when the path is
  // missing or blank. A missing file gives an empty directory; a record whose length runs past
  // the end of the file or whose body lacks a field ends the load with the entries read so far.
  // A later record with an id already present replaces the earlier one. Always true.
  bool Load(std::optional<std::string_view> path = std::nullopt);
  // False from construction until the first Load has finished.
  bool isLoaded() const { return isLoaded_; }

  // The first entry in ascending id order whose number equals the text, ASCII letters compared
  // without case and GBK double-byte characters exactly; nullptr when none does.
  const DirectoryEntry* FindByNumber(std::string_view number) const;

  const std::map<int32_t, DirectoryEntry>& Entries() const { return entries_; }

  // The entries of a directory file's bytes, as Load reads them.
  static std::map<int32_t, DirectoryEntry> Parse(std::string_view bytes);

 private:
  std::map<int32_t, DirectoryEntry> entries_;
  bool isLoaded_ = false;
};

// Compares two GBK texts as the ANSI code page's case-insensitive multibyte comparison does: a
// lead byte (0x81-0xFE) and the byte after it form one character compared exactly, any other
// byte is compared with ASCII letters folded.
bool GbkEqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace ui
