// One call: Q.931/H.225.0 call signalling, the H.245 control procedures (capability exchange,
// master/slave determination, logical channels, round trip delay, user input, end session),
// fast start and H.245 tunnelling, admission through the gatekeeper, and the end reason.
// The endpoint owns connections; the stack deletes them after OnConnectionCleared.
#pragma once

#include <h323/h323caps.h>
#include <h323/channels.h>
#include <h323/transports.h>
#include <ptlib/ptimer.h>
#include <ptlib/pthread.h>
#include <atomic>
#include <memory>

class H323EndPoint;
class H323SignalPDU;
class H245_MultimediaSystemControlMessage;
class H245_UserInputIndication;
class H245_TerminalCapabilitySet;
class H225_Setup_UUIE;
class H225_H323_UU_PDU;
class H245NegMasterSlaveDetermination;
class H245NegTerminalCapabilitySet;
class H245NegLogicalChannels;
class H245NegRoundTripDelay;
class H323FastStart;

class H323Connection : public PObject {
  PCLASSINFO(H323Connection, PObject);

 public:
  // Option bits of the constructor.
  enum Options {
    FastStartOptionDisable = 0x0001,
    FastStartOptionEnable = 0x0002,
    H245TunnelingOptionDisable = 0x0004,
    H245TunnelingOptionEnable = 0x0008,
    H245inSetupOptionDisable = 0x0010,
    H245inSetupOptionEnable = 0x0020,
  };

  // Why a call ended. The table mapping ARJ/RRJ reasons, Q.931 causes, release-complete
  // reasons and transport failures to these values is in h323con.cpp.
  enum CallEndReason {
    EndedByLocalUser,           // 0  local endpoint application cleared the call
    EndedByNoAccept,            // 1  local endpoint did not accept the call (OnIncomingCall FALSE)
    EndedByAnswerDenied,        // 2  local endpoint declined to answer
    EndedByRemoteUser,          // 3  remote endpoint application cleared the call
    EndedByRefusal,             // 4  remote endpoint refused the call
    EndedByNoAnswer,            // 5  remote endpoint did not answer in time
    EndedByCallerAbort,         // 6  remote endpoint stopped calling
    EndedByTransportFail,       // 7  transport error cleared the call
    EndedByConnectFail,         // 8  transport connection failed to establish the call
    EndedByGatekeeper,          // 9  gatekeeper cleared the call
    EndedByNoUser,              // 10 call failed: the party was not found by the gatekeeper
    EndedByNoBandwidth,         // 11 call failed: not enough bandwidth
    EndedByCapabilityExchange,  // 12 no common capabilities
    EndedByCallForwarded,       // 13 call was forwarded (Facility)
    EndedBySecurityDenial,      // 14 security check failed
    EndedByLocalBusy,           // 15 local endpoint busy
    EndedByLocalCongestion,     // 16 local endpoint congested
    EndedByRemoteBusy,          // 17 remote endpoint busy
    EndedByRemoteCongestion,    // 18 remote endpoint congested
    EndedByUnreachable,         // 19 no route to the remote party
    EndedByNoEndPoint,          // 20 no endpoint at the remote address
    EndedByHostOffline,         // 21 remote host offline
    EndedByTemporaryFailure,    // 22 remote failed temporarily
    EndedByQ931Cause,           // 23 unmapped Q.931 cause code (GetQ931Cause)
    EndedByDurationLimit,       // 24 call ended for exceeding its duration limit
    NumCallEndReasons
  };

  enum AnswerCallResponse {
    AnswerCallNow,                // answer at once (CONNECT)
    AnswerCallDenied,             // refuse (release complete)
    AnswerCallPending,            // send ALERTING and wait for AnsweringCall
    AnswerCallDeferred,           // send nothing yet, wait for AnsweringCall
    AnswerCallAlertWithMedia,     // ALERTING with fast-start media
    AnswerCallDeferredWithMedia,  // no ALERTING, fast-start media accepted
    NumAnswerCallResponses
  };

  enum Phases { SetupPhase, AlertingPhase, ConnectedPhase, EstablishedPhase, ShuttingDownPhase, NumPhases };

  H323Connection(H323EndPoint& endpoint, unsigned callReference, unsigned options = 0);
  ~H323Connection();

  // --- lock: FindConnectionWithLock takes it; Unlock releases it ---
  BOOL Lock();  // FALSE when the connection is shutting down
  void Unlock();

  // --- identity ---
  const PString& GetCallToken() const;
  unsigned GetCallReference() const;
  BOOL HadAnsweredCall() const;  // TRUE for an incoming call
  // The far end as "<alias> [<signalling address>]" (for an outgoing call before the
  // far end answered: the party as dialled).
  const PString& GetRemotePartyName() const;
  H323TransportAddress GetRemotePartyAddress() const;
  const PString& GetLocalPartyName() const;
  Phases GetPhase() const;
  BOOL IsEstablished() const;
  // When the call was established; the zero time while it never was.
  PTime GetConnectionStartTime() const;
  PTime GetConnectionEndTime() const;
  CallEndReason GetCallEndReason() const;
  unsigned GetQ931Cause() const;

  // --- answering ---
  // Called once for an incoming call after OnIncomingCall; the result decides what is
  // sent back. Runs on the signalling thread.
  virtual AnswerCallResponse OnAnswerCall(const PString& callerName, const H323SignalPDU& setupPDU,
                                          H323SignalPDU& connectPDU);
  // Answers a pending call from any thread.
  void AnsweringCall(AnswerCallResponse response);
  // The far end is ringing (ALERTING received); FALSE clears the call.
  virtual BOOL OnAlerting(const H323SignalPDU& alertingPDU, const PString& userName);

  // --- clearing and forwarding ---
  // Starts clearing (release complete, end session, DRQ); returns at once.
  void ClearCall(CallEndReason reason = EndedByLocalUser);
  // Sends a facility callForwarded to the caller and ends this call; TRUE when sent.
  BOOL ForwardCall(const PString& forwardParty);

  // --- logical channels ---
  // The one path for every channel we propose, fast-start offers included: creates the
  // channel for the capability and session and starts the H.245 open (or records the
  // fast-start proposal). FALSE when refused or impossible.
  virtual BOOL OpenLogicalChannel(const H323Capability& capability, unsigned sessionID, H323Channel::Directions dir);
  // A channel is about to start (both directions); FALSE refuses it. The base asks the
  // endpoint's OnStartLogicalChannel.
  virtual BOOL OnStartLogicalChannel(H323Channel& channel);
  virtual void OnClosedLogicalChannel(const H323Channel& channel);
  // Closes one of our channels (CLC) or asks the far end to close one of its
  // (requestChannelClose).
  void CloseLogicalChannel(unsigned number, BOOL fromRemote);
  H323Channel* FindChannel(unsigned sessionID, BOOL fromRemote) const;
  const H323Capabilities& GetLocalCapabilities() const;
  const H323Capabilities& GetRemoteCapabilities() const;
  // Chooses and opens our transmit channels once capabilities are known (audio: the first
  // local capability, in preference order, that the far end also has; video likewise).
  virtual void OnSelectLogicalChannels();

  // --- user input ---
  // Sends the text as an H.245 alphanumeric user input indication (bytes unchanged).
  virtual void SendUserInput(const PString& value);
  // Sends one DTMF tone as an H.245 signal.
  virtual void SendUserInputTone(char tone, unsigned duration = 0);
  // Received alphanumeric text, and DTMF tones (each delivered as a one-character text).
  // The base passes the text to H323EndPoint::OnUserInputString.
  virtual void OnUserInputString(const PString& value);
  virtual void OnUserInputTone(char tone, unsigned duration);

  // --- H.245 ---
  // Sends one H.245 message (tunnelled or on the separate channel, whichever is in use).
  BOOL WriteControlPDU(const H245_MultimediaSystemControlMessage& pdu);
  // Round trip delay of the H.245 channel, measured by roundTripDelayRequest.
  PTimeInterval GetRoundTripDelay() const;
  BOOL IsH245Tunneling() const;
  BOOL IsFastStartActive() const;  // fast start accepted by both sides

  H323EndPoint& GetEndPoint() const { return endpoint; }
  RTP_Session* UseSession(unsigned sessionID);  // the call's RTP session (created on use)
  void ReleaseSession(unsigned sessionID);

  // Identifiers of the call, for RAS and signalling (16-octet GUIDs).
  const std::vector<BYTE>& GetCallIdentifier() const;
  const std::vector<BYTE>& GetConferenceIdentifier() const;
  // What admission needs: the dialled party, the aliases we call from, bandwidth in 100 bit/s.
  const PString& GetDestinationAlias() const;
  unsigned GetBandwidthAvailable() const;

 protected:
  friend class H323EndPoint;
  friend class H323SignalPDU;
  friend class H245Negotiator;
  friend class H245NegMasterSlaveDetermination;
  friend class H245NegTerminalCapabilitySet;
  friend class H245NegLogicalChannels;
  friend class H245NegRoundTripDelay;
  friend class H323FastStart;
  H323EndPoint& endpoint;
  // Signalling-side entry points used by the endpoint.
  void AttachSignalChannel(std::unique_ptr<H323Transport> transport, BOOL answeringCall);
  BOOL StartOutgoingCall(const PString& remoteParty);

  // --- call signalling (connection_signalling.cpp) ---
  enum FastStartStates { FastStartDisabled, FastStartInitiate, FastStartResponse, FastStartAcknowledged };
  // The thread of an outgoing call: admission, TCP connect, SETUP, then the read loop.
  void OutgoingCallMain();
  // The read loop of the signalling channel (both directions).
  void SignallingLoop();
  // A SETUP that arrived on the attached channel (the incoming call thread).
  void HandleIncomingSetup(const H323SignalPDU& setupPDU);
  void HandleSignalPDU(const H323SignalPDU& pdu);
  void OnReceivedCallProceeding(const H323SignalPDU& pdu);
  void OnReceivedAlerting(const H323SignalPDU& pdu);
  void OnReceivedConnect(const H323SignalPDU& pdu);
  void OnReceivedReleaseComplete(const H323SignalPDU& pdu);
  void OnReceivedFacility(const H323SignalPDU& pdu);
  void OnReceivedProgress(const H323SignalPDU& pdu);
  void OnReceivedStatusEnquiry(const H323SignalPDU& pdu);
  // Fields every response to our SETUP may carry: tunnelling flag, fast start answer,
  // fastConnectRefused, h245Address.
  void OnReceivedResponseFields(const H323SignalPDU& pdu, BOOL h245AddressAllowed);
  // Carries out an answer (lock held): CONNECT, ALERTING, refusal...
  void ProcessAnswer(AnswerCallResponse response);
  void AnswerThreadMain();
  // Sends a Q.931 message, with the pending tunnelled H.245 messages in it.
  BOOL WriteSignalPDU(H323SignalPDU& pdu);
  void HoldTunnel();
  void ReleaseTunnel();  // sends a FACILITY for what is still pending
  BOOL FlushTunnel();    // signalWriteMutex held
  BOOL SendConnect();
  void SendReleaseComplete();
  void StartAnswerTimer();
  void OnAnswerTimeout();
  void OnSignallingTimeout();
  void OnEstablishTimeout();
  // The peer does not tunnel: H.245 goes to a separate TCP connection.
  void OnTunnellingRefused();
  void CheckEstablished();
  unsigned GetQ931CallState() const;
  PString MakeRemotePartyName(const PString& alias) const;

  // --- fast start (connection_faststart.cpp) ---
  // The called side's answer to the proposals (encoded OpenLogicalChannels), made once;
  // FALSE when none was accepted (fast start refused). The channels start once it is sent.
  BOOL SelectFastStartAnswer(std::vector<std::vector<BYTE>>& answer);
  void StartFastStartChannels();
  void OnReceivedFastStartAnswer(const std::vector<std::vector<BYTE>>& answer);
  void OnFastStartRefused();

  // --- H.245 (connection_control.cpp) ---
  void HandleControlData(const std::vector<BYTE>& bytes);
  void HandleControlPDU(const H245_MultimediaSystemControlMessage& pdu);
  void HandleTunnelledControl(const H225_H323_UU_PDU& uu);
  void StartControlNegotiations();
  BOOL IsControlAvailable() const;  // H.245 messages can be sent (tunnelled or separate)
  void StartControlChannel(const H323TransportAddress& remoteAddress);  // connect
  BOOL ListenControlChannel(H323TransportAddress& listenAddress);       // accept
  void ControlChannelMain(BOOL accepting);
  void OnControlChannelFailed();
  void OnEndSessionCommand();
  void OnEndSessionTimeout();
  void SendEndSession();
  void OnCapabilityExchangeDone();
  void OnMasterSlaveDeterminationDone();
  void OnControlProcedureFailed(CallEndReason reason);
  BOOL OnReceivedCapabilitySet(const H245_TerminalCapabilitySet& pdu);
  void OnUserInputIndication(const H245_UserInputIndication& pdu);
  void OnRequestMode(const H245_MultimediaSystemControlMessage& pdu);
  void OnMiscellaneousCommandPDU(const H245_MultimediaSystemControlMessage& pdu);
  void OnFlowControlCommandPDU(const H245_MultimediaSystemControlMessage& pdu);
  void SendFunctionNotUnderstood(const H245_MultimediaSystemControlMessage& pdu);
  // The cleaner thread's part, in two steps. CleanUpOnCallEnd ends the call here: timers, the
  // control channel and its thread, the answering thread, the logical channels. FinishCallEnd,
  // once the signalling thread has done its work (or the far end's time to close is up): the
  // signalling channel closed, its thread joined, the gatekeeper told (a queued disengage).
  void CleanUpOnCallEnd();
  void FinishCallEnd();
  // TRUE while the far end is given a moment to close the signalling connection after our
  // RELEASE COMPLETE, so that it reads that message before the connection goes.
  BOOL AwaitsFarEndClose() const;
  BOOL HasSignallingThread() const;
  void CloseSignalChannel();
  H323TransportAddress GetSignallingLocalAddress() const;

  // ----- members: call state and signalling (h323/src/call) -----
  mutable PMutex connectionMutex;  // Lock / Unlock; held while a message is handled
  unsigned callReference;
  unsigned options;
  PString callToken;
  std::vector<BYTE> callIdentifier, conferenceIdentifier;
  PString remotePartyName, localPartyName, destinationAlias;
  H323TransportAddress remotePartyAddress;  // dialled address, then the peer's
  BOOL callAnswered = FALSE;
  std::atomic<Phases> phase{SetupPhase};
  std::atomic<CallEndReason> callEndReason{NumCallEndReasons};
  std::atomic<unsigned> q931Cause{0};
  PTime connectionStartTime{0}, connectionEndTime{0};
  std::unique_ptr<H323Transport> signallingChannel;
  std::unique_ptr<H323Transport> controlChannel;

  BOOL fastStartDisabled, h245TunnelingDisabled, h245inSetupDisabled;
  std::atomic<BOOL> h245Tunneling{TRUE};
  FastStartStates fastStartState = FastStartDisabled;
  std::unique_ptr<H323FastStart> fastStart;
  std::atomic<BOOL> setupSent{FALSE};
  BOOL connectSent = FALSE, alertingSent = FALSE, releaseSent = FALSE, setupHandled = FALSE;
  BOOL releaseReceived = FALSE, connectReceived = FALSE;
  BOOL establishedSignalled = FALSE, admitted = FALSE, fastConnectRefusedByPeer = FALSE;
  BOOL remoteTunnelKnown = FALSE;  // the peer has said whether it tunnels
  std::unique_ptr<H323SignalPDU> incomingSetup, alertingPDU, connectPDU;
  std::unique_ptr<PTCPSocket> connectingSocket;  // while the signalling TCP connects

  // Signalling writes and the tunnelled H.245 queue (never held while taking
  // connectionMutex, so media threads may send H.245 commands at any time).
  mutable PMutex signalWriteMutex;
  std::vector<std::vector<BYTE>> pendingTunnelPDUs;
  unsigned tunnelHold = 0;
  std::vector<std::vector<BYTE>> pendingControlPDUs;  // until the separate channel is up
  BOOL controlChannelUp = FALSE;

  H323TransportAddress remoteH245Address;
  BOOL controlChannelStarted = FALSE, h245Started = FALSE;
  BOOL endSessionSent = FALSE, endSessionReceived = FALSE;

  std::unique_ptr<PThread> signallingThread, controlThread, answerThread;
  BOOL signallingEnded = FALSE;  // under the endpoint's cleanerMutex: OnSignallingEnded came
  std::vector<AnswerCallResponse> pendingAnswers;
  BOOL answerThreadRunning = FALSE;
  PTimer answerTimer, signallingTimer, establishTimer, endSessionTimer;

  std::unique_ptr<H245NegMasterSlaveDetermination> masterSlaveDetermination;
  std::unique_ptr<H245NegTerminalCapabilitySet> capabilityExchange;
  std::unique_ptr<H245NegLogicalChannels> logicalChannelProcedures;
  std::unique_ptr<H245NegRoundTripDelay> roundTripDelay;
  PTimeInterval roundTripDelayTime;

  // ----- members: capabilities, channels and media (h323/src/call + h323/src/media) -----
  // The sessions come before the channels, so that channels (which hold uses of sessions)
  // are destroyed first.
  RTP_SessionManager rtpSessions;
  H323Capabilities localCapabilities;
  H323Capabilities remoteCapabilities;
  std::vector<std::unique_ptr<H323Channel>> logicalChannels;
  unsigned bandwidthAvailable = 0;
};
