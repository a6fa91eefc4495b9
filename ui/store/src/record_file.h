// A file of fixed-size records behind a 4-byte magic, shared by the address book's group and
// contact files. Records always lie at their slot, 4 + k x record size: an append goes to the
// slot after the last whole record, so a partial tail left by an earlier failed write is
// overwritten rather than shifting every later record. Each operation takes an flock on the file,
// so two stores working on the same files never interleave their writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace ui::detail {

class RecordFile {
 public:
  static constexpr std::string_view kMagic = "VKDB";
  static constexpr int64_t kFirstSlot = 4;

  struct Record {
    int64_t offset;
    std::string bytes;
  };

  // Opens the file for reading and writing, creating it when absent (never truncating it). A
  // file shorter than the magic counts as new and gets the magic; a file with other leading
  // bytes is refused.
  bool Open(const std::string& path, std::string* error);
  void Close();
  bool IsOpen() const { return fd_.IsValid(); }

  // Every whole record after the magic, in file order; a trailing partial record is left out.
  std::optional<std::vector<Record>> ReadAll(size_t recordSize) const;

  // Writes the record over the one at offset; false unless every byte was written.
  bool WriteAt(int64_t offset, std::string_view record) const;
  // Writes the record at the slot after the last whole record; its offset, or nothing.
  std::optional<int64_t> Append(std::string_view record) const;
  // Writes the record at the first slot when no live record lies there (flag byte 0 or no
  // whole record), otherwise appends it; its offset, or nothing.
  std::optional<int64_t> WriteFirstSlotOrAppend(std::string_view record) const;

 private:
  std::optional<int64_t> AppendLocked(std::string_view record) const;

  UniqueFd fd_;
};

}  // namespace ui::detail
