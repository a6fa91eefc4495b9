// Whole lines on standard output from several threads: a stream buffer that collects each
// thread's text and writes it only when the line is complete, in one piece, so the event lines
// of the phone never mix with the engine's own diagnostic lines.
#pragma once

#include <mutex>
#include <streambuf>
#include <string>

class AtomicLineBuffer : public std::streambuf {
 public:
  explicit AtomicLineBuffer(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void WriteCompleteLines(std::string& pending, bool all);
  int fd_;
  std::mutex mutex_;
};
