// Feeds arbitrary bytes to the response-header reader the downloader uses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ui::detail::HeaderEndDetector end;
  size_t headerSize = bytes.size();
  // Feeds the input one byte at a time until the detector reports the header's end, so the parser
  // gets everything up to and including that byte; if no end is found, headerSize stays at the
  // whole input.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (end.Feed(bytes[i])) {
      headerSize = i + 1;
      break;
    }
  }
  auto header = ui::detail::ParseResponseHeader(bytes.substr(0, headerSize));
  // Any header the parser accepts must keep its status, length and range within these bounds.
  if (header) {
    if (header->status < 0 || header->status > 999)
      __builtin_trap();
    if (header->contentLength && (*header->contentLength < 0 || *header->contentLength > ui::detail::kMaxHttpLength))
      __builtin_trap();
    if (header->contentRange && header->contentRange->last < header->contentRange->first)
      __builtin_trap();
  }
  return 0;
}
