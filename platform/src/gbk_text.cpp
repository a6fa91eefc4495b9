// GBK text: conversion to and from UTF-8 and byte-length helpers that never split a character.
#include "platform/gbk_text.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

bool IsLeadByte(unsigned char c)
{
  return c >= 0x81 && c <= 0xFE;
}

bool IsTrailByte(unsigned char c)
{
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

// Length of the GBK character at the start of `text` (1 or 2).
std::size_t GbkCharLength(std::string_view text)
{
  if (text.size() >= 2 && IsLeadByte(text[0]) && IsTrailByte(text[1]))
    return 2;
  return 1;
}

// Length of the UTF-8 sequence at the start of `text`, or 1 for a byte that starts none.
std::size_t Utf8CharLength(std::string_view text)
{
  auto c = static_cast<unsigned char>(text[0]);
  std::size_t length = c < 0x80                 ? 1
                       : c >= 0xC2 && c <= 0xDF ? 2
                       : c >= 0xE0 && c <= 0xEF ? 3
                       : c >= 0xF0 && c <= 0xF4 ? 4
                                                : 1;
  if (length > text.size())
    return 1;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
      return 1;
  return length;
}

class Converter {
 public:
  Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Converter()
  {
    if (cd_ != reinterpret_cast<iconv_t>(-1))
      iconv_close(cd_);
  }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;

  // Converts all of `input`; at a sequence iconv rejects, appends `replacement` and skips
  // skipLength(rest) bytes.
  template <typename Skip>
  std::string Convert(std::string_view input, std::string_view replacement, Skip skipLength)
  {
    std::string output;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      // No converter: keep the ASCII, mark the rest.
      for (char c : input)
        output += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string(replacement);
      return output;
    }
    char buffer[1024];
    while (!input.empty()) {
      char *in = const_cast<char *>(input.data());
      std::size_t inLeft = input.size();
      char *out = buffer;
      std::size_t outLeft = sizeof buffer;
      std::size_t result = iconv(cd_, &in, &inLeft, &out, &outLeft);
      int error = errno;
      output.append(buffer, out - buffer);
      input.remove_prefix(input.size() - inLeft);
      if (result != static_cast<std::size_t>(-1))
        continue;
      if (error == E2BIG)
        continue;
      // EILSEQ (not convertible) or EINVAL (cut off at the end): replace and go on.
      output += replacement;
      input.remove_prefix(error == EINVAL ? input.size() : skipLength(input));
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return output;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string GbkToUtf8(std::string_view gbk)
{
  Converter converter("UTF-8", "GBK");
  return converter.Convert(gbk, "\xEF\xBF\xBD", GbkCharLength);
}

std::string Utf8ToGbk(std::string_view utf8)
{
  Converter converter("GBK", "UTF-8");
  return converter.Convert(utf8, "?", Utf8CharLength);
}

std::size_t GbkSafeLength(std::string_view gbk, std::size_t maxBytes)
{
  if (gbk.size() <= maxBytes)
    return gbk.size();
  std::size_t length = 0;
  while (length < gbk.size()) {
    std::size_t next = length + GbkCharLength(gbk.substr(length));
    if (next > maxBytes)
      break;
    length = next;
  }
  return length;
}

std::string GbkTruncate(std::string_view gbk, std::size_t maxBytes)
{
  return std::string(gbk.substr(0, GbkSafeLength(gbk, maxBytes)));
}

void GbkCopyBounded(char *dst, std::size_t dstSize, std::string_view src)
{
  if (dst == nullptr || dstSize == 0)
    return;
  std::size_t length = GbkSafeLength(src, dstSize - 1);
  std::memcpy(dst, src.data(), length);
  dst[length] = '\0';
}
