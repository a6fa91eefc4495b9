// Call events from the engine to the main panel: the window message WM_PHONE_EVENT, its codes,
// the window the engine posts to (PhoneWindow), and the posting helpers.
//
// Every event with a text carries its own copy (a TextPayload: lParam is the address of the
// NUL-terminated GBK text, valid while the handler runs and freed by the platform afterwards),
// cut to at most 255 bytes without splitting a GBK character.
#pragma once

#include <platform/window_messages.h>

#include <cstddef>
#include <string_view>

constexpr UINT WM_PHONE_EVENT = WM_USER + 100;

enum PhoneEventCode : WPARAM {
  PHONE_EVENT_INCOMING = 1,         // text: the caller
  PHONE_EVENT_CONNECTED = 2,        // text: the remote party
  PHONE_EVENT_CLEARED = 3,          // no text
  PHONE_EVENT_REGISTERED = 4,       // no text
  PHONE_EVENT_REGISTER_FAILED = 5,  // no text
  PHONE_EVENT_CHAT_TEXT = 6,        // text: what the far end typed
  PHONE_EVENT_STATUS_TEXT = 10,     // text: the end-of-call text
  PHONE_EVENT_REMOTE_RINGING = 11,  // text: the called party
  PHONE_EVENT_SET_STATE = 12,       // lParam: a panel state (posted by the panel, not the engine)
};

// The longest text an event carries, in bytes.
inline constexpr std::size_t PHONE_EVENT_TEXT_MAX = 255;

// "PHONE_EVENT_INCOMING" ... for a known code, else null.
const char* PhoneEventName(WPARAM code);

// The window that receives the engine's events: the main panel, or a stand-in of it. The engine
// calls these from the stack's threads, so an implementation must be safe to call from any
// thread while the endpoint exists.
class PhoneWindow {
 public:
  virtual ~PhoneWindow() = default;
  // The handle WM_PHONE_EVENT is posted to.
  virtual HWND GetPhoneEventWindow() const = 0;
  // The handle of the open preview window, or null; an automatically answered call closes it
  // (WM_CLOSE) so that the camera is free for the call.
  virtual HWND GetPreviewWindow() const = 0;
};

// Posts an event without text (lParam 0). FALSE when there is no window or the post failed.
BOOL PostPhoneEvent(const PhoneWindow* window, PhoneEventCode code);
// Posts an event with its own copy of the text, cut as above.
BOOL PostPhoneEvent(const PhoneWindow* window, PhoneEventCode code, std::string_view gbkText);
