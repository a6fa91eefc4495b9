// Answering a ringing call away from the user-interface thread: the answer waits for the
// connection's lock, which the stack's threads may hold for a while. The thread touches no
// window; it reports the answered call by posting PHONE_EVENT_SET_STATE to the panel.
//
//   AnswerCurrentCall   the routine: answers the endpoint's current call, then posts the state
//   AnswerThread        runs the routine on its own thread; joined before the next one starts,
//                       by Join and by its destruction (so before the endpoint goes)
#pragma once

#include <engine/phone_events.h>

#include <thread>

class SimpleH323EndPoint;

namespace answer {

// Answers the current call of `endpoint` (AnswerCallNow) and then posts WM_PHONE_EVENT with
// PHONE_EVENT_SET_STATE and `answeredState` to `panel`. False, with nothing answered or posted,
// when there is no connection for the current call.
bool AnswerCurrentCall(SimpleH323EndPoint &endpoint, HWND panel, LPARAM answeredState);

class AnswerThread {
 public:
  AnswerThread() = default;
  // Waits for a running answer.
  ~AnswerThread();
  AnswerThread(const AnswerThread &) = delete;
  AnswerThread &operator=(const AnswerThread &) = delete;

  // Waits for the previous answer, then starts AnswerCurrentCall on a new thread. The endpoint
  // must outlive the thread: its owner calls Join before deleting it.
  void Start(SimpleH323EndPoint &endpoint, HWND panel, LPARAM answeredState);
  // Waits until the answering thread has ended; nothing when none runs.
  void Join();

 private:
  std::thread thread_;
};

}  // namespace answer
