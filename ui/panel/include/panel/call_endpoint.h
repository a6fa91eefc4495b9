// What the call controller asks of the H.323 endpoint, narrowed to the calls it makes, so that
// its tests put a small fake in the endpoint's place.
//
//   CallEndpoint          the interface: registration, one current call, typed digits, video
//   MakeSimpleEndpoint    the real one: a SimpleH323EndPoint behind the interface
#pragma once

#include <memory>
#include <string>

class SimpleH323EndPoint;
struct EndpointParams;

namespace panel {

class CallEndpoint {
 public:
  virtual ~CallEndpoint() = default;

  // Full set-up and registration with the gatekeeper; blocks for the whole exchange. True when
  // registered.
  virtual bool Initialise(const EndpointParams& params) = 0;
  // The same set-up without a registration; true when the sound devices were accepted.
  virtual bool ApplyParams(const EndpointParams& params) = 0;
  // The call-signalling port the last Initialise could not listen on, -1 when none.
  virtual int UnopenedListenerPort() const = 0;

  // Starts the current call to `party`; false when not even the call could be started.
  virtual bool MakeCall(const std::string& party) = 0;
  // Answers the current (ringing) call; blocks for the connection's lock, so it runs apart
  // from the user-interface thread. False when there is no connection for the current call.
  virtual bool AnswerCurrentCall() = 0;
  // Clears the current call (ended by the local user).
  virtual void ClearCurrentCall() = 0;
  // Sends typed text as user input over the current call; false when there is none.
  virtual bool SendUserInput(const std::string& text) = 0;
  // Whether the next video channel opens (the video switch).
  virtual void SetVideoEnabled(bool on) = 0;
  // Clears every call and waits until they have ended.
  virtual void ClearAllCalls() = 0;

  // The real endpoint behind the interface; null for any other.
  virtual SimpleH323EndPoint* Simple() { return nullptr; }
};

// `endpoint` behind the interface; null when it is null.
std::unique_ptr<CallEndpoint> MakeSimpleEndpoint(std::unique_ptr<SimpleH323EndPoint> endpoint);

}  // namespace panel
