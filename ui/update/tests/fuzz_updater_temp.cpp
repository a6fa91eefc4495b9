// Runs the updater over a program folder whose "version.ini" and "temp/" the input describes:
// the record, the four versioned files and stray entries, each as a file, a folder, a pipe or a
// link (into the folder, out of it, or to nowhere), of any size. The updater must not hang,
// must never change anything outside the program folder, must leave the installed files and
// "version.ini" exactly as they were when it fails, and must install exactly what "temp/" held
// when it succeeds.
//
// Input: entries of [target][kind][length, 2 bytes little-endian][bytes]; target 0 is
// "version.ini", 1 "temp/zel-ver.ini", 2 to 5 the versioned files in "temp/", 6 "temp" itself
// (its bytes unused), 7 a stray entry in "temp/" named by its bytes; kind 0 a regular file of
// the bytes, 1 a link to a file outside, 2 a link to the installed file of that name, 3 a
// folder, 4 a pipe, 5 a link to nowhere, 6 a hard link to a file outside.
#include "update/update_folder.h"
#include "update/update_installer.h"
#include "update/version_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutsideBytes = "outside: never changed";

std::string ReadAll(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, std::string_view bytes, mode_t mode)
{
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    return;  // e.g. the name is taken by a folder
  [[maybe_unused]] ssize_t ignored = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

// The regular files of the program folder (not "temp/"), name to bytes; links as "->target".
std::map<std::string, std::string> Installed(const fs::path& folder)
{
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name == "temp" || name == ".orvane.lock")
      continue;
    if (entry.is_symlink())
      files[name] = "->" + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      files[name] = ReadAll(entry.path());
    else
      files[name] = "<other>";
  }
  return files;
}

void MakeEntry(const fs::path& path, int kind, std::string_view bytes, const fs::path& outside,
               const fs::path& installed)
{
  std::error_code ignored;
  fs::remove_all(path, ignored);
  switch (kind % 7) {
    case 0:
      WriteAll(path, bytes, 0644);
      break;
    case 1:
      fs::create_symlink(outside, path, ignored);
      break;
    case 2:
      fs::create_symlink(installed, path, ignored);
      break;
    case 3:
      fs::create_directory(path, ignored);
      break;
    case 4:
      ::mkfifo(path.c_str(), 0644);
      break;
    case 5:
      fs::create_symlink(path.parent_path() / "nowhere", path, ignored);
      break;
    case 6:
      fs::create_hard_link(outside, path, ignored);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const fs::path root = [] {
    char pattern[] = "/tmp/fuzz-updater-temp-XXXXXX";
    if (!::mkdtemp(pattern))
      std::abort();
    return fs::path(pattern);
  }();
  const fs::path program = root / "program";
  const fs::path temp = program / "temp";
  const fs::path outside = root / "outside";
  fs::remove_all(program);
  fs::create_directories(temp);
  WriteAll(outside, kOutsideBytes, 0644);
  for (const update::VersionedFile& file : update::kVersionedFiles)
    WriteAll(program / file.fileName, std::string("installed ") + file.fileName, 0755);
  WriteAll(program / "version.ini", update::FormatVersionText(update::VersionRecord{1, 1, 1, 1, {}}, false), 0644);

  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (input.size() >= 4) {
    int target = static_cast<unsigned char>(input[0]) % 8;
    int kind = static_cast<unsigned char>(input[1]);
    size_t length = static_cast<unsigned char>(input[2]) | static_cast<unsigned char>(input[3]) << 8;
    input.remove_prefix(4);
    std::string_view bytes = input.substr(0, length);
    input.remove_prefix(bytes.size());
    if (target == 0) {
      MakeEntry(program / "version.ini", kind, bytes, outside, program / "orvane");
    } else if (target == 1) {
      MakeEntry(temp / "zel-ver.ini", kind, bytes, outside, program / "version.ini");
    } else if (target <= 5) {
      const char* name = update::kVersionedFiles[static_cast<size_t>(target - 2)].fileName;
      MakeEntry(temp / name, kind, bytes, outside, program / name);
    } else if (target == 6) {
      MakeEntry(temp, kind, bytes, outside, program);
    } else {
      std::string name(bytes.substr(0, 64));
      if (update::UpdateFolder::IsPlainName(name) && name != "update.log")
        MakeEntry(temp / name, kind, bytes, outside, program / "orvane");
    }
  }

  // What an install would put in place: the offered files as "temp/" holds them now.
  std::map<std::string, std::string> before = Installed(program);
  std::map<std::string, std::string> offered;
  std::error_code code;
  for (const update::VersionedFile& file : update::kVersionedFiles)
    if (fs::is_regular_file(fs::symlink_status(temp / file.fileName, code)))
      offered[file.fileName] = ReadAll(temp / file.fileName);

  update::InstallOptions options;
  options.programFolder = program.string() + "/";
  options.lockTimeout = std::chrono::milliseconds(0);
  options.restartProgram.clear();
  update::InstallResult result = update::RunUpdater(options);

  if (ReadAll(outside) != kOutsideBytes)
    __builtin_trap();
  std::map<std::string, std::string> after = Installed(program);
  if (result.code != update::UPDATER_OK) {
    if (after != before)
      __builtin_trap();
    return 0;
  }
  for (const std::string& name : result.installed) {
    if (!offered.count(name) || after[name] != offered[name])
      __builtin_trap();
    after.erase(name);
    before.erase(name);
  }
  after.erase("version.ini");
  before.erase("version.ini");
  if (after != before)
    __builtin_trap();
  return 0;
}
