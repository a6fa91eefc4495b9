// Timers whose notifiers run on the library's timer thread.
#include <ptlib/ptimer.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

// Per-timer state, guarded by the service's mutex.
struct PTimer::State {
  PTimer* owner = nullptr;
  // Held by shared pointer so that OnTimeout can copy it under the lock and call it after
  // releasing the lock; a SetNotifier during that call cannot destroy the one running.
  std::shared_ptr<const Notifier> notifier;
  PInt64 intervalMs = 0;
  bool continuous = false;
  bool running = false;
  // True while OnTimeout runs on the timer thread; a waiting Stop blocks until it clears.
  bool inCallback = false;
  Clock::time_point deadline;
  bool queued = false;
  // Valid only while queued is true; Unqueue erases through it without searching.
  std::multimap<Clock::time_point, std::shared_ptr<PTimer::State>>::iterator position;
};

// The one timer thread and its queue of running timers ordered by deadline.
class PTimerService {
 public:
  using Queue = std::multimap<Clock::time_point, std::shared_ptr<PTimer::State>>;

  // Made on first use and never destroyed, so that timers destroyed during program exit still
  // find it; its thread ends with the process.
  static PTimerService& Instance()
  {
    static PTimerService* service = new PTimerService;
    return *service;
  }

  std::mutex mutex;

  // Any pending entry is removed first, so calling Start again reschedules from now; an interval
  // of 0 or less leaves the timer stopped.
  void Start(const std::shared_ptr<PTimer::State>& state, PInt64 ms, bool continuous)
  {
    std::lock_guard<std::mutex> lock(mutex);
    Unqueue(*state);
    state->intervalMs = ms;
    state->continuous = continuous;
    if (ms <= 0) {
      state->running = false;
      return;
    }
    state->running = true;
    state->deadline = Clock::now() + std::chrono::milliseconds(ms);
    Enqueue(state);
  }

  void Stop(const std::shared_ptr<PTimer::State>& state, bool wait)
  {
    std::unique_lock<std::mutex> lock(mutex);
    Unqueue(*state);
    state->running = false;
    // A Stop issued from inside a notifier, on the timer thread, does not wait, because it would
    // wait for its own callback.
    if (wait && std::this_thread::get_id() != threadId_)
      callbackDone_.wait(lock, [&] { return !state->inCallback; });
  }

 private:
  PTimerService() : thread_(&PTimerService::Loop, this)
  {
    threadId_ = thread_.get_id();
    thread_.detach();
  }

  void Enqueue(const std::shared_ptr<PTimer::State>& state)
  {
    // Entries with equal deadlines keep insertion order; the thread is woken only when the new
    // entry is now the earliest, since any later one is reached by the current wait anyway.
    state->position = queue_.emplace(state->deadline, state);
    state->queued = true;
    if (state->position == queue_.begin())
      wake_.notify_one();
  }

  void Unqueue(PTimer::State& state)
  {
    if (state.queued) {
      queue_.erase(state.position);
      state.queued = false;
    }
  }

  void Loop()
  {
    pthread_setname_np(pthread_self(), "PTimer");
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (queue_.empty()) {
        // Sleeps until Enqueue adds an earliest entry; the loop re-checks after every wake.
        wake_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      Clock::time_point now = Clock::now();
      if (first->first > now) {
        Clock::time_point due = first->first;  // a copy: the entry may go while we wait
        // Wakes at the deadline or earlier when a new earliest timer arrives, then reconsiders the
        // head of the queue.
        wake_.wait_until(lock, due);
        continue;
      }
      std::shared_ptr<PTimer::State> state = first->second;
      queue_.erase(first);
      state->queued = false;
      if (state->continuous) {
        // The next deadline follows from the last one, so the period does not drift; after a
        // long stall the timer fires once and goes on from now.
        state->deadline += std::chrono::milliseconds(state->intervalMs);
        // For example, with a 100 ms interval, a deadline of 1000 and now at 1003, the next
        // deadline is 1100; if now were 1350, it becomes 1350.
        if (state->deadline < now)
          state->deadline = now;
        Enqueue(state);
      } else
        state->running = false;
      state->inCallback = true;
      PTimer* timer = state->owner;
      // The lock is released for the callback so that notifiers can call Start, Stop or
      // SetNotifier, all of which take this mutex; the destructor's waiting Stop keeps owner valid
      // meanwhile, except when the destructor runs on this thread.
      lock.unlock();
      timer->OnTimeout();
      lock.lock();
      state->inCallback = false;
      callbackDone_.notify_all();
    }
  }

  std::condition_variable wake_;
  std::condition_variable callbackDone_;
  Queue queue_;
  std::thread thread_;
  std::thread::id threadId_;
};

PTimer::PTimer(PInt64 milliseconds, long seconds, long minutes, long hours, int days)
    : state_(std::make_shared<State>())
{
  state_->owner = this;
  // Builds the interval from its parts; a total of zero or less leaves the timer stopped.
  PInt64 ms = PTimeInterval(milliseconds, seconds, minutes, hours, days).GetMilliSeconds();
  if (ms > 0)
    Start(ms, false);
}

PTimer::~PTimer()
{
  PTimerService& service = PTimerService::Instance();
  // Waits for a running callback first, then clears owner under the lock.
  service.Stop(state_, true);
  std::lock_guard<std::mutex> lock(service.mutex);
  state_->owner = nullptr;
}

void PTimer::Start(PInt64 milliseconds, bool continuous)
{
  PTimerService::Instance().Start(state_, milliseconds, continuous);
}

PTimer& PTimer::operator=(const PTimeInterval& interval)
{
  Start(interval.GetMilliSeconds(), false);
  return *this;
}

void PTimer::SetInterval(PInt64 milliseconds, long seconds, long minutes, long hours, int days)
{
  Start(PTimeInterval(milliseconds, seconds, minutes, hours, days).GetMilliSeconds(), false);
}

void PTimer::RunContinuous(const PTimeInterval& interval)
{
  Start(interval.GetMilliSeconds(), true);
}

void PTimer::Stop(BOOL wait)
{
  PTimerService::Instance().Stop(state_, wait != FALSE);
}

// Restarts from now with the stored interval and mode; a timer never given an interval stays
// stopped.
void PTimer::Reset()
{
  PInt64 ms;
  bool continuous;
  {
    std::lock_guard<std::mutex> lock(PTimerService::Instance().mutex);
    ms = state_->intervalMs;
    continuous = state_->continuous;
  }
  Start(ms, continuous);
}

BOOL PTimer::IsRunning() const
{
  std::lock_guard<std::mutex> lock(PTimerService::Instance().mutex);
  return state_->running;
}

PTimeInterval PTimer::GetResetTime() const
{
  std::lock_guard<std::mutex> lock(PTimerService::Instance().mutex);
  return PTimeInterval(state_->intervalMs);
}

PTimeInterval PTimer::GetRemaining() const
{
  std::lock_guard<std::mutex> lock(PTimerService::Instance().mutex);
  if (!state_->running)
    return PTimeInterval(0);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(state_->deadline - Clock::now());
  // Clipped to 0 when the deadline has passed but the callback has not yet run.
  return PTimeInterval(left.count() > 0 ? left.count() : 0);
}

void PTimer::SetNotifier(const Notifier& notifier)
{
  // The copy is made before the lock is taken, so copying the notifier happens outside the service
  // mutex.
  auto copy = std::make_shared<const Notifier>(notifier);
  std::lock_guard<std::mutex> lock(PTimerService::Instance().mutex);
  state_->notifier = std::move(copy);
}

PTimer::Notifier PTimer::GetNotifier() const
{
  std::lock_guard<std::mutex> lock(PTimerService::Instance().mutex);
  // Gives an empty notifier when none was set.
  return state_->notifier ? *state_->notifier : Notifier();
}

void PTimer::OnTimeout()
{
  std::shared_ptr<const Notifier> notifier;
  {
    std::lock_guard<std::mutex> lock(PTimerService::Instance().mutex);
    notifier = state_->notifier;
  }
  // The notifier may delete this timer; nothing of it is touched afterwards.
  if (notifier && *notifier)
    (*notifier)(*this);
}

PTimeInterval PTimer::Tick()
{
  using namespace std::chrono;
  // Uses the steady clock, so wall-clock changes do not affect it; its epoch is unspecified, so
  // only differences between ticks mean anything.
  return PTimeInterval(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
