// The address-book fuzz target's input: both record files, each behind its length (two
// octets, big-endian), then the changes to make. The seed writer frames real files this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace address_book_fuzz {

inline constexpr char BaseName[] = "fuzzbook";

struct Files {
  std::string groups;    // the .gdb file
  std::string contacts;  // the .idb file
};

inline void AppendFile(std::string &input, const std::string &bytes)
{
  const size_t length = bytes.size() > 0xffff ? 0xffff : bytes.size();
  input.push_back(char(length >> 8));
  input.push_back(char(length & 0xff));
  input.append(bytes, 0, length);
}

// Reads both files (short ones where the input ends early); returns the octets used.
inline size_t Split(const uint8_t *data, size_t size, Files &files)
{
  size_t at = 0;
  auto take = [&](std::string &out) {
    if (size - at < 2) {
      at = size;
      return;
    }
    size_t length = (size_t(data[at]) << 8) | data[at + 1];
    at += 2;
    length = length < size - at ? length : size - at;
    out.assign(reinterpret_cast<const char *>(data + at), length);
    at += length;
  };
  take(files.groups);
  take(files.contacts);
  return at;
}

}  // namespace address_book_fuzz
