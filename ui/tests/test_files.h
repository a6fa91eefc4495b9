// File helpers for the store tests: a scratch folder removed at the end, whole-file reads and
// writes, and the fixtures folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui::test {

class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  // The folder's path with a trailing '/'.
  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + std::string(name); }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);
// Path of a fixture in ui/tests/data.
std::string FixturePath(std::string_view name);
// Little-endian 32-bit integer as 4 bytes.
std::string Le32(uint32_t value);

}  // namespace ui::test
