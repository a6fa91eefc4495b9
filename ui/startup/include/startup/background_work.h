// Work that must not block the user-interface thread (a configuration-server query, the network
// test, the agent's start), run on a thread of its own, with its result handed back to the
// receiver's thread by a queued call.
//
//   BackgroundWork(receiver)   results go to `receiver`'s thread while this object lives
//   Run(work, done)            runs `work` on a new thread, then `done(result)` queued
//   Running                    threads of the whole program whose work has not returned yet
//
// A result that comes after the BackgroundWork object is destroyed (or after its receiver is)
// is dropped. The threads are not waited for: a blocking library call left running goes on alone
// and ends by itself; the program asks Running() before it exits.
#pragma once

#include <functional>
#include <memory>
#include <utility>

class QObject;

namespace startup {

class BackgroundWork {
 public:
  // `receiver` lives on the thread the results are for and outlives this object.
  explicit BackgroundWork(QObject* receiver);
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  template <typename Result>
  void Run(std::function<Result()> work, std::function<void(Result)> done)
  {
    Start([mailbox = mailbox_, work = std::move(work), done = std::move(done)] {
      Result result = work();
      Deliver(*mailbox, [done, result] { done(result); });
    });
  }

  static int Running();

 private:
  struct Mailbox;

  void Start(std::function<void()> body);
  // Queues `call` to the receiver, unless the mailbox was closed (any thread).
  static void Deliver(Mailbox& mailbox, std::function<void()> call);

  std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace startup
