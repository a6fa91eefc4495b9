// The gatekeeper client: discovery (GRQ), registration with keep-alive (RRQ), unregistration
// both ways (URQ), admission (ARQ), bandwidth (BRQ), disengage (DRQ), information requests
// (IRQ/IRR) and request-in-progress (RIP). Requests are retried; replies are accepted only
// from the gatekeeper's address and with the request's sequence number.
//
// Threads: a reader thread takes every datagram off the RAS transport and hands replies to
// the request that waits for them; a worker thread answers the gatekeeper's own requests
// (URQ, IRQ, DRQ, BRQ), keeps the registration alive (lightweight RRQ before the
// time-to-live runs out, a full RRQ when the gatekeeper asks for one or the registration was
// lost) and sends the disengages of ended calls that were queued for it. Requests may be made
// from any thread; each blocks its caller until the reply, the last retry's time-out, or the
// destruction of the client. A Driver, when given, stands in for the clock, the waits and the
// threads.
#pragma once

#include <h323/transports.h>
#include <h323/h323con.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class H225_RasMessage;
class H225_EndpointType;
class H225_VendorIdentifier;
template <class T>
class PASN_ArrayOf;
class H225_AliasAddress;
class H225_TransportAddress;
class H225_CryptoH323Token;

// requestSeqNum of a RAS message (every alternative but admissionConfirmSequence has one);
// FALSE when it has none.
BOOL H323GetRasSequenceNumber(const H225_RasMessage &pdu, unsigned &seq);
// TRUE for the messages that answer a request (confirms, rejects, IRR, RIP, unknownMessage-
// Response and the like) rather than ask something.
BOOL H323IsRasReply(unsigned tag);

class H323Gatekeeper : public PObject {
  PCLASSINFO(H323Gatekeeper, PObject);

 public:
  // Why the endpoint is not registered. DuplicateAlias, SecurityDenied and InvalidListener
  // stand for the RRJ reasons duplicateAlias, securityDenial / securityError and
  // invalidCallSignalAddress / invalidRASAddress; every other RRJ reason is reported as
  // RegistrationRejectReasonMask | the RRJ reason's CHOICE index. TransportError: no
  // answer, or the transport could not send. A discovery that failed counts too: no answer
  // as TransportError, a GRJ as the RRJ reason of the same name (undefinedReason for the
  // GRJ reasons without one).
  enum RegistrationFailReasons {
    RegistrationSuccessful,
    UnregisteredLocally,
    UnregisteredByGatekeeper,
    GatekeeperLostRegistration,
    InvalidListener,
    DuplicateAlias,
    SecurityDenied,
    TransportError,
    NumRegistrationFailReasons,
    RegistrationRejectReasonMask = 0x8000
  };

  // What a test drives in place of the real thing: the time the requests' time-outs and the
  // keep-alive run on, the waits for replies and for the worker's jobs, and the threads of the
  // reader and the worker. Without one the client uses the steady clock, timed waits and
  // threads of its own.
  class Driver {
   public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Driver() = default;
    virtual TimePoint Now() = 0;
    // Entered and left with `lock` (the client's) held: waits until `changed` is notified or,
    // unless `until` is TimePoint::max(), until Now() reaches `until`. May return early.
    virtual void Wait(std::unique_lock<std::mutex> &lock, std::condition_variable &changed, TimePoint until) = 0;
    // Runs `job` (the reader, the worker) on a thread of its own, or not at all when the driver
    // does their work itself through HandleDatagram and RunWorkerJob; Join returns once every
    // job started has returned.
    virtual void Start(std::function<void()> job) = 0;
    virtual void Join() = 0;
  };

  // Takes ownership of the transport (null: a new one on any interface and a free port). The
  // driver, when given, outlives the client.
  H323Gatekeeper(H323EndPoint &endpoint, H323TransportUDP *transport, Driver *driver = nullptr);
  ~H323Gatekeeper();  // ends waiting requests, stops the reader and the worker

  // GRQ to one address (port 1719 when it has none), or to the endpoint's discovery address
  // (H323EndPoint::GetGatekeeperDiscoveryAddress, the standard multicast group by default).
  // TRUE on GCF; the gatekeeper's RAS address is then the one the GCF names.
  BOOL DiscoverByAddress(const H323TransportAddress &address);
  BOOL DiscoverAny();
  // Full RRQ with every alias, the signalling addresses, the time-to-live and, when a
  // password is set, the H.235 password hash. With autoReregister the client keeps the
  // registration alive with lightweight RRQs and registers again when it is lost; without
  // it the registration simply runs out after the time-to-live.
  BOOL RegistrationRequest(BOOL autoReregister = TRUE);
  // URQ (reason: the URQ reason's CHOICE index, -1 for none). The client counts as
  // unregistered afterwards whatever the answer; TRUE on UCF (or URJ notCurrentlyRegistered).
  // The worker's own request under way (a keep-alive, a re-registration, a disengage) stops
  // waiting for its answer, the disengages still queued go out first, each sent once, so that
  // an ending endpoint waits only for the URQ.
  BOOL UnregistrationRequest(int reason);
  BOOL IsRegistered() const;
  RegistrationFailReasons GetRegistrationFailReason() const;

  struct AdmissionResponse {
    unsigned rejectReason = UINT_MAX;            // ARJ reason CHOICE index
    H323TransportAddress destCallSignalAddress;  // from ACF
    BOOL gatekeeperRouted = FALSE;
    unsigned bandwidth = 0;  // granted, in 100 bit/s
  };
  // ARQ for an outgoing call or, when the connection answered the call (HadAnsweredCall),
  // for one we answer (answerCall TRUE). TRUE on ACF. Without an answer rejectReason
  // stays UINT_MAX.
  BOOL AdmissionRequest(H323Connection &connection, AdmissionResponse &response);
  // DRQ at the end of a call; reason: the DisengageReason CHOICE index (1 normalDrop).
  BOOL DisengageRequest(const H323Connection &connection, unsigned reason);
  // The same DRQ sent later by the worker, with the same tries and waits, so that the end of
  // the call waits for no answer; what it needs of the call is copied now. FALSE when not
  // registered or MaxQueuedDisengages are waiting already (the gatekeeper is not told then).
  BOOL DisengageLater(const H323Connection &connection, unsigned reason);
  static constexpr size_t MaxQueuedDisengages = 16;
  // Disengages queued or being sent.
  unsigned GetDisengagesWaiting() const;
  // The requests made for this call (its admission) end at once as unanswered: the call was
  // cleared, its answer is of no use.
  void AbandonRequests(const H323Connection &connection);
  // BRQ for the call's total bandwidth in 100 bit/s; TRUE on BCF.
  BOOL BandwidthRequest(H323Connection &connection, unsigned requestedBandwidth);

  // The end reason of a call that the gatekeeper refused (ARJ reason CHOICE index; UINT_MAX:
  // no answer), and of one that could not be made because the registration was refused
  // (RRJ reason CHOICE index). These are the stack's tables for both; they are in
  // gkclient.cpp.
  static H323Connection::CallEndReason AdmissionRejectToEndReason(unsigned arjReason);
  static H323Connection::CallEndReason RegistrationRejectToEndReason(unsigned rrjReason);

  // H.235 password (cryptoEPPwdHash over the password and a timestamp) and its user name
  // (the first alias when empty). An empty password sends no tokens.
  void SetPassword(const PString &password, const PString &username = PString());
  // Tries per request (at least 1) and the wait for each reply: 3 x 3 s by default.
  void SetRequestTimeouts(unsigned tries, const PTimeInterval &timeout);

  PString GetIdentifier() const;  // gatekeeperIdentifier
  PString GetEndpointIdentifier() const;
  H323TransportAddress GetGatekeeperAddress() const;
  H323TransportUDP &GetTransport() const;
  // Time-to-live granted by the last RCF in seconds; 0: the registration does not expire.
  unsigned GetTimeToLive() const;
  // Datagrams dropped: undecodable, from an address other than the gatekeeper's, or replies
  // that match no waiting request.
  unsigned GetIgnoredPDUCount() const;

  // For a driver that starts no threads: the reader's work on one datagram read from the
  // transport, and the worker's next job that is due (a request of the gatekeeper, the
  // keep-alive or a re-registration); FALSE when none was.
  void HandleDatagram(const std::vector<BYTE> &bytes, const PIPSocket::Address &ip, WORD port);
  BOOL RunWorkerJob();

 private:
  enum class Result { Confirmed, Rejected, NoAnswer };
  struct Pending;
  enum class Action { None, KeepAlive, Reregister };
  // What may end a request before its last try: the call it is made for (AbandonRequests), or
  // being the worker's own (keep-alive, re-registration, disengage: an unregistration ends its
  // waits once it has been sent).
  struct RequestFor {
    const H323Connection *call;  // null: none
    bool byWorker;
  };
  // What the DRQ and the BRQ of a call carry of it.
  struct CallFields {
    unsigned callReference = 0;
    std::vector<BYTE> callIdentifier, conferenceIdentifier;
    bool answeredCall = false;
  };
  struct Disengagement {
    CallFields call;
    unsigned reason = 0;
  };

  // One request with retries; reply receives the confirm or reject. destination: where it
  // goes; acceptAny: a reply from any address will do (multicast discovery).
  Result MakeRequest(H225_RasMessage &request, unsigned confirmTag, unsigned rejectTag, H225_RasMessage &reply,
                     const PIPSocket::Address &ip, WORD port, bool acceptAny = false,
                     RequestFor what = RequestFor{nullptr, false});
  // With the mutex held: the request is to end now.
  bool GivenUp(const Pending &p) const;
  BOOL Discover(const PIPSocket::Address &ip, WORD port, bool acceptAny);
  // With the exchange mutex held; `unanswered`: the fail reason when no answer comes; byWorker:
  // the keep-alive or a re-registration.
  Result Register(bool lightweight, RegistrationFailReasons unanswered = TransportError, bool byWorker = false);
  void ReaderMain();
  void WorkerMain();
  // One job of the worker, entered and left with `lock` held; false when none is due.
  bool WorkerJob(std::unique_lock<std::mutex> &lock);
  std::chrono::steady_clock::time_point Now() const;
  // With `lock` held: until `changed` is notified or Now() reaches `until` (max(): no limit).
  void WaitUntil(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point until);
  void HandleGatekeeperRequest(const H225_RasMessage &pdu, const std::vector<BYTE> &bytes);
  void AnswerUnregistration(const H225_RasMessage &pdu);
  void AnswerInfoRequest(const H225_RasMessage &pdu);
  void AnswerDisengage(const H225_RasMessage &pdu);
  void AnswerBandwidth(const H225_RasMessage &pdu);
  void AnswerUnknown(const H225_RasMessage &pdu, const std::vector<BYTE> &bytes);
  BOOL Send(const H225_RasMessage &pdu, const PIPSocket::Address &ip, WORD port);
  BOOL SendToGatekeeper(const H225_RasMessage &pdu);
  void KeepRegistrationAlive();
  void Reregister(bool exchangeHeld);
  void Schedule(Action action, std::chrono::milliseconds delay);
  void ReportLoss();
  void GatekeeperLost();                                // no answer: report, and try again later
  std::chrono::milliseconds KeepAliveDelay() const;     // with the mutex held
  std::chrono::milliseconds RetryDelay() const;         // with the mutex held
  std::chrono::milliseconds RequestRetryDelay() const;  // ten request waits; mutex held

  unsigned NextSequenceNumber();
  // Where call requests go and the identifiers they carry; FALSE when not registered.
  struct Target {
    PIPSocket::Address ip;
    WORD port = 0;
    PString gatekeeperId, endpointId;
  };
  BOOL GetTarget(Target &target) const;
  bool GetTargetLocked(Target &target) const;  // with the mutex held
  template <class PDU>
  void SetGatekeeperIdentifier(PDU &pdu, const Target &target) const;
  static CallFields CallFieldsOf(const H323Connection &connection);
  // Sequence number, identifiers, call reference, answeredCall and tokens of DRQ and BRQ.
  template <class PDU>
  void SetCallFields(PDU &pdu, const Target &target, const CallFields &call);
  void BuildDisengage(H225_RasMessage &request, const Target &target, const Disengagement &disengagement);
  // The worker's DRQ with its tries; TRUE on DCF.
  BOOL Disengage(const Target &target, const Disengagement &disengagement);
  PIPSocket::Address LocalInterface() const;
  void SetRasAddress(H225_TransportAddress &address) const;
  std::vector<H323TransportAddress> SignalAddresses() const;  // the listeners, usable
  void SetSignalAddresses(PASN_ArrayOf<H225_TransportAddress> &addresses) const;
  void SetAliases(PASN_ArrayOf<H225_AliasAddress> &aliases) const;
  void SetEndpointType(H225_EndpointType &type) const;
  void SetVendor(H225_VendorIdentifier &vendor) const;
  // Adds the password hash; FALSE when no password is set (or no name to hash with).
  BOOL SetCryptoTokens(PASN_ArrayOf<H225_CryptoH323Token> &tokens) const;

  H323EndPoint &endpoint;
  std::unique_ptr<H323TransportUDP> transport;
  Driver *const driver;

  mutable std::mutex mutex;         // everything below up to the threads
  std::condition_variable changed;  // replies, queued requests, actions, stopping
  bool stopping = false;
  std::map<unsigned, Pending *> pending;
  std::deque<std::vector<BYTE>> incoming;  // the gatekeeper's requests, for the worker
  PIPSocket::Address gatekeeperIp;
  WORD gatekeeperPort = 0;
  PString gatekeeperIdentifier, endpointIdentifier;
  PString password, username;
  bool discoveryComplete = false;
  bool registered = false;
  bool autoReregister = false;
  bool lossReported = false;
  RegistrationFailReasons failReason = UnregisteredLocally;
  unsigned timeToLive = 0;
  Action nextAction = Action::None;
  std::chrono::steady_clock::time_point nextActionTime;
  PIPSocket::Address routeTarget;  // where the gatekeeper is, or is looked for
  unsigned requestTries = 3;
  PTimeInterval requestTimeout{3000};
  std::deque<Disengagement> disengages;  // queued for the worker
  unsigned disengagesSending = 0;        // taken by the worker, not finished
  bool unregistering = false;            // the worker's requests are not waited for
  unsigned sequenceNumber;
  std::atomic<unsigned> ignoredCount{0};

  std::mutex exchangeMutex;  // one registration exchange at a time
  std::thread reader;
  std::thread worker;
};
