// Timers whose notifiers run on the library's timer thread.
//
// A timer starts when it is given an interval (constructor with a non-zero time, operator=,
// SetInterval: once; RunContinuous: again every interval, without drift) and calls its notifier
// on the timer thread when the time has passed. One thread serves all timers, so a notifier
// should be short. A zero or negative interval stops the timer.
//
// Stop and the destructor wait for a notifier that is running at that moment, so that after
// them no notifier of the timer runs any more - except when called from the timer thread
// itself (from inside a notifier, the timer's own included), which never waits. Stop(FALSE)
// does not wait: use it where the caller holds a lock that the notifier may take.
// A subclass that overrides OnTimeout must Stop() in its own destructor.
#pragma once

#include <ptlib/ptime.h>

#include <functional>
#include <memory>

class PTimer : public PObject {
  PCLASSINFO(PTimer, PObject);

 public:
  typedef std::function<void(PTimer &)> Notifier;

  // A stopped timer; a non-zero time starts it at once as a one-shot timer.
  explicit PTimer(PInt64 milliseconds = 0, long seconds = 0, long minutes = 0, long hours = 0, int days = 0);
  ~PTimer() override;
  PTimer(const PTimer &) = delete;
  PTimer &operator=(const PTimer &) = delete;

  // Starts the timer once with this interval (restarting it when it runs).
  PTimer &operator=(const PTimeInterval &interval);
  void SetInterval(PInt64 milliseconds = 0, long seconds = 0, long minutes = 0, long hours = 0, int days = 0);
  // Starts the timer to fire every interval until stopped.
  void RunContinuous(const PTimeInterval &interval);
  // Stops the timer; with wait, also waits for a notifier running on another thread's behalf.
  void Stop(BOOL wait = TRUE);
  // Starts the timer again with its last interval and mode.
  void Reset();
  BOOL IsRunning() const;
  // The interval last set.
  PTimeInterval GetResetTime() const;
  // The time left until the timer fires; 0 when stopped.
  PTimeInterval GetRemaining() const;

  void SetNotifier(const Notifier &notifier);
  Notifier GetNotifier() const;

  // Monotonic milliseconds since an arbitrary start.
  static PTimeInterval Tick();

  struct State;  // shared with the timer thread

 protected:
  // Called on the timer thread when the time has passed; calls the notifier.
  virtual void OnTimeout();

 private:
  void Start(PInt64 milliseconds, bool continuous);
  std::shared_ptr<State> state_;
  friend class PTimerService;
};
