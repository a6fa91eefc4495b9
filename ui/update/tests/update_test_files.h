// What the update tests share: a scratch program folder, whole-file reads and writes, version
// records in the files' own format, and waiting for a condition.
#pragma once

#include "update/version_record.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace update::test {

namespace fs = std::filesystem;

class ScratchFolder {
 public:
  ScratchFolder()
  {
    std::string pattern = (fs::temp_directory_path() / "orvane-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
  }
  ~ScratchFolder()
  {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // With a trailing '/'.
  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + std::string(name); }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& path)
{
  std::error_code ignored;
  if (fs::is_directory(fs::symlink_status(path, ignored)))
    return "<folder>";
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "<missing " + path + ">";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, std::string_view bytes, mode_t mode = 0644)
{
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ::chmod(path.c_str(), mode);
}

// A shell script (mode 0755).
inline void WriteScript(const std::string& path, std::string_view body)
{
  WriteBytes(path, "#!/bin/sh\n" + std::string(body) + "\n", 0755);
}

inline bool Exists(const std::string& path)
{
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// The names in a folder.
inline std::set<std::string> Names(const std::string& folder)
{
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    names.insert(entry.path().filename().string());
  return names;
}

inline std::string RandomBytes(size_t size, unsigned seed)
{
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

inline VersionRecord Record(int config = 0, int library = 0, int agent = 0, int program = 0)
{
  VersionRecord record;
  record.configVersion = config;
  record.libraryVersion = library;
  record.agentVersion = agent;
  record.programVersion = program;
  return record;
}

// Polls `done` until it holds or the time is up.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace update::test
