// The process log during one scope, as the text it would print: each line that passes the
// threshold followed by a line end.
#pragma once

#include <ptlib/plog.h>

#include <mutex>
#include <string>

class LogText {
 public:
  explicit LogText(PLogLevel threshold = PLogLevel::Info)
      : sink_(
            [this](PLogLevel, const std::string& line) {
              std::lock_guard<std::mutex> lock(mutex_);
              text_ += line + "\n";
            },
            threshold)
  {}
  std::string Text()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
  PLogScopedSink sink_;
};
