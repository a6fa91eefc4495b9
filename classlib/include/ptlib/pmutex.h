// Synchronisation objects: recursive mutex, scoped guard, counting semaphore and sync point.
#pragma once

#include <ptlib/ptime.h>

#include <condition_variable>
#include <mutex>

// Something that can be waited on and signalled.
class PSync : public PObject {
  PCLASSINFO(PSync, PObject);

 public:
  PSync() = default;
  PSync(const PSync &) = delete;
  PSync &operator=(const PSync &) = delete;

  virtual void Wait() = 0;
  // FALSE when the time ran out first. PMaxTimeInterval or more waits for ever.
  virtual BOOL Wait(const PTimeInterval &timeout) = 0;
  virtual void Signal() = 0;
};

// A recursive mutex: the owning thread may Wait again and must Signal as often.
class PMutex : public PSync {
  PCLASSINFO(PMutex, PSync);

 public:
  PMutex() = default;

  void Wait() override;
  BOOL Wait(const PTimeInterval &timeout) override;
  void Signal() override;
  // Takes the mutex when that needs no waiting; FALSE otherwise.
  BOOL Try();

 private:
  std::recursive_timed_mutex mutex_;
};

using PTimedMutex = PMutex;
using PCriticalSection = PMutex;

// Holds a PSync from construction to destruction (Wait, then Signal).
class PWaitAndSignal {
 public:
  explicit PWaitAndSignal(const PSync &sync, BOOL wait = TRUE) : sync_(const_cast<PSync &>(sync))
  {
    if (wait)
      sync_.Wait();
  }
  ~PWaitAndSignal() { sync_.Signal(); }
  PWaitAndSignal(const PWaitAndSignal &) = delete;
  PWaitAndSignal &operator=(const PWaitAndSignal &) = delete;

 private:
  PSync &sync_;
};

// The reverse of PWaitAndSignal: lets go of a PSync the caller holds for the scope, and takes
// it back when the scope is left, whichever way.
class PSignalAndWait {
 public:
  explicit PSignalAndWait(const PSync &sync) : sync_(const_cast<PSync &>(sync)) { sync_.Signal(); }
  ~PSignalAndWait() { sync_.Wait(); }
  PSignalAndWait(const PSignalAndWait &) = delete;
  PSignalAndWait &operator=(const PSignalAndWait &) = delete;

 private:
  PSync &sync_;
};

// The same for a standard mutex held by a lock_guard or unique_lock of the caller.
template <class Mutex>
class PUnlockGuard {
 public:
  explicit PUnlockGuard(Mutex &mutex) : mutex_(mutex) { mutex_.unlock(); }
  ~PUnlockGuard() { mutex_.lock(); }
  PUnlockGuard(const PUnlockGuard &) = delete;
  PUnlockGuard &operator=(const PUnlockGuard &) = delete;

 private:
  Mutex &mutex_;
};

// A counting semaphore: Wait takes one unit (waiting while there is none), Signal gives one
// back, up to the maximum; a Signal beyond the maximum is lost.
class PSemaphore : public PSync {
  PCLASSINFO(PSemaphore, PSync);

 public:
  PSemaphore(unsigned initial, unsigned maximum);

  void Wait() override;
  BOOL Wait(const PTimeInterval &timeout) override;
  void Signal() override;
  // TRUE when a Wait would have to wait now.
  BOOL WillBlock() const;
  unsigned GetInitialCount() const { return initial_; }
  unsigned GetMaxCount() const { return maximum_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable available_;
  unsigned initial_;
  unsigned maximum_;
  unsigned count_;
};

// A point where one thread waits for another's signal. A Signal wakes one waiting thread; with
// nobody waiting it is remembered (once: several such Signals let exactly one later Wait pass).
class PSyncPoint : public PSemaphore {
  PCLASSINFO(PSyncPoint, PSemaphore);

 public:
  PSyncPoint() : PSemaphore(0, 1) {}
};
