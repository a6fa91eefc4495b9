// Test helpers: a PhoneEvents receiver that records every event (code, text, party), every
// request to close the preview and the ids of the dials placed through the panel's front, and a non-owning handle to
// give the endpoint a receiver or sink that the test keeps.
#pragma once

#include <engine/phone_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A handle to an object the test owns and outlives every use of.
template <typename T>
std::shared_ptr<T> Unowned(T& object)
{
  return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

struct RecordedEvent {
  unsigned code = 0;
  bool hasText = false;
  std::string text;         // GBK; a call's event: its party's name (UTF-8)
  RegisterFailure failure;  // PHONE_EVENT_REGISTER_FAILED
  CallParty party;          // a call's event (CLEARED: the callId only)
};

class RecordingPhoneEvents : public PhoneEvents {
 public:
  void OnIncoming(CallParty caller) override { RecordParty(PHONE_EVENT_INCOMING, std::move(caller)); }
  void OnConnected(CallParty party) override { RecordParty(PHONE_EVENT_CONNECTED, std::move(party)); }
  void OnCleared(std::string callId) override
  {
    Add(RecordedEvent{PHONE_EVENT_CLEARED, false, {}, {}, CallParty{std::move(callId), {}, {}}});
  }
  void OnRegistered() override { Record(PHONE_EVENT_REGISTERED); }
  void OnRegisterFailed(RegisterFailure failure) override
  {
    Add(RecordedEvent{PHONE_EVENT_REGISTER_FAILED, false, {}, std::move(failure), {}});
  }
  void OnChatText(std::string gbkText) override { Record(PHONE_EVENT_CHAT_TEXT, std::move(gbkText)); }
  void OnStatusText(std::string gbkText) override { Record(PHONE_EVENT_STATUS_TEXT, std::move(gbkText)); }
  void OnRemoteRinging(CallParty party) override { RecordParty(PHONE_EVENT_REMOTE_RINGING, std::move(party)); }
  void OnClosePreview() override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closePreviews_;
    changed_.notify_all();
  }
  void OnCallPlaced(std::string callId) override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    placed_.push_back(std::move(callId));
    changed_.notify_all();
  }

  // The ids of the calls placed, in order (empty: one that could not start).
  std::vector<std::string> PlacedCalls() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return placed_;
  }

  std::vector<RecordedEvent> Events() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  std::size_t Count() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

  // Forgets the events recorded so far.
  void Clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

  // The codes recorded so far, in order.
  std::vector<unsigned> Codes() const
  {
    std::vector<unsigned> codes;
    for (const RecordedEvent& e : Events())
      codes.push_back(e.code);
    return codes;
  }

  unsigned ClosePreviews() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return closePreviews_;
  }

  // Waits until at least `count` events were recorded.
  bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

  // Waits until the codes recorded contain the run, in order and together.
  bool WaitForCodes(const std::vector<unsigned>& run,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (size_t i = 0; i + run.size() <= events_.size(); ++i)
        if (std::equal(run.begin(), run.end(), events_.begin() + static_cast<long>(i),
                       [](unsigned code, const RecordedEvent& e) { return code == e.code; }))
          return true;
      return false;
    });
  }

  // Waits until the preview was asked to close at least `count` times.
  bool WaitForClosePreviews(unsigned count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return closePreviews_ >= count; });
  }

 private:
  void Record(unsigned code) { Add(RecordedEvent{code, false, {}, {}, {}}); }
  void Record(unsigned code, std::string text) { Add(RecordedEvent{code, true, std::move(text), {}, {}}); }
  void RecordParty(unsigned code, CallParty party)
  {
    std::string name = party.name;
    Add(RecordedEvent{code, true, std::move(name), {}, std::move(party)});
  }
  void Add(RecordedEvent event)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  unsigned closePreviews_ = 0;
  std::vector<std::string> placed_;
};
