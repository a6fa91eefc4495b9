// A folder of its own for one test, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrova::testing {

class TempFolder {
 public:
  // name: the last part of the folder's name (may contain spaces).
  explicit TempFolder(const std::string &name = "kestrova")
  {
    std::string base = (std::filesystem::temp_directory_path() / "kestrova-XXXXXX").string();
    if (::mkdtemp(base.data()) == nullptr)
      std::abort();
    root_ = base;
    path_ = std::filesystem::path(base) / name;
    std::filesystem::create_directories(path_);
  }
  ~TempFolder()
  {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  std::string Path() const { return path_.string(); }
  std::string File(const std::string &name) const { return (path_ / name).string(); }
  bool Exists(const std::string &name) const { return std::filesystem::exists(path_ / name); }
  std::string Read(const std::string &name) const
  {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Write(const std::string &name, const std::string &bytes) const
  {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path path_;
};

}  // namespace kestrova::testing
