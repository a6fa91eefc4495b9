// Threads, locks, sync points and timers. A test acts on a waiting thread only once it is seen
// waiting, and checks that nothing more happens against a later marker, never against a pause.
#include <ptlib/pmutex.h>
#include <ptlib/pthread.h>
#include <ptlib/ptimer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "blocked_thread.h"
#include "eventually.h"

namespace {

using Clock = std::chrono::steady_clock;
using test_support::CurrentThreadId;
using test_support::Eventually;
using test_support::EventuallyBlockedIn;
using test_support::IsBlockedIn;
using test_support::kFutexWait;

const PTimeInterval kPatience(std::chrono::milliseconds(test_support::kPatience).count());

// The threads of this process, by their kernel ids.
std::set<std::string> Tasks()
{
  std::set<std::string> tasks;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
    tasks.insert(entry.path().filename().string());
  return tasks;
}

// Runs a one-shot timer and waits for its notifier. The one timer thread serves deadlines in
// their order, so every notifier due before this marker has run when it returns.
void WaitForTimerMarker(PInt64 milliseconds)
{
  PTimer marker;
  PSyncPoint fired;
  marker.SetNotifier([&](PTimer &) { fired.Signal(); });
  marker = PTimeInterval(milliseconds);
  ASSERT_TRUE(fired.Wait(kPatience));
}

PInt64 MillisecondsSince(Clock::time_point start)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// --- PSyncPoint and PSemaphore -------------------------------------------------------------

TEST(PSyncPoint, WaitTimesOutWithoutSignal)
{
  PSyncPoint sync;
  auto start = Clock::now();
  EXPECT_FALSE(sync.Wait(PTimeInterval(150)));
  EXPECT_GE(MillisecondsSince(start), 140);
  EXPECT_FALSE(sync.Wait(PTimeInterval(0)));
}

TEST(PSyncPoint, SignalWithNobodyWaitingIsRememberedOnce)
{
  PSyncPoint sync;
  sync.Signal();
  sync.Signal();
  EXPECT_TRUE(sync.Wait(PTimeInterval(0)));
  EXPECT_FALSE(sync.Wait(PTimeInterval(50)));  // the second Signal was not counted
}

TEST(PSyncPoint, SignalWakesAWaitingThread)
{
  PSyncPoint sync;
  std::atomic<bool> woken{false};
  std::atomic<pid_t> waiterId{0};
  std::thread waiter([&] {
    waiterId = CurrentThreadId();
    woken = sync.Wait(kPatience);
  });
  // Signalled only once the waiter sleeps in its Wait, so the signal wakes it rather than
  // being remembered for a later Wait.
  ASSERT_TRUE(Eventually([&] { return waiterId != 0; }));
  EXPECT_TRUE(EventuallyBlockedIn(waiterId, kFutexWait));
  sync.Signal();
  waiter.join();
  EXPECT_TRUE(woken);
}

TEST(PSemaphore, CountsUpToItsMaximum)
{
  PSemaphore sem(1, 3);
  EXPECT_FALSE(sem.WillBlock());
  for (int i = 0; i < 5; ++i)
    sem.Signal();  // 1 + 5, capped at 3
  EXPECT_TRUE(sem.Wait(PTimeInterval(0)));
  EXPECT_TRUE(sem.Wait(PTimeInterval(0)));
  EXPECT_TRUE(sem.Wait(PTimeInterval(0)));
  EXPECT_TRUE(sem.WillBlock());
  EXPECT_FALSE(sem.Wait(PTimeInterval(30)));
}

// --- PMutex --------------------------------------------------------------------------------

TEST(PMutex, IsRecursiveAndExcludesOtherThreads)
{
  PMutex mutex;
  mutex.Wait();
  mutex.Wait();  // the owner may take it again
  std::atomic<int> triedWhileHeld{-1};
  std::thread([&] { triedWhileHeld = mutex.Try(); }).join();
  EXPECT_EQ(triedWhileHeld, FALSE);
  mutex.Signal();
  std::thread([&] { triedWhileHeld = mutex.Wait(PTimeInterval(30)); }).join();
  EXPECT_EQ(triedWhileHeld, FALSE);  // still held once
  mutex.Signal();
  std::thread([&] {
    triedWhileHeld = mutex.Try();
    if (triedWhileHeld)
      mutex.Signal();
  }).join();
  EXPECT_EQ(triedWhileHeld, TRUE);
}

TEST(PMutex, GuardsACounterAcrossThreads)
{
  PMutex mutex;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        PWaitAndSignal guard(mutex);
        ++counter;
      }
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(counter, 40000);
}

// A scope that lets go of a held lock: another thread gets it meanwhile, and the holder has it
// back when the scope is left, by its end or by an early return.
TEST(PMutex, ScopedUnlockLetsOthersInAndTakesTheLockBack)
{
  PMutex mutex;
  std::mutex standard;
  auto otherThreadGets = [](auto &lock) {
    bool got = false;
    std::thread([&] { got = lock(); }).join();
    return got;
  };
  auto leaveEarly = [&](bool early) {
    // Inner lock first, so that they are taken back in the order they were held.
    PUnlockGuard<std::mutex> unlockedToo(standard);
    PSignalAndWait unlocked(mutex);
    if (early)
      return true;
    return false;
  };
  PWaitAndSignal held(mutex);
  std::lock_guard<std::mutex> heldToo(standard);
  for (bool early : {true, false}) {
    {
      PUnlockGuard<std::mutex> unlockedToo(standard);
      PSignalAndWait unlocked(mutex);
      auto tryBoth = [&] {
        if (!mutex.Try())
          return false;
        mutex.Signal();
        if (!standard.try_lock())
          return false;
        standard.unlock();
        return true;
      };
      EXPECT_TRUE(otherThreadGets(tryBoth));
    }
    leaveEarly(early);
    auto tryEither = [&] {
      bool either = mutex.Try();
      if (either)
        mutex.Signal();
      if (standard.try_lock()) {
        standard.unlock();
        either = true;
      }
      return either;
    };
    EXPECT_FALSE(otherThreadGets(tryEither)) << "taken back";
  }
}

// --- PThread -------------------------------------------------------------------------------

// Runs until released; records what it saw of itself.
class GateThread : public PThread {
  PCLASSINFO(GateThread, PThread);

 public:
  GateThread() : PThread(0, NoAutoDeleteThread, NormalPriority, "Gate") {}
  ~GateThread() override { WaitForTermination(); }

  void Main() override
  {
    sawItself = Current() == this;
    name = GetThreadName();
    started.Signal();
    gate.Wait();
  }

  PSyncPoint started;
  PSyncPoint gate;
  std::atomic<bool> sawItself{false};
  PString name;
};

TEST(PThread, StartsSuspendedAndRunsMainAfterResume)
{
  const std::set<std::string> before = Tasks();
  GateThread thread;
  EXPECT_TRUE(thread.IsSuspended());
  // No system thread exists yet that could run Main.
  EXPECT_EQ(Tasks(), before);
  EXPECT_FALSE(thread.started.Wait(PTimeInterval(0)));
  thread.Resume();
  ASSERT_TRUE(thread.started.Wait(kPatience));
  EXPECT_FALSE(thread.IsSuspended());
  EXPECT_TRUE(thread.sawItself);
  EXPECT_EQ(thread.name, "Gate");
  thread.gate.Signal();
}

TEST(PThread, WaitForTerminationHonoursTheTimeout)
{
  GateThread thread;
  thread.Resume();
  ASSERT_TRUE(thread.started.Wait(kPatience));

  auto start = Clock::now();
  EXPECT_FALSE(thread.WaitForTermination(PTimeInterval(150)));
  EXPECT_GE(MillisecondsSince(start), 140);
  EXPECT_FALSE(thread.IsTerminated());

  thread.gate.Signal();
  EXPECT_TRUE(thread.WaitForTermination(kPatience));
  EXPECT_TRUE(thread.IsTerminated());
  EXPECT_TRUE(thread.WaitForTermination(PTimeInterval(0)));
}

TEST(PThread, WaitingForItselfReturnsAtOnce)
{
  // Its own wait is far longer than the test waits for it: only returning at once ends it.
  std::atomic<int> result{-1};
  PThread *thread =
      PThread::Create([&] { result = PThread::Current()->WaitForTermination(PTimeInterval(0, 0, 0, 10)); }, "Self",
                      PThread::NoAutoDeleteThread);
  EXPECT_TRUE(thread->WaitForTermination(kPatience));
  EXPECT_EQ(result, FALSE);
  delete thread;
}

TEST(PThread, DeletingARunningThreadWaitsForIt)
{
  // The thread ends only once the deleting thread is seen waiting inside delete.
  const pid_t deleter = CurrentThreadId();
  std::atomic<bool> deleting{false};
  std::atomic<bool> finished{false};
  PThread *thread = PThread::Create(
      [&] {
        EXPECT_TRUE(Eventually([&] { return deleting && IsBlockedIn(deleter, kFutexWait); }));
        finished = true;
      },
      "Slow", PThread::NoAutoDeleteThread);
  deleting = true;
  delete thread;
  EXPECT_TRUE(finished);
}

// Reports its own deletion.
class SelfDeletingThread : public PThread {
 public:
  explicit SelfDeletingThread(PSyncPoint &deleted) : PThread(0, AutoDeleteThread), deleted_(deleted) {}
  ~SelfDeletingThread() override { deleted_.Signal(); }
  void Main() override { PThread::Sleep(20); }

 private:
  PSyncPoint &deleted_;
};

TEST(PThread, AutoDeleteThreadDeletesItselfAfterMain)
{
  PSyncPoint deleted;
  (new SelfDeletingThread(deleted))->Resume();
  EXPECT_TRUE(deleted.Wait(kPatience));
}

TEST(PThread, CreateRunsTheFunctionAtOnce)
{
  PSyncPoint ran;
  PThread::Create([&] { ran.Signal(); }, "Quick");
  EXPECT_TRUE(ran.Wait(kPatience));
}

TEST(PThread, CurrentGivesAnObjectForForeignThreads)
{
  PThread *seen = nullptr;
  PThread *seenAgain = nullptr;
  std::thread([&] {
    seen = PThread::Current();
    seenAgain = PThread::Current();
  }).join();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen, seenAgain);
  EXPECT_NE(PThread::Current(), nullptr);
}

// --- PTimer --------------------------------------------------------------------------------

TEST(PTimer, OneShotFiresOnceOnTheTimerThread)
{
  PTimer timer;
  std::atomic<int> fired{0};
  std::atomic<bool> onOtherThread{false};
  PSyncPoint done;
  auto testThread = std::this_thread::get_id();
  timer.SetNotifier([&](PTimer &) {
    onOtherThread = std::this_thread::get_id() != testThread;
    ++fired;
    done.Signal();
  });
  auto start = Clock::now();
  timer = PTimeInterval(80);
  EXPECT_TRUE(timer.IsRunning());
  ASSERT_TRUE(done.Wait(kPatience));
  EXPECT_GE(MillisecondsSince(start), 70);
  EXPECT_TRUE(onOtherThread);
  WaitForTimerMarker(200);  // later than a second firing would have been
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.IsRunning());
}

TEST(PTimer, RestartReplacesTheEarlierTime)
{
  PTimer timer;
  PSyncPoint done;
  timer.SetNotifier([&](PTimer &) { done.Signal(); });
  timer = PTimeInterval(60000);
  timer.SetInterval(50);
  EXPECT_TRUE(done.Wait(kPatience));
}

TEST(PTimer, ContinuousFiresUntilStopped)
{
  PTimer timer;
  std::atomic<int> fired{0};
  PSyncPoint fifth;
  timer.SetNotifier([&](PTimer &) {
    if (++fired == 5)
      fifth.Signal();
  });
  auto start = Clock::now();
  timer.RunContinuous(PTimeInterval(20));
  ASSERT_TRUE(fifth.Wait(kPatience));
  EXPECT_GE(MillisecondsSince(start), 90);  // five periods, not a burst
  timer.Stop();
  int atStop = fired;
  WaitForTimerMarker(100);   // later than several more periods
  EXPECT_EQ(fired, atStop);  // nothing after Stop has returned
  EXPECT_FALSE(timer.IsRunning());
}

TEST(PTimer, StopFromInsideTheNotifierDoesNotDeadlock)
{
  PTimer timer;
  std::atomic<int> fired{0};
  PSyncPoint first;
  timer.SetNotifier([&](PTimer &t) {
    ++fired;
    t.Stop();
    first.Signal();
  });
  timer.RunContinuous(PTimeInterval(10));
  ASSERT_TRUE(first.Wait(kPatience));
  WaitForTimerMarker(100);  // later than several more periods
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.IsRunning());
}

TEST(PTimer, NotifierMayDeleteItsTimer)
{
  PSyncPoint deleted;
  PTimer *timer = new PTimer;
  timer->SetNotifier([&](PTimer &t) {
    delete &t;
    deleted.Signal();
  });
  *timer = PTimeInterval(10);
  EXPECT_TRUE(deleted.Wait(kPatience));
}

TEST(PTimer, DestructorWaitsForARunningNotifier)
{
  // The notifier ends only once the destroying thread is seen waiting inside the destructor.
  const pid_t destroyer = CurrentThreadId();
  std::atomic<bool> destroying{false};
  std::atomic<bool> finished{false};
  PSyncPoint entered;
  {
    PTimer timer;
    timer.SetNotifier([&](PTimer &) {
      entered.Signal();
      EXPECT_TRUE(Eventually([&] { return destroying && IsBlockedIn(destroyer, kFutexWait); }));
      finished = true;
    });
    timer = PTimeInterval(1);
    ASSERT_TRUE(entered.Wait(kPatience));
    destroying = true;
  }
  EXPECT_TRUE(finished);
}

TEST(PTimer, TickIsMonotonic)
{
  PTimeInterval first = PTimer::Tick();
  PTimeInterval last = first;
  bool neverBack = true;
  EXPECT_TRUE(Eventually([&] {
    PTimeInterval now = PTimer::Tick();
    neverBack = neverBack && now >= last;
    last = now;
    return (now - first).GetMilliSeconds() >= 20;
  }));
  EXPECT_TRUE(neverBack);
}

}  // namespace
