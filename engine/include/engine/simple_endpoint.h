// SimpleH323EndPoint: the telephone's one H.323 endpoint. Set up from an EndpointParams block
// (aliases, switches, sound devices, capability table, listeners, gatekeeper), it keeps one
// current call and reports every call event to its receiver (PhoneEvents), and tells the two
// video windows' sinks what to show.
//
// Threads:
//   the owner's thread     construction, Initialise, ApplyParams, LoadCapabilities,
//                          MakeCurrentCall, AnswerCall, EndCall, ClearCurrentCall,
//                          EndRegistration and destruction, one at a time: the panel's worker
//                          thread (which carries out the panel's requests in order), or the
//                          headless phone's main thread. Initialise waits for the gatekeeper.
//   the stack's threads    the notifications (listener, signalling, control, cleaner, media and
//                          the gatekeeper client's threads).
//   any thread             the receiver, the video sinks, the video switch, the capture source
//                          and the settings as last applied (GetParams, GetVideoFrameSize).
// What both sides touch is guarded: the current call and the calls' ids by callStateMutex, the
// receiver and sinks by receiversMutex, the settings a call reads when it opens its channels by
// settingsMutex (handed out as values), the capability table by the stack's own lock (a new
// call copies it whole); the switches and auto-answer are atomic. The settings are meant to be
// changed while no call is up: a call made meanwhile gets the old settings or the new ones.
#pragma once

#include <engine/endpoint_params.h>
#include <engine/phone_events.h>
#include <h323/h323ep.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class VideoSink;

class SimpleH323EndPoint : public H323EndPoint {
  PCLASSINFO(SimpleH323EndPoint, H323EndPoint);

 public:
  SimpleH323EndPoint();
  ~SimpleH323EndPoint();

  // --- set-up ---
  // Unregisters (ending any call), applies the block, starts the listeners and registers.
  // TRUE when registered. Reports PHONE_EVENT_REGISTERED, or PHONE_EVENT_REGISTER_FAILED with
  // its cause: a refused sound device or a listener that cannot be started (nothing asked of
  // the gatekeeper then), no answer from the gatekeeper, or its refusal and the reason.
  BOOL Initialise(const EndpointParams &params);
  // The cause a failed registration of the stack reports, for the gatekeeper at `gatekeeper`.
  static RegisterFailure FailureOf(H323Gatekeeper::RegistrationFailReasons reason, const std::string &gatekeeper);
  // Applies aliases, switches, auto-answer, forward party, ring file, sound devices and the
  // capability table; leaves registration, jitter buffer and listeners. FALSE when a sound
  // device is refused. Reports nothing.
  BOOL ApplyParams(const EndpointParams &params);
  // Keeps a copy of the block (GetParams) and puts a capability table built from it in place.
  void LoadCapabilities(const EndpointParams &params);

  // --- where events and pictures go (any thread) ---
  // The receiver of the call events; nothing is delivered while it is null. A receiver set
  // to null may still get an event that was under way.
  void SetEventReceiver(std::shared_ptr<PhoneEvents> receiver);
  std::shared_ptr<PhoneEvents> EventReceiver() const;
  // The local ("本地视频") and remote ("对方视频") video windows; a channel opened later uses
  // them. Null: that window is not shown.
  void SetVideoSinks(std::shared_ptr<VideoSink> local, std::shared_ptr<VideoSink> remote);
  std::shared_ptr<VideoSink> LocalVideoSink() const;
  std::shared_ptr<VideoSink> RemoteVideoSink() const;

  // --- the current call ---
  // Empty when there is none.
  PString GetCurrentCallToken() const;
  // Dials the party; the new call becomes the current one. While it is being dialled, a call
  // that comes in is refused as busy, and the end of the new call is reported even when it
  // comes before MakeCall has returned. FALSE when the call could not even start. `callId`
  // (when given) receives the id the call's events carry (empty when it could not start).
  BOOL MakeCurrentCall(const PString &party, std::string *callId = nullptr);
  // Forwards one dial follows at most (a party forwarding to itself ends there).
  static const unsigned MaxForwardsPerDial = 5;
  // The id of call `token` as its events carry it: the token, but a call made because the far
  // end forwarded ours keeps the id of the call the user made, so that whoever shows that call
  // follows it.
  std::string GetCallId(const PString &token) const;
  // Answers call `callId` when it waits for the user (AnswerCallNow); FALSE when there is no
  // such call.
  BOOL AnswerCall(const std::string &callId);
  // Clears call `callId` as ended by the local user; FALSE when there is no such call.
  BOOL EndCall(const std::string &callId);
  // Clears the current call as ended by the local user; FALSE when there was none.
  BOOL ClearCurrentCall();
  // The party a call that arrives during a call is forwarded to; empty: such calls are refused.
  PString GetBusyForwardParty() const;

  // --- the end ---
  // How long an ending endpoint waits for each answer of the gatekeeper.
  static constexpr std::chrono::milliseconds EndingGatekeeperWait{1000};
  // Ends the calls and unregisters as a closing program does: what the gatekeeper is owed still
  // goes out (each call's disengage, then the unregistration), every request once; only the
  // unregistration is waited for, EndingGatekeeperWait at most (not a disengage or keep-alive
  // under way), so that a gatekeeper that is gone holds the end up no longer than that. TRUE
  // when the unregistration was confirmed or there was no registration; FALSE when the
  // gatekeeper did not confirm it in time. The destructor does the same.
  BOOL EndRegistration();

  // --- notifications replaced ---
  BOOL OnIncomingCall(H323Connection &connection, const H323SignalPDU &setupPDU, H323SignalPDU &alertingPDU) override;
  BOOL OnConnectionForwarded(H323Connection &connection, const PString &forwardParty,
                             const H323SignalPDU &pdu) override;
  void OnConnectionEstablished(H323Connection &connection, const PString &token) override;
  void OnConnectionCleared(H323Connection &connection, const PString &token) override;
  H323Connection *CreateConnection(unsigned callReference) override;
  // A registration lost later (keep-alive refused or unanswered, a URQ from the gatekeeper)
  // is reported as PHONE_EVENT_REGISTER_FAILED; registered again, as PHONE_EVENT_REGISTERED.
  void OnRegistrationReject() override;
  void OnRegistrationConfirm() override;
  BOOL OnStartLogicalChannel(H323Connection &connection, H323Channel &channel) override;
  void OnClosedLogicalChannel(H323Connection &connection, const H323Channel &channel) override;
  BOOL OpenAudioChannel(H323Connection &connection, BOOL isEncoding, unsigned bufferSize,
                        H323AudioCodec &codec) override;
  // Builds the video channel of a logical channel: the camera (or the test picture) and the
  // local window for sending, the remote window for receiving. While videoEnabled is 0 it
  // hides both windows and refuses.
  BOOL OpenVideoChannel(H323Connection &connection, BOOL isEncoding, H323VideoCodec &codec) override;

  // The video switch (videoEnabled): channels opened later follow it.
  void SetVideoEnabled(bool on) { videoEnabled = on ? TRUE : FALSE; }
  // The capture source for sending video: empty takes the first camera listed (the test
  // picture when there is none); a camera name, "y4m:FILE", or the test-picture device's name.
  // Channels opened later use it.
  void SetVideoInputDevice(const PString &name);

  // The option bits a new connection gets from the three switches.
  unsigned GetConnectionOptions() const;
  // Connections of this endpoint not yet deleted: one that ended has had its
  // OnConnectionCleared once it is no longer counted.
  unsigned GetLiveConnections() const;

  // --- settings as last applied (any thread) ---
  // The block LoadCapabilities applied last.
  EndpointParams GetParams() const;
  // The capture size, set with the H.261 entries (352 x 288 at first).
  struct FrameSize {
    int width;
    int height;
    bool operator==(const FrameSize &) const = default;
  };
  FrameSize GetVideoFrameSize() const;
  std::atomic<BOOL> autoAnswer{FALSE};
  std::atomic<BOOL> videoEnabled{TRUE};  // the panel's video switch
  std::atomic<BOOL> switchDisableFastStart{FALSE};
  std::atomic<BOOL> switchDisableH245Tunneling{FALSE};
  std::atomic<BOOL> switchDisableH245inSetup{FALSE};

 protected:
  friend class SimpleH323Connection;

  // Aliases, switches, auto-answer, forward party, ring file and the two sound devices.
  BOOL ApplySettings(const EndpointParams &params);
  void SetAliases(const EndpointParams &params);

  void SetCurrentCallToken(const PString &token);
  // MakeCurrentCall without counting a new dial (the forwards of one dial share a count),
  // the party already in the stack's form (UTF-8). `callId`: the id the new call's events
  // carry, empty for its own token; `token` receives the new call's token.
  BOOL DialCurrentCall(const PString &party, const std::string &callId, PString &token);
  // Kept by every SimpleH323Connection from construction to destruction.
  void ConnectionMade();
  void ConnectionGone();

  // Hands the event to the receiver; FALSE without one.
  BOOL SendEvent(PhoneEventCode code, const PString &text = PString()) const;
  // Hands a call's event to the receiver with the party of call `token` as the stack names it
  // (`stackName`, UTF-8) and the call's id; FALSE without a receiver. An event of a call that
  // is being dialled waits until the dial has returned, so that its id is known.
  BOOL SendPartyEvent(PhoneEventCode code, const PString &token, const PString &stackName = PString()) const;
  void SendRegisterFailed(const RegisterFailure &failure) const;
  // Tells the receiver to close an open preview.
  void SendClosePreview() const;

 private:
  mutable std::recursive_mutex callStateMutex;  // the six below
  PString currentCallToken;
  // An incoming call that took the line in OnIncomingCall: until it ends, a second caller
  // finds the line busy, even before this one is answered and becomes the current call.
  PString claimedCallToken;
  PString busyForwardParty;
  unsigned dialsInProgress = 0;  // MakeCurrentCall calls under way
  unsigned forwardsInDial = 0;   // forwards followed since the user dialled
  // Calls made for a forward, by token: the id of the call the user made.
  std::map<PString, std::string> forwardedCallIds;
  mutable std::condition_variable_any dialFinished;

  mutable std::mutex settingsMutex;  // the four below
  EndpointParams params{};
  int videoFrameWidth = 352;
  int videoFrameHeight = 288;
  PString videoInputDevice;

  mutable std::mutex receiversMutex;  // the three below
  std::shared_ptr<PhoneEvents> eventReceiver;
  std::shared_ptr<VideoSink> localVideoSink;
  std::shared_ptr<VideoSink> remoteVideoSink;

  // Connections that still exist: the stack's cleaner may still be in a notification of this
  // class for one of them, so the endpoint waits for them before its members go.
  mutable std::mutex connectionCountMutex;
  std::condition_variable connectionsGone;
  unsigned liveConnections = 0;
};
