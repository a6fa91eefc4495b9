// QueuedCalls: hands functions from any thread to a QObject's own thread, where they run later,
// in the order handed over. Once the object detaches (in its destructor) nothing more is handed
// over, and calls already queued are dropped with the object. Shared (std::shared_ptr) between
// the object and the threads that call it, so that a thread may keep it after the object is gone.
#pragma once

#include <QObject>

#include <functional>
#include <mutex>

namespace gui {

class QueuedCalls {
 public:
  explicit QueuedCalls(QObject* target) : target_(target) {}
  QueuedCalls(const QueuedCalls&) = delete;
  QueuedCalls& operator=(const QueuedCalls&) = delete;

  // Any thread: queues the call for the target's thread; false, the call dropped, once detached.
  bool Post(std::function<void()> call);
  // The target's thread, before the target goes: no call is queued from then on (a Post under
  // way is waited for).
  void Detach();
  bool IsAttached() const;

 private:
  mutable std::mutex mutex_;
  QObject* target_;
};

}  // namespace gui
