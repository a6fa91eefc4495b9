// Reading the header of an HTTP/1.0 response: the status code, the Content-Length and the
// Content-Range, each parsed strictly so that a malformed value is told apart from a missing one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ui::detail {

struct ContentRange {
  int64_t first = 0;
  int64_t last = 0;
  std::optional<int64_t> complete;  // nothing for "*"
};

struct HttpResponseHeader {
  int status = 0;
  bool hasContentLength = false;
  std::optional<int64_t> contentLength;  // nothing when absent or malformed
  bool hasContentRange = false;
  std::optional<ContentRange> contentRange;  // nothing when absent or malformed
};

// The largest length accepted in Content-Length or Content-Range (1 TiB).
constexpr int64_t kMaxHttpLength = int64_t{1} << 40;

// Parses a header (status line and header lines, each ending with CR LF or LF); nothing when
// the status line is not "HTTP/<version> <3 digits>" followed by a space or the line's end.
// Content-Length is a decimal after the colon (name compared without case; blanks around the
// value allowed); repeated Content-Length lines must agree.
std::optional<HttpResponseHeader> ParseResponseHeader(std::string_view header);

// Whether a header read byte by byte is complete: its last line is empty (two line feeds with
// at most carriage returns between them).
class HeaderEndDetector {
 public:
  // Feeds one byte; true once the header has ended.
  bool Feed(char byte)
  {
    if (byte == '\n')
      ++lineFeeds_;
    else if (byte != '\r')
      lineFeeds_ = 0;
    return lineFeeds_ >= 2;
  }

 private:
  int lineFeeds_ = 0;
};

}  // namespace ui::detail
