// Test helper: a video sink that records what it is told (show, size, picture, hide), in order.
#pragma once

#include <engine/video_window.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class RecordingVideoSink : public VideoSink {
 public:
  enum Call { SHOW, SIZE, PICTURE, HIDE };

  void Show() override { Add(SHOW); }
  // The size is stored before Add records SIZE, in a separate locked step, so a waiter woken by
  // WaitForCount for that call already finds the size in Sizes().
  void SetSize(const VideoSize& size) override
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sizes_.push_back(size);
    }
    Add(SIZE);
  }
  void Picture(VideoPicture picture) override
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pictures_.push_back(std::move(picture));
    }
    Add(PICTURE);
  }
  void Hide() override { Add(HIDE); }

  std::vector<Call> Calls() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<VideoSize> Sizes() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }
  std::vector<VideoPicture> Pictures() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return pictures_;
  }
  // Counts calls of every kind, earlier ones included: after SHOW and SIZE, WaitForCount(2)
  // returns true at once. It returns false if the timeout passes before `count` calls have been
  // recorded.
  bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
  }

 private:
  void Add(Call call)
  {
    // Every call appends here under the one mutex, so calls made from any thread form a single
    // ordered sequence.
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    // Wakes every waiter. Each waiter checks its own count again, so one waiting for three calls
    // sleeps on after the first.
    changed_.notify_all();
  }

  // These are mutable so that the const readers and WaitForCount can lock and wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  std::vector<VideoSize> sizes_;
  std::vector<VideoPicture> pictures_;
};
