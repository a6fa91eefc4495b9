// The headless telephone's task thread.
#include "task_thread.h"

#include <algorithm>

// thread_ is declared last, so it starts only after the mutex, queues and counters that Run uses
// at once are built.
TaskThread::TaskThread() : thread_([this] { Run(); }) {}

TaskThread::~TaskThread()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Run checks tasks_ before stopping_, so every posted task still runs. Timed tasks are never
    // run and go away with the map after the join.
    stopping_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

void TaskThread::Post(Task task)
{
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  // Only Post's tasks are counted; Drain measures done_ against this count.
  ++posted_;
  changed_.notify_all();
}

std::uint64_t TaskThread::PostAfter(std::chrono::milliseconds delay, Task task)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids start at 1 and are never reused, so cancelling an id that has already run, or was never
  // given, finds nothing and does nothing.
  const std::uint64_t id = nextId_++;
  // The multimap keeps tasks due at the same time in the order they were set.
  timed_.emplace(Clock::now() + delay, std::make_pair(id, std::move(task)));
  changed_.notify_all();
  return id;
}

void TaskThread::Cancel(std::uint64_t id)
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = timed_.begin(); it != timed_.end(); ++it)
    if (it->second.first == id) {
      timed_.erase(it);
      return;
    }
}

bool TaskThread::Drain(std::chrono::milliseconds timeout)
{
  std::unique_lock<std::mutex> lock(mutex_);
  // The ticket holds the wait to tasks posted before this call. For example, with posted_ 5 and
  // done_ 3 it returns once two more have run.
  const std::uint64_t ticket = posted_;
  return changed_.wait_for(lock, timeout, [&] { return done_ >= ticket; });
}

void TaskThread::Run()
{
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Task task;
    bool queued = false;
    // Posted tasks come first, so a timed task that is due waits behind all of them. The stop
    // check sits above the timed tasks, so a due timed task is dropped once stopping.
    if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
      queued = true;
    } else if (stopping_) {
      return;
    } else if (!timed_.empty() && timed_.begin()->first <= Clock::now()) {
      task = std::move(timed_.begin()->second.second);
      timed_.erase(timed_.begin());
    } else {
      // Sleeps until the earliest due time or until any change. Any wakeup goes back to the top
      // and checks again.
      if (timed_.empty())
        changed_.wait(lock);
      else
        changed_.wait_until(lock, timed_.begin()->first);
      continue;
    }
    // The lock is released while the task runs, so a task can Post, PostAfter or Cancel without
    // deadlocking.
    lock.unlock();
    task();
    lock.lock();
    // Only posted tasks advance done_, to match posted_.
    if (queued) {
      ++done_;
      changed_.notify_all();
    }
  }
}
