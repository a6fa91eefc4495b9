// The gatekeeper client fed RAS datagrams in any order: answers to its requests (discovery,
// registration, unregistration, admission, disengage, bandwidth) and the gatekeeper's own
// requests, from the gatekeeper's address and from strangers, to a client that starts
// registered or not, with and without an H.235 password. The client runs on the fuzzer's
// thread: the run is its driver, so it starts no reader and no worker; the run hands it each
// datagram as its reader would, does its worker's jobs, and stands for the time a request is
// out: while the client waits for a reply, the run takes the input's next records, and once
// there are none it answers what is still asked or lets its clock run to the time-out. Its
// transport keeps what the client writes and sends nothing, not even on loopback (the
// transport's own socket is bound to 127.0.0.1 and never used).
//
// Every H.235 token of a datagram is checked against the password as a gatekeeper checks it,
// and every token the client writes must check out.
#include "gatekeeper_fuzz.h"
#include "../fuzz_call_support.h"

#include <h323/gkclient.h>
#include <h323/h225.h>
#include <h323/h235auth.h>
#include <h323/h323ep.h>
#include <h323/h323pdu.h>
#include <ptlib/pprocess.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace gatekeeper_fuzz;

using stack_fuzz::SinkTransport;

stack_fuzz::FuzzProcess process("gatekeeper fuzz");

const PIPSocket::Address Loopback("127.0.0.1");
const WORD GatekeeperPort = 1719;
const PIPSocket::Address StrangerHost("127.0.0.2");

void Check(bool condition)
{
  if (!condition)
    std::abort();
}

// A call with a signalling channel that goes nowhere; no thread of its own runs.
class FuzzCall : public H323Connection {
 public:
  FuzzCall(H323EndPoint& ep, bool answered) : H323Connection(ep, CallReference)
  {
    AttachSignalChannel(std::make_unique<SinkTransport>(ep), answered);
  }
};

// The endpoint and the calls of every run, made once: the calls our requests are about (one we
// made, one we answered; not listed, the client only reads them) and the listed call the
// gatekeeper may ask about, made anew at the end of a run that cleared it (a DRQ).
class FuzzEndPoint : public H323EndPoint {
 public:
  FuzzEndPoint() : made(*this, false), answered(*this, true)
  {
    SetLocalUserName("8002");
    AddAliasName("Alice");
    ListNewCall();
  }

  H323Connection& OurCall(bool answeredCall) { return answeredCall ? answered : made; }

  BOOL ClearCall(const PString& token, H323Connection::CallEndReason reason) override
  {
    cleared = true;
    return H323EndPoint::ClearCall(token, reason);
  }

  // After a run: the listed call as it was before.
  void RestoreListedCall()
  {
    if (!cleared)
      return;
    WaitForCleared(listedToken);
    ListNewCall();
  }

 private:
  void ListNewCall()
  {
    H323Connection* listed = new FuzzCall(*this, true);
    listedToken = listed->GetCallToken();
    cleared = false;
    PWaitAndSignal lock(connectionsMutex);
    connectionsActive[listedToken] = listed;  // the cleaner owns it
  }

  FuzzCall made, answered;
  PString listedToken;
  std::atomic<bool> cleared{false};  // a call was asked to clear
};

FuzzEndPoint& Endpoint()
{
  static FuzzEndPoint* endpoint = new FuzzEndPoint;  // lives until the process ends
  return *endpoint;
}

// --- sequence numbers and tokens of RAS messages ---------------------------------------------

// clang-format off
#define RAS_REPLIES(X)                                                                                  \
  X(e_gatekeeperConfirm, H225_GatekeeperConfirm) X(e_gatekeeperReject, H225_GatekeeperReject)         \
  X(e_registrationConfirm, H225_RegistrationConfirm) X(e_registrationReject, H225_RegistrationReject) \
  X(e_unregistrationConfirm, H225_UnregistrationConfirm)                                               \
  X(e_unregistrationReject, H225_UnregistrationReject) X(e_admissionConfirm, H225_AdmissionConfirm)   \
  X(e_admissionReject, H225_AdmissionReject) X(e_bandwidthConfirm, H225_BandwidthConfirm)             \
  X(e_bandwidthReject, H225_BandwidthReject) X(e_disengageConfirm, H225_DisengageConfirm)             \
  X(e_disengageReject, H225_DisengageReject) X(e_locationConfirm, H225_LocationConfirm)               \
  X(e_locationReject, H225_LocationReject) X(e_infoRequestResponse, H225_InfoRequestResponse)         \
  X(e_unknownMessageResponse, H225_UnknownMessageResponse) X(e_requestInProgress, H225_RequestInProgress)
// clang-format on

// The reply with its sequence number made `seq`; other messages unchanged.
void SetReplySequence(H225_RasMessage& pdu, unsigned seq)
{
#define SET_SEQUENCE(alt, type)              \
  case H225_RasMessage::alt:                 \
    pdu.GetAs<type>().m_requestSeqNum = seq; \
    break;
  switch (pdu.GetTag()) {
    RAS_REPLIES(SET_SEQUENCE)
    default:
      break;
  }
#undef SET_SEQUENCE
}

// clang-format off
#define RAS_WITH_TOKENS(X)                                                                           \
  X(e_gatekeeperRequest, H225_GatekeeperRequest) X(e_gatekeeperConfirm, H225_GatekeeperConfirm)     \
  X(e_gatekeeperReject, H225_GatekeeperReject) X(e_registrationRequest, H225_RegistrationRequest)   \
  X(e_registrationConfirm, H225_RegistrationConfirm) X(e_registrationReject, H225_RegistrationReject) \
  X(e_unregistrationRequest, H225_UnregistrationRequest)                                             \
  X(e_unregistrationConfirm, H225_UnregistrationConfirm)                                             \
  X(e_unregistrationReject, H225_UnregistrationReject) X(e_admissionRequest, H225_AdmissionRequest) \
  X(e_admissionConfirm, H225_AdmissionConfirm) X(e_admissionReject, H225_AdmissionReject)           \
  X(e_bandwidthRequest, H225_BandwidthRequest) X(e_bandwidthConfirm, H225_BandwidthConfirm)         \
  X(e_bandwidthReject, H225_BandwidthReject) X(e_disengageRequest, H225_DisengageRequest)           \
  X(e_disengageConfirm, H225_DisengageConfirm) X(e_disengageReject, H225_DisengageReject)           \
  X(e_infoRequest, H225_InfoRequest) X(e_infoRequestResponse, H225_InfoRequestResponse)
// clang-format on

// The H.235 tokens of the message (none for the kinds that carry none).
const PASN_ArrayOf<H225_CryptoH323Token>* Tokens(const H225_RasMessage& pdu)
{
#define TOKENS(alt, type)                                \
  case H225_RasMessage::alt: {                           \
    const type& message = pdu;                           \
    if (!message.HasOptionalField(type::e_cryptoTokens)) \
      return nullptr;                                    \
    return &message.m_cryptoTokens;                      \
  }
  switch (pdu.GetTag()) {
    RAS_WITH_TOKENS(TOKENS)
    default:
      return nullptr;
  }
#undef TOKENS
}

// Checks every token as a gatekeeper would; `mustPass`: each must hash to the password.
void CheckTokens(const H225_RasMessage& pdu, bool mustPass)
{
  const PASN_ArrayOf<H225_CryptoH323Token>* tokens = Tokens(pdu);
  if (tokens == nullptr)
    return;
  for (const H225_CryptoH323Token& token : *tokens) {
    std::string error;
    const bool good = H235CheckEPPwdHash(token, GatekeeperPassword, &error);
    Check(good || !mustPass);
    Check(good == error.empty());
  }
}

// The client's RAS transport: checks every datagram the client writes (it decodes, and its
// tokens hash to the password) and keeps where its requests went; sends nothing. Nothing is read
// from it: the run hands the client its datagrams.
class ScriptedRasTransport : public H323TransportUDP {
 public:
  struct Sent {
    unsigned seq;
    PIPSocket::Address ip;
    WORD port;
  };

  explicit ScriptedRasTransport(H323EndPoint& ep) : H323TransportUDP(ep, Loopback, 0) {}

  BOOL ReadPDU(std::vector<BYTE>&, PIPSocket::Address&, WORD&) override { return FALSE; }

  BOOL WriteTo(const std::vector<BYTE>& bytes, const H323TransportAddress& address) override
  {
    H225_RasMessage pdu;
    Check(pdu.Decode(bytes));
    CheckTokens(pdu, true);
    unsigned seq;
    Sent sent;
    if (!H323IsRasReply(pdu.GetTag()) && H323GetRasSequenceNumber(pdu, seq) &&
        address.GetIpAndPort(sent.ip, sent.port, GatekeeperPort)) {
      sent.seq = seq;
      requests.push_back(sent);
    }
    ++writes;
    return !closed;
  }

  BOOL Close() override
  {
    closed = true;
    return H323TransportUDP::Close();
  }

  BOOL IsOpen() const override { return !closed; }

  size_t Writes() const { return writes; }
  // The requests the client sent, latest last.
  const std::vector<Sent>& Requests() const { return requests; }

 private:
  std::vector<Sent> requests;
  size_t writes = 0;
  bool closed = false;
};

// --- one run ---------------------------------------------------------------------------------

struct Record {
  uint8_t kind;
  const BYTE* bytes;
  size_t length;
};

// One input played to the client; the run is the client's driver (see the top of the file).
class Run : public H323Gatekeeper::Driver {
 public:
  Run(FuzzEndPoint& ep, uint8_t flags, std::vector<Record> records)
      : endpoint(ep),
        flags(flags),
        records(std::move(records)),
        transport(new ScriptedRasTransport(ep)),
        ourCall(ep.OurCall((flags & AnsweredCall) != 0)),
        gatekeeper(std::make_unique<H323Gatekeeper>(ep, transport, this))
  {
    // Two tries: with TimeOut a request that gets no answer is sent once more before it ends.
    gatekeeper->SetRequestTimeouts(2, PTimeInterval(2000));
    if (flags & Password)
      gatekeeper->SetPassword(GatekeeperPassword);
  }

  ~Run()
  {
    gatekeeper.reset();
    transport = nullptr;
    endpoint.RestoreListedCall();
  }

  void Play()
  {
    if (flags & StartRegistered) {
      scripted.push_back(GatekeeperConfirm());
      Ask(Discover, 0);
      scripted.push_back(RegistrationConfirm());
      Ask(Register, 0);
      scripted.clear();
    }
    while (next < records.size()) {
      const Record record = records[next++];
      if (record.kind % 5 == Request) {
        if (record.length >= 1)
          Ask(record.bytes[0] % RequestKinds, record.length >= 2 ? record.bytes[1] : 0);
      } else {
        Feed(record);
      }
    }
    Work();
  }

  // --- the driver ---

  TimePoint Now() override { return now; }

  // The time a request is out: the next thing that happens meanwhile.
  void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable&, TimePoint until) override
  {
    lock.unlock();
    Step(until);
    lock.lock();
  }

  void Start(std::function<void()>) override {}  // the run does the reader's and the worker's work
  void Join() override {}

 private:
  // A scripted answer, else the input's next record (a request of ours while one is out is
  // left out: one at a time), else each of the latest requests gets an unknownMessageResponse
  // (a few rounds, as the worker's request may come after ours), else the clock runs to the
  // end of the wait. With TimeOut the clock runs at once when the records are used up.
  void Step(TimePoint until)
  {
    if (!scripted.empty()) {
      H225_RasMessage answer = std::move(scripted.front());
      scripted.pop_front();
      Answer(std::move(answer));
      return;
    }
    if (next < records.size()) {
      const Record record = records[next++];
      if (record.kind % 5 != Request)
        Feed(record);
      return;
    }
    if (transport->Writes() != endWritten) {
      endWritten = transport->Writes();
      endRounds = 0;
    }
    if (!(flags & TimeOut) && endRounds < 4) {
      ++endRounds;
      AnswerLatest();
      return;
    }
    if (until != TimePoint::max())
      now = std::max(now, until);
  }

  // The worker's jobs that are due, unless the worker is busy (it is in a job that waits) or
  // one of our requests holds the registration exchange that a job of the worker takes.
  void Work()
  {
    if (working || exchangeHeld)
      return;
    working = true;
    for (int jobs = 0; jobs < 8 && gatekeeper->RunWorkerJob(); ++jobs) {
    }
    working = false;
  }

  void Deliver(const std::vector<BYTE>& bytes, const PIPSocket::Address& ip, WORD port)
  {
    gatekeeper->HandleDatagram(bytes, ip, port);
    Work();
  }

  // A datagram from where the kind says: a reply comes from where our latest request went,
  // a request from the gatekeeper's address (a stranger's from another host, or from
  // another port of the same host). Replies get our latest request's sequence number,
  // except AsSent.
  void Feed(const Record& record)
  {
    std::vector<BYTE> bytes(record.bytes, record.bytes + record.length);
    const RecordKind kind = static_cast<RecordKind>(record.kind % 5);
    H225_RasMessage pdu;
    const bool decoded = pdu.Decode(bytes) && pdu.IsValid();
    const bool reply = decoded && H323IsRasReply(pdu.GetTag());
    const std::vector<ScriptedRasTransport::Sent>& requests = transport->Requests();
    const bool asked = !requests.empty();
    if (decoded) {
      CheckTokens(pdu, false);
      if (kind != AsSent && reply && asked) {
        SetReplySequence(pdu, requests.back().seq);
        std::vector<BYTE> pinned;
        if (pdu.Encode(pinned))
          bytes = std::move(pinned);
      }
    }
    PIPSocket::Address ip = Loopback;
    WORD port = GatekeeperPort;
    if (reply && asked) {
      ip = requests.back().ip;
      port = requests.back().port;
    } else {
      gatekeeper->GetGatekeeperAddress().GetIpAndPort(ip, port, GatekeeperPort);
    }
    if (kind == Stranger)
      ip = StrangerHost;
    else if (kind == OtherPort)
      port = port == 65535 ? 1 : port + 1;
    Deliver(bytes, ip, port);
  }

  // Our request, made on this thread: it returns once answered or timed out, the input's
  // records that come meanwhile taken by the waits.
  void Ask(unsigned request, uint8_t argument)
  {
    H323Gatekeeper& gk = *gatekeeper;
    exchangeHeld = request == Discover || request == Register || request == Unregister;
    switch (request) {
      case Discover:
        gk.DiscoverByAddress(H323TransportAddress(Loopback, GatekeeperPort));
        break;
      case Register:
        gk.RegistrationRequest((flags & AutoReregister) != 0);
        break;
      case Unregister:
        gk.UnregistrationRequest(argument % 8 - 1);
        break;
      case Admission: {
        H323Gatekeeper::AdmissionResponse response;
        gk.AdmissionRequest(ourCall, response);
        break;
      }
      case Disengage:
        gk.DisengageRequest(ourCall, argument % 4);
        break;
      default:
        gk.BandwidthRequest(ourCall, argument * 40u);
        break;
    }
    exchangeHeld = false;
    Work();
  }

  // An unknownMessageResponse to each of the latest requests (the worker's may have come
  // after ours).
  void AnswerLatest()
  {
    const std::vector<ScriptedRasTransport::Sent> requests = transport->Requests();
    for (size_t i = requests.size(), answered = 0; i-- > 0 && answered < 4; ++answered) {
      H225_RasMessage answer;
      answer.Select<H225_UnknownMessageResponse>(H225_RasMessage::e_unknownMessageResponse).m_requestSeqNum =
          requests[i].seq;
      std::vector<BYTE> bytes;
      Check(answer.Encode(bytes));
      Deliver(bytes, requests[i].ip, requests[i].port);
    }
  }

  // A reply to our latest request, from where that went.
  void Answer(H225_RasMessage answer)
  {
    if (transport->Requests().empty())
      return;
    const ScriptedRasTransport::Sent latest = transport->Requests().back();
    SetReplySequence(answer, latest.seq);
    std::vector<BYTE> bytes;
    Check(answer.Encode(bytes));
    Deliver(bytes, latest.ip, latest.port);
  }

  static H225_RasMessage GatekeeperConfirm()
  {
    H225_RasMessage pdu;
    auto& gcf = pdu.Select<H225_GatekeeperConfirm>(H225_RasMessage::e_gatekeeperConfirm);
    gcf.m_requestSeqNum = 1;
    H323SetH225ProtocolIdentifier(gcf.m_protocolIdentifier);
    gcf.IncludeOptionalField(H225_GatekeeperConfirm::e_gatekeeperIdentifier);
    gcf.m_gatekeeperIdentifier = std::string_view("GK");
    H323SetTransportAddress(gcf.m_rasAddress, 0x7f000001, GatekeeperPort);
    return pdu;
  }

  static H225_RasMessage RegistrationConfirm()
  {
    H225_RasMessage pdu;
    auto& rcf = pdu.Select<H225_RegistrationConfirm>(H225_RasMessage::e_registrationConfirm);
    rcf.m_requestSeqNum = 1;
    H323SetH225ProtocolIdentifier(rcf.m_protocolIdentifier);
    rcf.IncludeOptionalField(H225_RegistrationConfirm::e_gatekeeperIdentifier);
    rcf.m_gatekeeperIdentifier = std::string_view("GK");
    rcf.m_endpointIdentifier = std::string_view("EP-1");
    rcf.IncludeOptionalField(H225_RegistrationConfirm::e_timeToLive);
    rcf.m_timeToLive = 60;
    return pdu;
  }

  FuzzEndPoint& endpoint;
  const uint8_t flags;
  const std::vector<Record> records;
  size_t next = 0;                  // the next record to take
  ScriptedRasTransport* transport;  // owned by the gatekeeper client
  H323Connection& ourCall;          // the call our requests are about
  std::unique_ptr<H323Gatekeeper> gatekeeper;
  TimePoint now{std::chrono::hours(1)};
  std::deque<H225_RasMessage> scripted;  // answers to give before the records
  size_t endWritten = 0;                 // the client's writes when the records ran out
  int endRounds = 0;                     // rounds of answers since then
  bool working = false;                  // a job of the worker runs
  bool exchangeHeld = false;             // our discovery, registration or unregistration is out
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  std::vector<Record> records;
  size_t at = 1;
  while (records.size() < 48 && at + 3 <= size) {
    const uint8_t kind = data[at];
    const size_t length = (size_t(data[at + 1]) << 8) | data[at + 2];
    at += 3;
    if (length > size - at)
      break;
    records.push_back({kind, data + at, length});
    at += length;
  }
  Run run(Endpoint(), data[0], std::move(records));
  run.Play();
  return 0;
}
