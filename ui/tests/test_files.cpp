// File helpers for the store tests: a scratch folder and whole-file reads and writes.
#include "test_files.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ui::test {

ScratchFolder::ScratchFolder()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-stores-XXXXXX").string();
  // mkdtemp writes the created name over the trailing XXXXXX in the buffer itself.
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  // The trailing '/' lets operator/ simply append a name.
  path_ = pattern + "/";
}

ScratchFolder::~ScratchFolder()
{
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  // The extra parentheses stop the first argument from being parsed as a function declaration.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, std::string_view bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The failed state lasts after write, so this one check catches both a failed open and a failed
  // write.
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path)
{
  struct stat st {};
  // stat follows symbolic links, so a link that points at nothing counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

std::string FixturePath(std::string_view name)
{
  return std::string(UI_TEST_DATA_DIR) + "/" + std::string(name);
}

std::string Le32(uint32_t value)
{
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

}  // namespace ui::test
