// Threads.
//
// A PThread subclass puts the thread's work in Main(). The thread is made suspended and runs
// once Resume() is called; it ends when Main returns.
//
// Lifetime:
// - AutoDeleteThread: the object deletes itself once Main has returned. Nobody else may delete
//   it, and a pointer to it must not be used after the thread may have ended (so do not wait on
//   an auto-delete thread from outside unless something else keeps it alive).
// - NoAutoDeleteThread: the owner deletes the object. Deleting it while the thread still runs
//   waits until Main has returned. That wait happens in ~PThread, after the derived class's
//   members are gone, so a subclass whose Main uses its own members must call
//   WaitForTermination() in its own destructor (or the owner must, before deleting).
//   Such a thread must not delete itself from inside Main.
// Exceptions that escape Main are reported on standard error and end the thread.
// The stack size and priority are kept for the caller but not applied.
#pragma once

#include <ptlib/pmutex.h>

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

typedef pthread_t PThreadIdentifier;

class PThread : public PObject {
  PCLASSINFO(PThread, PObject);

 public:
  enum AutoDeleteFlag { AutoDeleteThread, NoAutoDeleteThread };
  enum Priority { LowestPriority, LowPriority, NormalPriority, HighPriority, HighestPriority };

  // Makes the thread object, suspended: Resume() starts it.
  PThread(PINDEX stackSize, AutoDeleteFlag deletion = AutoDeleteThread, Priority priorityLevel = NormalPriority,
          const PString &threadName = PString());
  ~PThread() override;
  PThread(const PThread &) = delete;
  PThread &operator=(const PThread &) = delete;

  // The thread's work.
  virtual void Main() = 0;

  // Starts a thread that has not been started yet; otherwise does nothing.
  virtual void Resume();
  // TRUE until Resume has started the thread.
  BOOL IsSuspended() const;
  // TRUE once Main has returned.
  BOOL IsTerminated() const;
  // Waits until Main has returned; returns at once when called by the thread itself.
  void WaitForTermination() const;
  // As above, at most maxWait; TRUE when the thread has ended.
  BOOL WaitForTermination(const PTimeInterval &maxWait) const;

  PString GetThreadName() const;
  // Also names the operating-system thread when called by the thread itself or before it starts
  // (first 15 bytes; shown by debuggers and top).
  void SetThreadName(const PString &name);
  Priority GetPriority() const { return priority_; }
  void SetPriority(Priority priorityLevel) { priority_ = priorityLevel; }
  BOOL IsAutoDelete() const { return autoDelete_ == AutoDeleteThread; }
  // The operating-system identifier, once started.
  PThreadIdentifier GetThreadId() const;
  static PThreadIdentifier GetCurrentThreadId() { return pthread_self(); }

  static void Sleep(const PTimeInterval &delay);
  static void Yield();
  // The PThread object of the calling thread: the thread's own object for threads started here,
  // the process object for the thread that made it, and for any other thread an object that
  // stands for it (owned by the library, deleted when that thread ends).
  static PThread *Current();

  // Starts fn at once on a new thread and returns its object. With AutoDeleteThread (the
  // default) the object deletes itself when fn returns.
  static PThread *Create(std::function<void()> fn, const PString &threadName = PString(),
                         AutoDeleteFlag deletion = AutoDeleteThread);

 protected:
  // An object that stands for the calling thread, which is already running (the process object
  // and threads not started by the library); it is never started or waited for.
  struct CallingThreadTag {};
  PThread(CallingThreadTag, const PString &threadName);
  // Makes the object the one Current() gives on the calling thread (NULL to clear).
  static void SetCurrent(PThread *thread);

 private:
  static void Run(PThread *thread);

  enum class State { Suspended, Running, Terminated };
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  State state_;
  bool callingThread_;  // stands for a thread that the library did not start
  std::thread thread_;
  PThreadIdentifier threadId_{};
  AutoDeleteFlag autoDelete_;
  Priority priority_;
  PString name_;
};
