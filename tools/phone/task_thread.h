// A thread of its own that runs posted tasks one after another, in the order posted, and tasks
// set for a later time. The headless telephone acts on call events there rather than on the
// stack's thread that reported them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class TaskThread {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  TaskThread();
  // Runs the tasks already posted, drops the timed ones, then ends the thread.
  ~TaskThread();

  void Post(Task task);
  // Runs the task after the delay unless cancelled first; returns its id for Cancel.
  std::uint64_t PostAfter(std::chrono::milliseconds delay, Task task);
  void Cancel(std::uint64_t id);
  // Returns once every task posted before the call has run; false when the time was up first.
  bool Drain(std::chrono::milliseconds timeout);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  std::multimap<Clock::time_point, std::pair<std::uint64_t, Task>> timed_;
  std::uint64_t nextId_ = 1;
  std::uint64_t posted_ = 0, done_ = 0;  // tasks of tasks_ posted and run
  bool stopping_ = false;
  std::thread thread_;
};
