// What the update tests share: a scratch program folder, whole-file reads and writes, version
// records in the files' own format, and waiting for a condition.
#pragma once

#include "update/version_record.h"

#include "eventually.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>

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
#include <vector>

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

using test_support::kPatience;

// The processes whose program is the file at `path` (canonical), by /proc/<pid>/exe.
inline std::vector<pid_t> ProcessesOf(const std::string& path)
{
  std::vector<pid_t> found;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", code)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::error_code readCode;
    if (std::filesystem::read_symlink(entry.path() / "exe", readCode) == path)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Whether the process waits for the folder lock at `lockPath` (canonical): it holds the file open
// and its main thread sleeps in nanosleep, which the wait does only after a try that failed. The
// call it is blocked in comes from /proc/<pid>/syscall, or where that is not readable (not a
// child, under a ptrace policy), from /proc/<pid>/wchan.
inline bool WaitsForLock(pid_t pid, const std::string& lockPath)
{
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  bool open = false;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(proc / "fd", code)) {
    std::error_code readCode;
    if (std::filesystem::read_symlink(entry.path(), readCode) == lockPath)
      open = true;
  }
  if (!open)
    return false;
  long number = -1;
  if (std::ifstream blockedIn(proc / "syscall"); blockedIn >> number)
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
  std::string wchan;
  std::ifstream(proc / "wchan") >> wchan;
  return wchan.find("nanosleep") != std::string::npos;
}

// Polls `done` until it holds or a generous time is up.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience)
{
  return test_support::Eventually(done, timeout, std::chrono::milliseconds(20));
}

}  // namespace update::test
