// The read-only number-to-name directory "addr.db".
#include "store/phone_directory.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/program_folder.h"
#include "store_text.h"

namespace ui {
namespace {

// These leading bytes are skipped without being checked.
constexpr size_t kHeaderSize = 4;

// Little-endian. The caller must make sure four bytes exist at at.
uint32_t ReadU32(std::string_view bytes, size_t at)
{
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

int32_t ReadI32(std::string_view bytes, size_t at)
{
  return static_cast<int32_t>(ReadU32(bytes, at));
}

// Takes the zero-terminated text at the start of rest; nothing when it has no terminator.
std::optional<std::string_view> TakeText(std::string_view& rest)
{
  size_t end = rest.find('\0');
  if (end == std::string_view::npos)
    return std::nullopt;
  std::string_view text = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return text;
}

// The layout is a 4-byte id, a zero-terminated name, a zero-terminated number, then two 4-byte
// values. Bytes after them are ignored.
std::optional<DirectoryEntry> ParseBody(std::string_view body)
{
  if (body.size() < 4)
    return std::nullopt;
  DirectoryEntry entry;
  entry.id = ReadI32(body, 0);
  std::string_view rest = body.substr(4);
  auto name = TakeText(rest);
  auto number = name ? TakeText(rest) : std::nullopt;
  if (!number || rest.size() < 8)
    return std::nullopt;
  entry.name = *name;
  entry.number = *number;
  entry.value1 = ReadI32(rest, 0);
  entry.value2 = ReadI32(rest, 4);
  return entry;
}

bool IsGbkLead(unsigned char c)
{
  return c >= 0x81 && c <= 0xFE;
}

unsigned char FoldAscii(unsigned char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

// Each record is a 4-byte length followed by that many body bytes. Parsing stops at the first
// truncated or malformed record and keeps the ones before it. A repeated id keeps the later
// record.
std::map<int32_t, DirectoryEntry> PhoneDirectory::Parse(std::string_view bytes)
{
  std::map<int32_t, DirectoryEntry> entries;
  if (bytes.size() < kHeaderSize)
    return entries;
  std::string_view rest = bytes.substr(kHeaderSize);
  while (rest.size() >= 4) {
    uint32_t length = ReadU32(rest, 0);
    rest.remove_prefix(4);
    if (length > rest.size())
      break;
    std::optional<DirectoryEntry> entry = ParseBody(rest.substr(0, length));
    if (!entry)
      break;
    rest.remove_prefix(length);
    entries[entry->id] = std::move(*entry);
  }
  return entries;
}

// Always returns true. A missing or unreadable file leaves an empty directory that still counts as
// loaded. A blank path means "addr.db" in the program folder.
bool PhoneDirectory::Load(std::optional<std::string_view> path)
{
  entries_.clear();
  isLoaded_ = false;
  std::string file(detail::TrimBlanks(path.value_or(std::string_view())));
  if (file.empty())
    file = GetProgramFolder() + "addr.db";
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    entries_ = Parse(bytes);
  }
  isLoaded_ = true;
  return true;
}

// A linear scan in id order, so the lowest id whose number matches wins.
const DirectoryEntry* PhoneDirectory::FindByNumber(std::string_view number) const
{
  for (const auto& [id, entry] : entries_)
    if (GbkEqualsIgnoringCase(entry.number, number))
      return &entry;
  return nullptr;
}

bool GbkEqualsIgnoringCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    // A lead byte and the byte after it are compared exactly, so a trail byte in the A–Z range is
    // not folded. "AB" and "ab" are equal. A lead byte in the last position falls to the ASCII
    // branch and must match exactly.
    if (IsGbkLead(ca) && i + 1 < a.size()) {
      if (ca != cb || a[i + 1] != b[i + 1])
        return false;
      ++i;
    } else if (FoldAscii(ca) != FoldAscii(cb)) {
      return false;
    }
  }
  return true;
}

}  // namespace ui
