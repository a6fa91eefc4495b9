// Threads: PThread on POSIX threads, threads adopted from outside and threads running a function.
#include <ptlib/pprocess.h>
#include <ptlib/pthread.h>

#include <ptlib/plog.h>

#include "wait_util.h"

#include <cstdio>
#include <exception>
#include <memory>

namespace {

thread_local PThread* currentThread = nullptr;

// Stands for a thread that the library did not start, for PThread::Current().
class PExternalThread : public PThread {
  PCLASSINFO(PExternalThread, PThread);

 public:
  PExternalThread()
      : PThread(CallingThreadTag(), PString::psprintf("External:%lx", static_cast<unsigned long>(pthread_self())))
  {}
  void Main() override {}
};

// The thread of PThread::Create.
class PFunctionThread : public PThread {
  PCLASSINFO(PFunctionThread, PThread);

 public:
  PFunctionThread(std::function<void()> fn, const PString& name, AutoDeleteFlag deletion)
      : PThread(0, deletion, NormalPriority, name), fn_(std::move(fn))
  {}
  ~PFunctionThread() override
  {
    if (!IsAutoDelete())
      WaitForTermination();
  }
  void Main() override
  {
    if (fn_)
      fn_();
  }

 private:
  std::function<void()> fn_;
};

void NameOsThread(const PString& name)
{
  if (name.IsEmpty())
    return;
  // The kernel keeps at most 15 bytes.
  pthread_setname_np(pthread_self(), name.Left(15).c_str());
}

}  // namespace

PThread::PThread(PINDEX, AutoDeleteFlag deletion, Priority priorityLevel, const PString& threadName)
    : state_(State::Suspended),
      callingThread_(false),
      autoDelete_(deletion),
      priority_(priorityLevel),
      name_(threadName)
{}

PThread::PThread(CallingThreadTag, const PString& threadName)
    : state_(State::Running),
      callingThread_(true),
      threadId_(pthread_self()),
      autoDelete_(NoAutoDeleteThread),
      priority_(NormalPriority),
      name_(threadName)
{}

PThread::~PThread()
{
  if (currentThread == this)
    currentThread = nullptr;
  if (!callingThread_) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == State::Running && !pthread_equal(threadId_, pthread_self()))
      ended_.wait(lock, [this] { return state_ == State::Terminated; });
  }
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void PThread::Resume()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::Suspended)
    return;
  state_ = State::Running;
  std::thread t(&PThread::Run, this);
  threadId_ = t.native_handle();
  if (autoDelete_ == AutoDeleteThread)
    t.detach();  // the thread deletes the object, and with it any std::thread member
  else
    thread_ = std::move(t);
  // Run takes mutex_ before it can end, so the object lives until this lock is released.
}

void PThread::Run(PThread* thread)
{
  currentThread = thread;
  NameOsThread(thread->GetThreadName());
  try {
    thread->Main();
  } catch (const std::exception& e) {
    PLog::Write(PLogLevel::Error, "Exception in thread \"%s\": %s", thread->GetThreadName().c_str(), e.what());
  } catch (...) {
    PLog::Write(PLogLevel::Error, "Exception in thread \"%s\"", thread->GetThreadName().c_str());
  }
  currentThread = nullptr;
  bool autoDelete;
  {
    std::lock_guard<std::mutex> lock(thread->mutex_);
    thread->state_ = State::Terminated;
    autoDelete = thread->autoDelete_ == AutoDeleteThread;
    thread->ended_.notify_all();
  }
  // For a non-auto-delete thread the owner may delete the object from here on.
  if (autoDelete)
    delete thread;
}

BOOL PThread::IsSuspended() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::Suspended;
}

BOOL PThread::IsTerminated() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::Terminated;
}

void PThread::WaitForTermination() const
{
  WaitForTermination(PMaxTimeInterval);
}

BOOL PThread::WaitForTermination(const PTimeInterval& maxWait) const
{
  std::unique_lock<std::mutex> lock(mutex_);
  auto ended = [this] { return state_ == State::Terminated; };
  if (state_ == State::Running && pthread_equal(threadId_, pthread_self()))
    return FALSE;  // a thread cannot wait for its own end
  if (ptlib_internal::IsForever(maxWait)) {
    ended_.wait(lock, ended);
    return TRUE;
  }
  return ended_.wait_until(lock, ptlib_internal::DeadlineAfter(maxWait), ended);
}

PString PThread::GetThreadName() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

void PThread::SetThreadName(const PString& name)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = name;
  }
  if (currentThread == this)
    NameOsThread(name);
}

PThreadIdentifier PThread::GetThreadId() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return threadId_;
}

void PThread::Sleep(const PTimeInterval& delay)
{
  if (delay.GetMilliSeconds() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay.GetMilliSeconds()));
}

void PThread::Yield()
{
  std::this_thread::yield();
}

void PThread::SetCurrent(PThread* thread)
{
  currentThread = thread;
}

PThread* PThread::Current()
{
  if (currentThread != nullptr)
    return currentThread;
  // A thread the library did not start: give it an object of its own for its lifetime.
  thread_local std::unique_ptr<PExternalThread> external;
  if (!external) {
    external = std::make_unique<PExternalThread>();
  }
  currentThread = external.get();
  return currentThread;
}

PThread* PThread::Create(std::function<void()> fn, const PString& threadName, AutoDeleteFlag deletion)
{
  PThread* thread = new PFunctionThread(std::move(fn), threadName, deletion);
  thread->Resume();
  return thread;
}
