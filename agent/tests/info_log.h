// The library's diagnostic lines during one scope, as the text they would print: each line
// followed by a line end.
#pragma once

#include <ptlib/plog.h>

#include <mutex>
#include <string>

class InfoLog {
 public:
  InfoLog()
      : sink_(
            [this](PLogLevel, const std::string& line) {
              std::lock_guard<std::mutex> lock(mutex_);
              text_ += line + "\n";
            },
            PLogLevel::Info)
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
