// The headless telephone's event handling.
#include "phone_console.h"

#include <platform/gbk_text.h>

#include <algorithm>
#include <cmath>

PhoneConsole::PhoneConsole(const PhoneOptions &options, std::ostream &out) : options_(options), out_(out) {}

PhoneConsole::~PhoneConsole()
{
  StopDelivery();
}

bool PhoneConsole::Drain(std::chrono::milliseconds timeout)
{
  std::unique_lock<std::mutex> lock(drainMutex_);
  const unsigned long ticket = ++drainsPosted_;
  lock.unlock();
  if (!PostMessage(GetSafeHwnd(), WM_DRAIN, ticket, LPARAM(0)))
    return false;
  lock.lock();
  return drained_.wait_for(lock, timeout, [&] { return drainsHandled_ >= ticket; });
}

std::string PhoneConsole::EventLine(WPARAM code, const char *gbkText)
{
  const char *name = PhoneEventName(code);
  std::string line = std::to_string(code) + " " + (name != nullptr ? name : "UNKNOWN");
  if (gbkText != nullptr)
    line += " " + GbkToUtf8(gbkText);
  return line;
}

LRESULT PhoneConsole::WindowProc(UINT message, WPARAM wParam, LPARAM)
{
  switch (message) {
    case WM_PHONE_EVENT: {
      const auto *text = dynamic_cast<const TextPayload *>(CurrentPayload());
      OnPhoneEvent(wParam, text != nullptr ? text->Text().c_str() : nullptr);
      break;
    }
    case WM_TIMER:
      if (wParam == TIMER_HANGUP) {
        KillTimer(TIMER_HANGUP);
        HangUp();
      }
      break;
    case WM_DRAIN: {
      std::lock_guard<std::mutex> lock(drainMutex_);
      drainsHandled_ = std::max<unsigned long>(drainsHandled_, wParam);
      drained_.notify_all();
      break;
    }
    default:
      break;
  }
  return 0;
}

void PhoneConsole::OnPhoneEvent(WPARAM code, const char *gbkText)
{
  out_ << EventLine(code, gbkText) << std::endl;

  switch (code) {
    case PHONE_EVENT_INCOMING:
      if (options_.answer)
        AnswerCurrentCall();
      break;
    case PHONE_EVENT_CONNECTED:
      OnConnected();
      break;
    case PHONE_EVENT_CLEARED:
      connectedEvents_ = 0;
      KillTimer(TIMER_HANGUP);
      break;
    default:
      break;
  }
}

void PhoneConsole::OnConnected()
{
  SimpleH323EndPoint *endpoint = endpoint_;
  if (endpoint == nullptr)
    return;

  // With auto-answer the first CONNECTED of a call comes from the answer, before the call is
  // established; the chat text waits for the second.
  ++connectedEvents_;
  const unsigned establishedEvent = options_.autoAnswer ? 2 : 1;

  if (connectedEvents_ == 1 && options_.hangupAfter) {
    const double ms = std::max(10.0, std::round(*options_.hangupAfter * 1000));
    SetTimer(TIMER_HANGUP, static_cast<UINT>(std::min(ms, 4e9)));
  }

  if (connectedEvents_ == establishedEvent && !options_.say.empty()) {
    if (H323Connection *connection = endpoint->FindConnectionWithLock(endpoint->GetCurrentCallToken())) {
      connection->SendUserInput(PString(Utf8ToGbk(options_.say)));
      connection->Unlock();
    }
  }
}

void PhoneConsole::AnswerCurrentCall()
{
  SimpleH323EndPoint *endpoint = endpoint_;
  if (endpoint == nullptr)
    return;
  if (H323Connection *connection = endpoint->FindConnectionWithLock(endpoint->GetCurrentCallToken())) {
    connection->AnsweringCall(H323Connection::AnswerCallNow);
    connection->Unlock();
  }
}

void PhoneConsole::HangUp()
{
  if (SimpleH323EndPoint *endpoint = endpoint_)
    endpoint->ClearCurrentCall();
}
