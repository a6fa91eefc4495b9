// Whole-line output for several threads.
#include "line_output.h"

#include <unistd.h>

namespace {

// A function-local thread_local, so each thread that writes gets its own pending string on first
// use.
std::string& PendingText()
{
  // Each thread keeps its own unfinished line here, so text from different threads is never joined
  // inside one buffer.
  thread_local std::string pending;
  return pending;
}

}  // namespace

AtomicLineBuffer::int_type AtomicLineBuffer::overflow(int_type ch)
{
  if (traits_type::eq_int_type(ch, traits_type::eof()))
    return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  xsputn(&c, 1);
  return ch;
}

std::streamsize AtomicLineBuffer::xsputn(const char* text, std::streamsize count)
{
  std::string& pending = PendingText();
  pending.append(text, static_cast<size_t>(count));
  WriteCompleteLines(pending, false);
  return count;
}

int AtomicLineBuffer::sync()
{
  WriteCompleteLines(PendingText(), true);
  return 0;
}

void AtomicLineBuffer::WriteCompleteLines(std::string& pending, bool all)
{
  // Without all, only text up to the last newline goes out: for "ab\ncd", rfind gives 2, end is 3,
  // and "cd" stays pending.
  const size_t end = all ? pending.size() : pending.rfind('\n') + 1;  // npos + 1 == 0
  if (end == 0)
    return;
  // The lock is held for the whole write loop, so one thread's lines reach the descriptor with no
  // other thread's text in between.
  std::lock_guard<std::mutex> lock(mutex_);
  size_t done = 0;
  while (done < end) {
    const ssize_t n = ::write(fd_, pending.data() + done, end - done);
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  pending.erase(0, end);
}
