// Call events from the engine to whoever shows the call: PhoneEvents, the receiver the engine
// calls (one typed method per event), the event codes that name them in logs and tests, and
// DeliverPhoneEvent, which hands an event with its data to a receiver.
//
// The events of a call carry its party as data (CallParty, UTF-8); whoever shows it words it.
// Every other text (chat, end-of-call) is GBK, the receiver's own copy, cut to at most 255 bytes
// without splitting a GBK character.
#pragma once

#include <engine/call_party.h>
#include <ptlib/object.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

enum PhoneEventCode : unsigned {
  PHONE_EVENT_INCOMING = 1,         // party: the caller
  PHONE_EVENT_CONNECTED = 2,        // party: the remote party
  PHONE_EVENT_CLEARED = 3,          // the call's id
  PHONE_EVENT_REGISTERED = 4,       // no text
  PHONE_EVENT_REGISTER_FAILED = 5,  // no text; its cause as a RegisterFailure
  PHONE_EVENT_CHAT_TEXT = 6,        // text: what the far end typed
  PHONE_EVENT_STATUS_TEXT = 10,     // text: the end-of-call text
  PHONE_EVENT_REMOTE_RINGING = 11,  // party: the called party
  PHONE_EVENT_SET_STATE = 12,       // a panel state (set by the panel itself, not the engine)
};

// The longest chat or status text an event carries, in bytes.
inline constexpr std::size_t PHONE_EVENT_TEXT_MAX = 255;

// Why a registration failed, as data (whoever shows it words it).
struct RegisterFailure {
  enum Cause {
    NoAnswer,         // the gatekeeper did not answer (or could not be asked)
    SecurityDenied,   // refused for security: a wrong number or password
    Rejected,         // refused for another reason: rejectReason
    PortUnavailable,  // the call-signalling port could not be listened on: port
    SetupRefused,     // a sound device was refused; nothing was asked of the gatekeeper
  };
  Cause cause = Rejected;
  std::string gatekeeper;     // the address asked, as the parameters gave it (empty: discovery)
  unsigned rejectReason = 6;  // Rejected: the RRJ reason's CHOICE index (6: undefinedReason)
  int port = -1;              // PortUnavailable: the port

  bool operator==(const RegisterFailure&) const = default;
};

// "PHONE_EVENT_INCOMING" ... for a known code, else null.
const char* PhoneEventName(unsigned code);

// What receives the engine's events: the main panel's bridge, or a stand-in of it. The engine
// calls these from the stack's threads; an implementation hands them on and returns soon.
class PhoneEvents {
 public:
  virtual ~PhoneEvents() = default;
  virtual void OnIncoming(CallParty caller) = 0;
  virtual void OnConnected(CallParty party) = 0;
  // The call `callId` ended.
  virtual void OnCleared(std::string callId) = 0;
  virtual void OnRegistered() = 0;
  virtual void OnRegisterFailed(RegisterFailure failure) = 0;
  virtual void OnChatText(std::string gbkText) = 0;
  virtual void OnStatusText(std::string gbkText) = 0;
  virtual void OnRemoteRinging(CallParty party) = 0;
  // An automatically answered call is about to use the camera: an open preview gives it up.
  virtual void OnClosePreview() = 0;
  // Results of requests made through an asynchronous front of the endpoint (the panel's): the
  // settings applied without a registration (false: a sound device was refused), a call dialled
  // (the id its events carry; empty: it could not even start) and call `callId` answered.
  // Receivers of the endpoint alone never get them.
  virtual void OnSettingsApplied(bool) {}
  virtual void OnCallPlaced(std::string /*callId*/) {}
  virtual void OnAnswered(std::string /*callId*/) {}
};

// Hands an event to the receiver's method for the code: a call's events get `party` (CLEARED its
// callId), the others the text cut as above (events without text ignore it). FALSE, nothing
// done, without a receiver or for a code the engine does not send (PHONE_EVENT_SET_STATE,
// unknown codes).
BOOL DeliverPhoneEvent(PhoneEvents* receiver, PhoneEventCode code, std::string_view gbkText = {},
                       const CallParty& party = {});
