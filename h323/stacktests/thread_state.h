// Whether a thread of this process is really blocked in a wait for its descriptors, read from
// /proc: tests use it to know that a reader or an accept is waiting before they wake it.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace stack_test {

// The calling thread's id, as /proc/self/task names it.
inline pid_t ThisThreadId()
{
  return pid_t(::syscall(SYS_gettid));
}

// True when the thread sleeps (state S) inside poll or ppoll, where the class library waits
// for a descriptor; a thread still on its way there, or waiting on a lock, is not.
inline bool SleepsInPoll(pid_t thread)
{
  if (thread <= 0)
    return false;
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  std::ifstream stat(task + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name = text.rfind(')');  // the state follows the parenthesised name
  if (name == std::string::npos || name + 2 >= text.size() || text[name + 2] != 'S')
    return false;
  std::ifstream syscall(task + "/syscall");
  long number = -1;
  syscall >> number;
  return number == SYS_poll || number == SYS_ppoll;
}

}  // namespace stack_test
