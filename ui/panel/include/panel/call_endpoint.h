// What the call controller asks of the H.323 endpoint: requests that return at once, whose
// results come back only as the engine's events (PhoneEvents, through the panel's bridge), so
// that the user-interface thread never waits for the network or an engine lock. Its tests put a
// fake in its place.
//
//   CallEndpoint          the interface
//   MakeSimpleEndpoint    the real one: a SimpleH323EndPoint run by a worker thread of its own,
//                         which carries out the requests one after another, in order
#pragma once

#include <chrono>
#include <memory>
#include <string>

class PhoneEvents;
class SimpleH323EndPoint;
class VideoSink;
struct EndpointParams;

namespace panel {

// The longest the closing panel waits for the endpoint's calls to clear.
inline constexpr std::chrono::seconds kCloseWait{5};

class CallEndpoint {
 public:
  virtual ~CallEndpoint() = default;

  // Where the events and the two video windows' pictures go (null: nowhere).
  virtual void Attach(std::shared_ptr<PhoneEvents> events, std::shared_ptr<VideoSink> local,
                      std::shared_ptr<VideoSink> remote) = 0;
  // Full set-up and registration with the gatekeeper: OnRegistered, or OnRegisterFailed with
  // its cause.
  virtual void Register(const EndpointParams& params) = 0;
  // The same set-up without a registration: OnSettingsApplied (false: a sound device refused).
  virtual void ApplySettings(const EndpointParams& params) = 0;
  // Starts a call to `party` (GBK), the current call from then on: OnCallPlaced with the id its
  // events carry, empty when it could not even start. The results come in the order of the
  // requests.
  virtual void MakeCall(const std::string& party) = 0;
  // Answers call `callId` while it waits for the user: OnAnswered; nothing when there is no such
  // call.
  virtual void Answer(const std::string& callId) = 0;
  // Clears call `callId` as ended by the local user; empty: the current call (a dial whose id
  // has not come back yet).
  virtual void HangUp(const std::string& callId) = 0;
  // Sends typed text (GBK) as user input over the current call; dropped without one.
  virtual void SendUserInput(const std::string& text) = 0;
  // Whether video channels opened later open (the video switch).
  virtual void SetVideoEnabled(bool on) = 0;
  // Clears every call, waiting at most `wait` for the requests before and the calls to end;
  // no event is delivered afterwards. The last request.
  virtual void Close(std::chrono::milliseconds wait) = 0;
};

// `endpoint` behind the interface, with its worker; null when it is null.
std::unique_ptr<CallEndpoint> MakeSimpleEndpoint(std::unique_ptr<SimpleH323EndPoint> endpoint);

}  // namespace panel
