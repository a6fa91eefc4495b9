// Synchronisation objects: recursive mutex, scoped guard, counting semaphore and sync point.
#include <ptlib/pmutex.h>

#include "wait_util.h"

#include <algorithm>

void PMutex::Wait()
{
  mutex_.lock();
}

BOOL PMutex::Wait(const PTimeInterval& timeout)
{
  if (ptlib_internal::IsForever(timeout)) {
    mutex_.lock();
    return TRUE;
  }
  return mutex_.try_lock_until(ptlib_internal::DeadlineAfter(timeout));
}

void PMutex::Signal()
{
  mutex_.unlock();
}

BOOL PMutex::Try()
{
  return mutex_.try_lock();
}

PSemaphore::PSemaphore(unsigned initial, unsigned maximum)
    : initial_(initial), maximum_(maximum > 0 ? maximum : 1), count_(std::min(initial, maximum_))
{}

void PSemaphore::Wait()
{
  std::unique_lock<std::mutex> lock(mutex_);
  available_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

BOOL PSemaphore::Wait(const PTimeInterval& timeout)
{
  std::unique_lock<std::mutex> lock(mutex_);
  if (ptlib_internal::IsForever(timeout))
    available_.wait(lock, [this] { return count_ > 0; });
  else if (!available_.wait_until(lock, ptlib_internal::DeadlineAfter(timeout), [this] { return count_ > 0; }))
    return FALSE;
  --count_;
  return TRUE;
}

void PSemaphore::Signal()
{
  // Notify while holding the lock: the woken thread may destroy the semaphore as soon as its
  // Wait returns (a sync point signalled once at the end of a job).
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ >= maximum_)
    return;
  ++count_;
  available_.notify_one();
}

BOOL PSemaphore::WillBlock() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return count_ == 0;
}
