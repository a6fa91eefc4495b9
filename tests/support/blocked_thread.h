// Seeing from outside that a thread of this process sleeps inside a given system call, so that a
// test acts (closes, signals, deletes) only once the thread really waits where the test wants it.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "eventually.h"

namespace test_support {

// The system calls a waiting thread sleeps in.
inline constexpr std::initializer_list<long> kFutexWait = {SYS_futex};
#ifdef SYS_poll
inline constexpr std::initializer_list<long> kPollWait = {SYS_poll, SYS_ppoll};
#else
inline constexpr std::initializer_list<long> kPollWait = {SYS_ppoll};
#endif
#ifdef SYS_nanosleep
inline constexpr std::initializer_list<long> kSleepWait = {SYS_clock_nanosleep, SYS_nanosleep};
#else
inline constexpr std::initializer_list<long> kSleepWait = {SYS_clock_nanosleep};
#endif

// The kernel's id of the calling thread, for another thread to look at it.
inline pid_t CurrentThreadId()
{
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

namespace blocked_thread_detail {

inline std::string TaskFile(pid_t tid, const char *name)
{
  return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

// The number of the system call the thread is in; -1 when it is in none or runs.
inline long CurrentSyscall(pid_t tid)
{
  std::ifstream file(TaskFile(tid, "syscall"));
  std::string first;
  if (!(file >> first) || first == "running")
    return -1;
  try {
    return std::stol(first);
  } catch (...) {
    return -1;
  }
}

// The one-letter state of the thread ('S' asleep and interruptible), or 0 when unknown.
inline char State(pid_t tid)
{
  std::ifstream file(TaskFile(tid, "stat"));
  std::stringstream text;
  text << file.rdbuf();
  const std::string stat = text.str();
  // The name in parentheses may hold anything, so the state is read after the last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size())
    return 0;
  return stat[close + 2];
}

}  // namespace blocked_thread_detail

// True while the thread sleeps inside one of the system calls: the call is seen before and
// after the state, so a thread passing through does not count.
inline bool IsBlockedIn(pid_t tid, std::initializer_list<long> syscalls)
{
  auto inOne = [&] {
    const long now = blocked_thread_detail::CurrentSyscall(tid);
    for (long call : syscalls)
      if (call == now)
        return true;
    return false;
  };
  return inOne() && blocked_thread_detail::State(tid) == 'S' && inOne();
}

// Waits with a generous deadline until the thread sleeps inside one of the system calls.
inline bool EventuallyBlockedIn(pid_t tid, std::initializer_list<long> syscalls,
                                std::chrono::milliseconds timeout = kPatience)
{
  return Eventually([&] { return IsBlockedIn(tid, syscalls); }, timeout);
}

// The names of this process's threads (as the threads set them, at most 15 bytes each).
inline std::vector<std::string> ThreadNames()
{
  std::vector<std::string> names;
  if (DIR *dir = opendir("/proc/self/task")) {
    while (dirent *entry = readdir(dir)) {
      if (entry->d_name[0] == '.')
        continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

}  // namespace test_support
