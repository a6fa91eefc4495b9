// The headless telephone's event handling.
#include "phone_console.h"

#include <platform/gbk_text.h>

#include <algorithm>
#include <cmath>

PhoneConsole::PhoneConsole(const PhoneOptions &options, std::ostream &out) : options_(options), out_(out) {}

void PhoneConsole::Report(PhoneEventCode code, std::optional<std::string> utf8Text)
{
  // The text moves into the task, so handling runs later on the task thread, in posting order, and
  // no longer depends on the caller's string.
  tasks_.Post([this, code, text = std::move(utf8Text)] { OnPhoneEvent(code, text ? text->c_str() : nullptr); });
}

std::string PhoneConsole::EventLine(unsigned code, const char *utf8Text)
{
  const char *name = PhoneEventName(code);
  // A code that PhoneEventName has no name for still prints, as "<code> UNKNOWN".
  std::string line = std::to_string(code) + " " + (name != nullptr ? name : "UNKNOWN");
  if (utf8Text != nullptr)
    line += std::string(" ") + utf8Text;
  return line;
}

void PhoneConsole::OnPhoneEvent(PhoneEventCode code, const char *utf8Text)
{
  out_ << EventLine(code, utf8Text) << std::endl;

  switch (code) {
    case PHONE_EVENT_INCOMING:
      if (options_.answer)
        AnswerCurrentCall();
      break;
    case PHONE_EVENT_CONNECTED:
      OnConnected();
      break;
    case PHONE_EVENT_CLEARED:
      // Resetting the count makes the next call's first CONNECTED count as 1 again; cancelling the
      // pending hang-up keeps it from ending a later call.
      connectedEvents_ = 0;
      if (hangupTask_)
        tasks_.Cancel(*hangupTask_);
      hangupTask_.reset();
      break;
    default:
      break;
  }
}

void PhoneConsole::OnConnected()
{
  // The atomic is read once into a local, so a concurrent SetEndpoint(nullptr) cannot change it
  // between the check and the use.
  SimpleH323EndPoint *endpoint = endpoint_;
  if (endpoint == nullptr)
    return;

  // With auto-answer the first CONNECTED of a call comes from the answer, before the call is
  // established; the chat text waits for the second.
  ++connectedEvents_;
  const unsigned establishedEvent = options_.autoAnswer ? 2 : 1;

  if (connectedEvents_ == 1 && options_.hangupAfter) {
    // The delay is at least 10 ms and capped at 4e9 ms: --hangup-after 0.004 rounds to 4 ms and
    // becomes 10.
    const double ms = std::max(10.0, std::round(*options_.hangupAfter * 1000));
    // The task clears its own id before hanging up, so the CLEARED that follows finds nothing to
    // cancel.
    hangupTask_ = tasks_.PostAfter(std::chrono::milliseconds(static_cast<long long>(std::min(ms, 4e9))), [this] {
      hangupTask_.reset();
      HangUp();
    });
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
