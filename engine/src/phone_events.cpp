// Call events: their names, and handing one to its receiver with its own copy of its data.
#include <engine/phone_events.h>

#include <platform/gbk_text.h>

// Each known code maps to its constant's own spelling. Any other code gives nullptr, which a
// caller must check before printing.
const char* PhoneEventName(unsigned code)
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

BOOL DeliverPhoneEvent(PhoneEvents* receiver, PhoneEventCode code, std::string_view gbkText, const CallParty& party)
{
  // Only a call that reached a handler returns TRUE. A null receiver, PHONE_EVENT_SET_STATE and
  // unknown codes give FALSE.
  if (receiver == nullptr)
    return FALSE;
  // The text is truncated by GbkTruncate only for the two text events, and each call of text()
  // makes a new string.
  auto text = [gbkText] { return GbkTruncate(gbkText, PHONE_EVENT_TEXT_MAX); };
  switch (code) {
    case PHONE_EVENT_INCOMING:
      receiver->OnIncoming(party);
      return TRUE;
    case PHONE_EVENT_CONNECTED:
      receiver->OnConnected(party);
      return TRUE;
    case PHONE_EVENT_CLEARED:
      // Only the call id is passed on; the rest of the party is not.
      receiver->OnCleared(party.callId);
      return TRUE;
    case PHONE_EVENT_REGISTERED:
      receiver->OnRegistered();
      return TRUE;
    case PHONE_EVENT_REGISTER_FAILED:
      // The failure is passed on as a default RegisterFailure, carrying nothing from the caller.
      receiver->OnRegisterFailed(RegisterFailure{});
      return TRUE;
    case PHONE_EVENT_CHAT_TEXT:
      receiver->OnChatText(text());
      return TRUE;
    case PHONE_EVENT_STATUS_TEXT:
      receiver->OnStatusText(text());
      return TRUE;
    case PHONE_EVENT_REMOTE_RINGING:
      receiver->OnRemoteRinging(party);
      return TRUE;
    case PHONE_EVENT_SET_STATE:
      break;
  }
  return FALSE;
}
