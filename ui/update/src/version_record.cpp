// The version files of the online update, parsed and written.
#include "update/version_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace update {

const std::array<VersionedFile, kVersionedFileCount> kVersionedFiles = {{
    {&VersionRecord::libraryVersion, "kestrova", "libkestrova.so", "正在服务器下载 libkestrova.so !",
     "libkestrova.so没有新版本!", 30},
    {&VersionRecord::configVersion, "quelmin", "quelmin", "正在服务器下载 quelmin !", "quelmin 没有新版本!", 55},
    {&VersionRecord::agentVersion, "brenlow", "brenlow", "正在从服务器下载 brenlow !", "brenlow没有新版本!", 70},
    {&VersionRecord::programVersion, "zel-video", "orvane", "正在服务器下载 orvane !", "orvane 没有新版本!", 98},
}};

namespace {

// The keys in the order a line is tested against them, and in the order the file lists them.
constexpr std::array<int VersionRecord::*, 4> kKeyOrder = {&VersionRecord::configVersion,
                                                           &VersionRecord::libraryVersion, &VersionRecord::agentVersion,
                                                           &VersionRecord::programVersion};

const VersionedFile& FileOfField(int VersionRecord::*field)
{
  for (const VersionedFile& file : kVersionedFiles)
    if (file.field == field)
      return file;
  return kVersionedFiles[0];  // every field is in the table
}

size_t IndexOf(const VersionedFile& file)
{
  return static_cast<size_t>(&file - kVersionedFiles.data());
}

bool IsBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text)
{
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The leading decimal digits as a number, the largest int when they do not fit.
int ReadDigits(std::string_view text)
{
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + (c - '0');
    if (value > INT_MAX)
      return INT_MAX;
  }
  return static_cast<int>(value);
}

std::string Lower(std::string_view text)
{
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

void ParseDigestLine(std::string_view line, VersionRecord& record)
{
  std::string_view rest = line.substr(kDigestPrefix.size());
  for (int VersionRecord::*field : kKeyOrder) {
    const VersionedFile& file = FileOfField(field);
    std::string_view key = file.key;
    if (rest.size() > key.size() && rest.substr(0, key.size()) == key && rest[key.size()] == '=') {
      record.digests[IndexOf(file)] = Lower(Trim(rest.substr(key.size() + 1)));
      return;
    }
  }
}

void ParsePiece(std::string_view piece, VersionRecord& record)
{
  std::string_view line = Trim(piece);
  for (int VersionRecord::*field : kKeyOrder) {
    std::string_view key = FileOfField(field).key;
    if (line.substr(0, key.size()) != key)
      continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return;
    // The character after '=' is the "v" and is skipped, whatever it is.
    record.*field = equals + 2 <= line.size() ? ReadDigits(line.substr(equals + 2)) : 0;
    return;
  }
  if (line.substr(0, kDigestPrefix.size()) == kDigestPrefix)
    ParseDigestLine(line, record);
}

}  // namespace

std::optional<size_t> FindVersionedFile(std::string_view fileName)
{
  for (const VersionedFile& file : kVersionedFiles)
    if (fileName == file.fileName)
      return IndexOf(file);
  return std::nullopt;
}

void ParseVersionText(std::string_view text, VersionRecord& record)
{
  while (!text.empty()) {
    // One read: up to the end of the line (its line feed included) or 126 characters.
    size_t end = text.find('\n');
    size_t length = end == std::string_view::npos ? text.size() : end + 1;
    length = std::min(length, kMaxLinePiece);
    ParsePiece(text.substr(0, length), record);
    text.remove_prefix(length);
  }
}

bool ReadVersionFile(const std::string& path, VersionRecord& record)
{
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string text;
  char buffer[4096];
  while (text.size() < kMaxRecordFileSize) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (text.size() > kMaxRecordFileSize)
    text.resize(kMaxRecordFileSize);
  ParseVersionText(text, record);
  return true;
}

std::string FormatVersionText(const VersionRecord& record, bool withDigests)
{
  constexpr std::string_view kLineEnd = "\r\r\n";
  std::string text = std::string(kVersionSection) + std::string(kLineEnd);
  char line[64];
  for (int VersionRecord::*field : kKeyOrder) {
    std::snprintf(line, sizeof line, "%s=v%04d", FileOfField(field).key, record.*field);
    text += line;
    text += kLineEnd;
  }
  if (withDigests) {
    for (int VersionRecord::*field : kKeyOrder) {
      const VersionedFile& file = FileOfField(field);
      const auto& digest = record.digests[IndexOf(file)];
      if (digest)
        text += std::string(kDigestPrefix) + file.key + "=" + *digest + std::string(kLineEnd);
    }
  }
  return text;
}

}  // namespace update
