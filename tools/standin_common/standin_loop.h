// What the stand-in servers' loops share: a thread that runs until it is told to stop, and a
// queue of things to do at given times (late answers, call-backs).
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace standin {

// A thread that runs a loop until Stop(). The loop polls StopFd() beside its own descriptors and
// returns once it is readable.
class ServerLoop {
 public:
  ServerLoop() = default;
  ~ServerLoop() { Stop(); }
  ServerLoop(const ServerLoop &) = delete;
  ServerLoop &operator=(const ServerLoop &) = delete;

  // Makes the stop descriptor; false when it cannot be made.
  bool Open();
  int StopFd() const { return stopFd_; }
  void Start(std::function<void()> loop);
  // Signals the loop, waits for it to end and closes the stop descriptor.
  void Stop();

 private:
  int stopFd_ = -1;
  std::thread thread_;
};

// Items due at given times, taken out in the order they were queued among those due.
template <typename Item>
class DueQueue {
 public:
  using Clock = std::chrono::steady_clock;

  void Push(std::chrono::milliseconds delay, Item item)
  {
    std::lock_guard lock(mutex_);
    entries_.push_back({Clock::now() + delay, std::move(item)});
  }

  // Milliseconds until the next item is due, for poll(); -1 when there is none.
  int PollTimeout() const
  {
    std::lock_guard lock(mutex_);
    if (entries_.empty())
      return -1;
    const auto next =
        std::min_element(entries_.begin(), entries_.end(), [](auto &a, auto &b) { return a.due < b.due; });
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next->due - Clock::now()).count();
    return static_cast<int>(std::max<long>(0, left));
  }

  std::vector<Item> TakeDue()
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    auto split = std::stable_partition(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.due <= now; });
    std::vector<Item> due;
    for (auto e = entries_.begin(); e != split; ++e)
      due.push_back(std::move(e->item));
    entries_.erase(entries_.begin(), split);
    return due;
  }

 private:
  struct Entry {
    Clock::time_point due;
    Item item;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace standin
