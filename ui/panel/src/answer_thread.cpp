#include "panel/answer_thread.h"

#include <engine/simple_endpoint.h>

namespace answer {

bool AnswerCurrentCall(SimpleH323EndPoint& endpoint, HWND panel, LPARAM answeredState)
{
  H323Connection* connection = endpoint.FindConnectionWithLock(endpoint.GetCurrentCallToken());
  if (connection == nullptr)
    return false;
  connection->AnsweringCall(H323Connection::AnswerCallNow);
  connection->Unlock();
  PostMessage(panel, WM_PHONE_EVENT, PHONE_EVENT_SET_STATE, answeredState);
  return true;
}

AnswerThread::~AnswerThread()
{
  Join();
}

void AnswerThread::Start(SimpleH323EndPoint& endpoint, HWND panel, LPARAM answeredState)
{
  Join();
  thread_ = std::thread([&endpoint, panel, answeredState] { AnswerCurrentCall(endpoint, panel, answeredState); });
}

void AnswerThread::Join()
{
  if (thread_.joinable())
    thread_.join();
}

}  // namespace answer
