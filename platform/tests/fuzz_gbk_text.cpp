// Arbitrary bytes: conversions always finish with well-formed output, clean text converts back
// unchanged, and cutting never takes more than the limit nor leaves more than one byte unused.
#include "platform/gbk_text.h"

#include <cstdlib>
#include <string>

namespace {

void Check(bool condition)
{
  if (!condition)
    std::abort();
}

bool IsUtf8(const std::string &text)
{
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size())
      return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string bytes(reinterpret_cast<const char *>(data), size);
  std::string utf8 = GbkToUtf8(bytes);
  Check(IsUtf8(utf8));
  // Text that converted cleanly converts back to the same bytes.
  if (utf8.find("\xEF\xBF\xBD") == std::string::npos)
    Check(Utf8ToGbk(utf8) == bytes);
  Utf8ToGbk(bytes);

  std::size_t previous = 0;
  for (std::size_t limit = 0; limit <= size + 1; ++limit) {
    std::size_t length = GbkSafeLength(bytes, limit);
    Check(length <= limit && length <= size);
    Check(length + 1 >= std::min(limit, size));
    Check(length >= previous);
    previous = length;
  }
  char buffer[16];
  GbkCopyBounded(buffer, sizeof buffer, bytes);
  Check(std::string(buffer).size() <= 15);
  return 0;
}
