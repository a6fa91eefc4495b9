// Answering a ringing call away from the user-interface thread.
#include "panel/answer_thread.h"

#include <engine/simple_endpoint.h>

namespace answer {

bool AnswerCurrentCall(SimpleH323EndPoint& endpoint, const std::function<void()>& answered)
{
  // The connection comes back locked, so it is unlocked once answered; with no current call the
  // result is false and `answered` is not called.
  H323Connection* connection = endpoint.FindConnectionWithLock(endpoint.GetCurrentCallToken());
  if (connection == nullptr)
    return false;
  connection->AnsweringCall(H323Connection::AnswerCallNow);
  connection->Unlock();
  if (answered)
    answered();
  return true;
}

AnswerThread::~AnswerThread()
{
  Join();
}

void AnswerThread::Start(SimpleH323EndPoint& endpoint, std::function<void()> answered)
{
  // The endpoint is captured by reference and must outlive the thread.
  Start([&endpoint, answered = std::move(answered)] { AnswerCurrentCall(endpoint, answered); });
}

void AnswerThread::Start(std::function<void()> routine)
{
  // Waits for an earlier answer first, because assigning to a still-joinable std::thread calls
  // std::terminate.
  Join();
  thread_ = std::thread(std::move(routine));
}

void AnswerThread::Join()
{
  if (thread_.joinable())
    thread_.join();
}

}  // namespace answer
