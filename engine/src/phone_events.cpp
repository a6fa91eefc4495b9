// Posting call events to the panel, each with its own copy of its text.
#include <engine/phone_events.h>

#include <platform/gbk_text.h>

#include <memory>

const char* PhoneEventName(WPARAM code)
{
  switch (code) {
    case PHONE_EVENT_INCOMING:
      return "PHONE_EVENT_INCOMING";
    case PHONE_EVENT_CONNECTED:
      return "PHONE_EVENT_CONNECTED";
    case PHONE_EVENT_CLEARED:
      return "PHONE_EVENT_CLEARED";
    case PHONE_EVENT_REGISTERED:
      return "PHONE_EVENT_REGISTERED";
    case PHONE_EVENT_REGISTER_FAILED:
      return "PHONE_EVENT_REGISTER_FAILED";
    case PHONE_EVENT_CHAT_TEXT:
      return "PHONE_EVENT_CHAT_TEXT";
    case PHONE_EVENT_STATUS_TEXT:
      return "PHONE_EVENT_STATUS_TEXT";
    case PHONE_EVENT_REMOTE_RINGING:
      return "PHONE_EVENT_REMOTE_RINGING";
    case PHONE_EVENT_SET_STATE:
      return "PHONE_EVENT_SET_STATE";
  }
  return nullptr;
}

BOOL PostPhoneEvent(const PhoneWindow* window, PhoneEventCode code)
{
  if (window == nullptr)
    return FALSE;
  return PostMessage(window->GetPhoneEventWindow(), WM_PHONE_EVENT, code, LPARAM(0));
}

BOOL PostPhoneEvent(const PhoneWindow* window, PhoneEventCode code, std::string_view gbkText)
{
  if (window == nullptr)
    return FALSE;
  return PostMessage(window->GetPhoneEventWindow(), WM_PHONE_EVENT, code,
                     std::make_unique<TextPayload>(GbkTruncate(gbkText, PHONE_EVENT_TEXT_MAX)));
}
