// Answering a ringing call away from the user-interface thread: the answer waits for the
// connection's lock, which the stack's threads may hold for a while. The thread touches no
// window; it reports the answered call through a callback its starter gives (the panel's hands
// the new state to its own thread with a queued call).
//
//   AnswerCurrentCall   the routine: answers the endpoint's current call, then calls back
//   AnswerThread        runs the routine on its own thread; joined before the next one starts,
//                       by Join and by its destruction (so before the endpoint goes)
#pragma once

#include <functional>
#include <thread>

class SimpleH323EndPoint;

namespace answer {

// Answers the current call of `endpoint` (AnswerCallNow) and then calls `answered` (on the
// calling thread). False, with nothing answered or called, when there is no connection for the
// current call.
bool AnswerCurrentCall(SimpleH323EndPoint &endpoint, const std::function<void()> &answered);

class AnswerThread {
 public:
  AnswerThread() = default;
  // Waits for a running answer.
  ~AnswerThread();
  AnswerThread(const AnswerThread &) = delete;
  AnswerThread &operator=(const AnswerThread &) = delete;

  // Waits for the previous answer, then starts AnswerCurrentCall on a new thread. The endpoint
  // and whatever `answered` uses must outlive the thread: their owner calls Join first.
  void Start(SimpleH323EndPoint &endpoint, std::function<void()> answered);
  // The same for an answering routine of the caller's (the call controller's, which answers
  // through its endpoint interface).
  void Start(std::function<void()> routine);
  // Waits until the answering thread has ended; nothing when none runs.
  void Join();

 private:
  std::thread thread_;
};

}  // namespace answer
