// The H.323 endpoint: local identity (aliases), options, sound devices, capability table,
// signalling listeners, gatekeeper registration, and the set of calls (connections) it runs.
// Applications derive from it and replace the virtual notifications.
//
// Lock order: a thread that holds a lock of this list may only take locks further down it,
// never one above it. Where code must wait for something above, it lets go of its own lock
// for that stretch (PSignalAndWait / PUnlockGuard), never by hand.
//   1. H323Gatekeeper::exchangeMutex      one registration exchange at a time
//   2. H323Connection::connectionMutex    a call's lock (Lock, FindConnectionWithLock); held
//                                         while a message of the call is handled and while its
//                                         notifications run. Only tried (never waited for)
//                                         under connectionsMutex (LockConnection), and let go
//                                         of while the gatekeeper is asked (ARQ, DRQ).
//   3. the application's own locks        taken in the notifications; an application must
//                                         not take a call's lock while it holds one of them
//   4. H323Connection::signalWriteMutex   signalling writes and the tunnelled H.245 queue
//   5. H323TransportTCP write and read mutexes; every write bounded by the transport write
//      timeout, so no lock above is held longer than that by a far end that stops reading
//   6. leaves, under which nothing else is taken: connectionsMutex, registrationMutex,
//      mediaMutex, capabilitiesMutex, cleanerMutex, H323Gatekeeper::mutex, the jitter buffer's mutex
// Timers of a call take its lock on the timer thread: they are stopped with waiting only by a
// thread that does not hold it.
#pragma once

#include <h323/h323con.h>
#include <h323/h323caps.h>
#include <h323/transports.h>
#include <h323/gkclient.h>
#include <ptlib/sound.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <vector>

class H323SignalPDU;
class H225_Setup_UUIE;
class H225_EndpointType;

class H323EndPoint : public PObject {
  PCLASSINFO(H323EndPoint, PObject);

 public:
  H323EndPoint();
  // Clears all calls (waiting), removes the gatekeeper, closes the listeners.
  ~H323EndPoint();

  // --- identity ---
  // Replaces the alias list with this one name (an empty name is refused).
  void SetLocalUserName(const PString &name);
  const PString &GetLocalUserName() const;
  // Appends an alias; FALSE for an empty one. A name already in the list is appended
  // again (the login's password alias may equal the number).
  BOOL AddAliasName(const PString &name);
  BOOL RemoveAliasName(const PString &name);
  const PStringList &GetAliasNames() const;
  // Product identification sent in vendor fields ("<product> <version>").
  void SetProductInfo(const PString &productName, const PString &versionText);

  // --- options ---
  void DisableFastStart(BOOL mode);
  BOOL IsFastStartDisabled() const;
  void DisableH245Tunneling(BOOL mode);
  BOOL IsH245TunnelingDisabled() const;
  void DisableH245inSetup(BOOL mode);
  BOOL IsH245inSetupDisabled() const;
  void SetSilenceDetectionMode(H323AudioCodec::SilenceDetectionMode mode);
  H323AudioCodec::SilenceDetectionMode GetSilenceDetectionMode() const;
  // Time an unanswered incoming call waits before it ends with EndedByNoAnswer, and the
  // H.245 / signalling timeouts.
  void SetAnswerTimeout(const PTimeInterval &t);
  void SetSignallingTimeout(const PTimeInterval &t);
  void SetControlChannelTimeout(const PTimeInterval &t);
  PTimeInterval GetAnswerTimeout() const;          // 60 s unless set
  PTimeInterval GetSignallingTimeout() const;      // 180 s unless set: SETUP to CONNECT
  PTimeInterval GetControlChannelTimeout() const;  // 30 s unless set: each H.245 answer
  // How long one write to a signalling or H.245 connection may take (10 s unless set). A far
  // end that stops reading fails the write: that connection closes and the call ends as a
  // transport failure, so no thread stays blocked holding a call's lock. Applies to the
  // connections made after it is set.
  void SetTransportWriteTimeout(const PTimeInterval &t);
  PTimeInterval GetTransportWriteTimeout() const;
  // Port ranges for H.245 listeners and RTP (even/odd pairs).
  void SetRtpIpPorts(WORD base, WORD max);
  void SetTCPPorts(WORD base, WORD max);

  // --- sound ---
  // FALSE when the name is not a device of that kind (PSoundChannel::GetDeviceNames,
  // "null" and "wav:<path>" included).
  BOOL SetSoundChannelRecordDevice(const PString &name);
  BOOL SetSoundChannelPlayDevice(const PString &name);
  const PString &GetSoundChannelRecordDevice() const;
  const PString &GetSoundChannelPlayDevice() const;
  // Audio jitter buffer bounds in milliseconds.
  void SetAudioJitterDelay(unsigned minDelay, unsigned maxDelay);
  unsigned GetMinAudioJitterDelay() const;
  unsigned GetMaxAudioJitterDelay() const;

  // --- capabilities ---
  // The table itself, for its set-up and for tests: only while no call is being made (a new
  // call copies the table; calls read their own copy).
  H323Capabilities &GetCapabilities();
  const H323Capabilities &GetCapabilities() const;
  // The table as one value, under its lock: a copy as it stands, or a whole new table put in
  // place, so that a call made while the table changes gets the old table or the new one whole.
  H323Capabilities CopyCapabilities() const;
  void SetCapabilities(const H323Capabilities &table);
  // These change the table under its lock too.
  PINDEX SetCapability(PINDEX descriptorNum, PINDEX simultaneous, H323Capability *cap);
  PINDEX AddAllCapabilities(PINDEX descriptorNum, PINDEX simultaneous, const PString &name);
  void AddAllUserInputCapabilities(PINDEX descriptorNum, PINDEX simultaneous);
  void RemoveCapabilities(const PStringArray &codecNames);

  // --- listeners ---
  // "*:1720", "ip$127.0.0.1:0"... An address already listened on counts as success.
  BOOL StartListener(const H323TransportAddress &address);
  BOOL StartListener(H323Listener *listener);  // takes ownership
  // null: all, and the connections accepted that have not yet made a call (still waiting
  // for their SETUP, or making their connection) are dropped and their threads waited for,
  // so that once it returns no new call reaches CreateConnection or the notifications.
  BOOL RemoveListener(H323Listener *listener);
  std::vector<H323TransportAddress> GetListenerAddresses() const;
  // The signalling address to advertise (first listener; "*" replaced by an interface).
  H323TransportAddress GetSignalAddress() const;
  // Our vendor, product and version, and the terminal type, as signalling PDUs carry them.
  void SetEndpointTypeInfo(H225_EndpointType &info) const;

  // --- gatekeeper ---
  // Unicast GRQ to the address, then RRQ; TRUE only when registered. Takes the transport.
  BOOL SetGatekeeper(const PString &address, H323TransportUDP *transport = nullptr);
  // GRQ to the discovery address, then RRQ; TRUE only when registered. Takes the transport.
  BOOL DiscoverGatekeeper(H323TransportUDP *transport = nullptr);
  // Unregisters (URQ) and clears all calls; reason -1: no URQ reason field.
  BOOL RemoveGatekeeper(int reason = -1);
  H323Gatekeeper *GetGatekeeper() const;
  BOOL IsRegisteredWithGatekeeper() const;
  // Why the last SetGatekeeper / DiscoverGatekeeper did not register (the client's reason,
  // H323Gatekeeper::GetRegistrationFailReason); RegistrationSuccessful after one that did.
  H323Gatekeeper::RegistrationFailReasons GetRegistrationFailReason() const;
  void SetGatekeeperPassword(const PString &password, const PString &username = PString());
  const PString &GetGatekeeperPassword() const;
  // Where discovery sends its GRQ; the standard multicast group 224.0.1.41:1718 by default.
  void SetGatekeeperDiscoveryAddress(const H323TransportAddress &address);
  H323TransportAddress GetGatekeeperDiscoveryAddress() const;
  // Registration time-to-live asked for, in seconds (0: let the gatekeeper choose).
  void SetGatekeeperTimeToLive(unsigned seconds);
  unsigned GetGatekeeperTimeToLive() const;
  // RAS requests: tries per request and the wait for each reply (3 x 3 s by default).
  void SetGatekeeperRequestTimeouts(unsigned tries, const PTimeInterval &timeout);
  // Called by the gatekeeper client when the registration is lost or refused later (a
  // keep-alive and the full registration after it refused or unanswered, or a URQ from the
  // gatekeeper). Runs on the client's worker thread: it must not remove the gatekeeper.
  virtual void OnRegistrationReject();
  // Called by the gatekeeper client when a registration succeeds again after a loss that
  // OnRegistrationReject reported. Same thread and rules.
  virtual void OnRegistrationConfirm();

  // --- calls ---
  // Starts a call to the party ("8001", "alias@host", "host:port", "ip$a.b.c.d:1720"); the
  // token is filled at once, the call proceeds on the stack's threads. Null when the call
  // could not even start (no transport, empty party).
  H323Connection *MakeCall(const PString &remoteParty, PString &token, void *userData = nullptr);
  // Clears the call; TRUE when a call with that token existed. Returns at once.
  virtual BOOL ClearCall(const PString &token, H323Connection::CallEndReason reason = H323Connection::EndedByLocalUser);
  // Clears the call and waits until it is gone.
  BOOL ClearCallSynchronous(const PString &token,
                            H323Connection::CallEndReason reason = H323Connection::EndedByLocalUser);
  // Clears every call; with wait, returns when all are gone.
  void ClearAllCalls(H323Connection::CallEndReason reason = H323Connection::EndedByLocalUser, BOOL wait = TRUE);
  BOOL HasConnection(const PString &token) const;
  // The connection locked (H323Connection::Unlock releases it), or null.
  H323Connection *FindConnectionWithLock(const PString &token);
  PStringList GetAllConnections() const;

  // --- notifications (replace in the application) ---
  // A SETUP arrived; FALSE refuses the call (release complete, busy).
  virtual BOOL OnIncomingCall(H323Connection &connection, const H323SignalPDU &setupPDU, H323SignalPDU &alertingPDU);
  // The far end asked to forward our call to forwardParty; TRUE when a new call was made.
  virtual BOOL OnConnectionForwarded(H323Connection &connection, const PString &forwardParty, const H323SignalPDU &pdu);
  virtual void OnConnectionEstablished(H323Connection &connection, const PString &token);
  // Exactly once per call, on the stack's cleaner thread, once the call has ended here (its
  // channels closed, its control thread done) and before the connection is deleted. It waits
  // for nobody: the far end's closing of the signalling and the gatekeeper's answer to the
  // disengage come afterwards.
  virtual void OnConnectionCleared(H323Connection &connection, const PString &token);
  // Makes the connection object for a new call (options: H323Connection option bits).
  virtual H323Connection *CreateConnection(unsigned callReference);
  virtual BOOL OnStartLogicalChannel(H323Connection &connection, H323Channel &channel);
  virtual void OnClosedLogicalChannel(H323Connection &connection, const H323Channel &channel);
  // Opens the sound device for an audio codec (record for the encoder, play for the
  // decoder) and attaches it. FALSE when the device cannot be opened.
  virtual BOOL OpenAudioChannel(H323Connection &connection, BOOL isEncoding, unsigned bufferSize,
                                H323AudioCodec &codec);
  // Attaches the video device channel to a video codec; the base attaches nothing and
  // returns FALSE (no video devices in the stack itself).
  virtual BOOL OpenVideoChannel(H323Connection &connection, BOOL isEncoding, H323VideoCodec &codec);
  virtual void OnUserInputString(H323Connection &connection, const PString &value);

 protected:
  friend class H323Connection;
  friend class H323Gatekeeper;
  friend class H323ListenerTCP;
  // Used by the listener and the connections.
  void NewIncomingConnection(std::unique_ptr<H323Transport> transport);
  void OnConnectionReleased(H323Connection &connection);  // hands it to the cleaner
  // The call's signalling thread has done its last work with the connection.
  void OnSignallingEnded(H323Connection &connection);
  // The gatekeeper is told that the call ended (a disengage queued on its client, sent later);
  // FALSE when there is no registration or the client's queue is full.
  BOOL DisengageFromGatekeeper(const H323Connection &connection);
  // The gatekeeper's answers for a call that was cleared are not waited for any longer.
  void AbandonGatekeeperRequests(const H323Connection &connection);
  unsigned GetNextCallReference();
  PString MakeCallToken(unsigned callReference);
  // The connection with its lock taken, whatever its phase, or null. Its lock keeps the
  // cleaner from deleting it; it is never waited for while connectionsMutex is held. The
  // wait is bounded (three transport write timeouts): every holder of a call's lock either
  // finishes or fails its writes within one, so a null after that wait means the call is
  // stuck elsewhere and the caller must not wait on.
  H323Connection *LockConnection(const PString &token);
  // The thread of one accepted signalling connection until its SETUP made a call.
  struct IncomingCall;
  void IncomingCallMain(IncomingCall &incoming);
  void ReapIncomingCalls(BOOL all);
  // Drops every incoming call that has not made a call yet, then takes calls as before.
  void DropWaitingCalls();
  // Waits until the cleaner has finished every call that matches (token empty: all).
  void WaitForCleared(const PString &token);
  void CleanerMain();

  // ----- members: identity, listeners and gatekeeper (h323/src/ras) -----
  mutable PMutex registrationMutex;
  PStringList localAliasNames;
  PString productName, productVersion;
  std::vector<std::unique_ptr<H323Listener>> listeners;
  std::unique_ptr<H323Gatekeeper> gatekeeper;
  PString gatekeeperPassword, gatekeeperUsername;
  H323TransportAddress gatekeeperDiscoveryAddress;
  unsigned gatekeeperTimeToLive = 0;
  unsigned gatekeeperRequestTries = 3;
  PTimeInterval gatekeeperRequestTimeout{3000};
  H323Gatekeeper::RegistrationFailReasons registrationFailReason = H323Gatekeeper::UnregisteredLocally;
  PMutex gatekeeperChangeMutex;  // one SetGatekeeper / DiscoverGatekeeper / RemoveGatekeeper at a time

  // ----- members: sound, capabilities and media (h323/src/media) -----
  mutable PMutex mediaMutex;
  PString soundChannelRecordDevice, soundChannelPlayDevice;
  unsigned minAudioJitterDelay = 50, maxAudioJitterDelay = 250;
  H323AudioCodec::SilenceDetectionMode defaultSilenceDetection = H323AudioCodec::NoSilenceDetection;
  mutable std::mutex capabilitiesMutex;  // a leaf: the table below
  H323Capabilities capabilities;
  WORD rtpIpPortBase = 5000, rtpIpPortMax = 5999;

  // ----- members: options and calls (h323/src/call) -----
  BOOL disableFastStart = FALSE, disableH245Tunneling = FALSE, disableH245inSetup = FALSE;
  PTimeInterval answerTimeout, signallingTimeout, controlChannelTimeout;
  std::atomic<PInt64> transportWriteTimeoutMs{10000};
  WORD tcpPortBase = 0, tcpPortMax = 0;
  mutable PMutex connectionsMutex;
  std::map<PString, H323Connection *> connectionsActive;  // by token
  unsigned nextCallReference = 0;
  unsigned nextTokenSerial = 0;
  // Accepted signalling connections whose SETUP is still awaited (under connectionsMutex).
  std::list<std::unique_ptr<IncomingCall>> incomingCalls;
  BOOL acceptingCalls = TRUE;
  // The cleaner: released connections, ended one by one on its thread.
  std::mutex cleanerMutex;
  std::condition_variable cleanerWake, cleanerDone;
  std::deque<H323Connection *> connectionsReleased;
  std::set<PString> connectionsCleaning;  // tokens released and not yet deleted
  unsigned cleanedCount = 0;              // calls the cleaner has finished
  BOOL cleanerStopping = FALSE;
  std::unique_ptr<PThread> cleanerThread;
  PThreadIdentifier cleanerThreadId{};
};
