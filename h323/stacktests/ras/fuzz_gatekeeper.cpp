// The gatekeeper client fed RAS datagrams in any order: answers to its requests (discovery,
// registration, unregistration, admission, disengage, bandwidth) and the gatekeeper's own
// requests, from the gatekeeper's address and from strangers, to a client that starts
// registered or not, with and without an H.235 password. The client's reader and worker
// threads run as in a call; its transport is a stand-in that takes every datagram it would send
// and hands it the fuzzer's, so nothing is ever sent, not even on loopback (the stand-in's own
// socket is bound to 127.0.0.1 and never used).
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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace gatekeeper_fuzz;
using namespace std::chrono_literals;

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

// The client's RAS transport: datagrams come from the fuzzer, writes are kept, never sent.
class ScriptedRasTransport : public H323TransportUDP {
 public:
  struct Written {
    std::vector<BYTE> bytes;
    H323TransportAddress to;
  };

  explicit ScriptedRasTransport(H323EndPoint& ep) : H323TransportUDP(ep, Loopback, 0) {}

  BOOL ReadPDU(std::vector<BYTE>& pdu, PIPSocket::Address& fromIp, WORD& fromPort) override
  {
    std::unique_lock<std::mutex> lock(mutex);
    handled = taken;  // the reader is back: what it took before has been handled
    changed.notify_all();
    changed.wait_for(lock, 20ms, [this] { return closed || !inbox.empty(); });
    if (closed || inbox.empty())
      return FALSE;
    pdu = std::move(inbox.front().bytes);
    fromIp = inbox.front().ip;
    fromPort = inbox.front().port;
    inbox.pop_front();
    ++taken;
    return TRUE;
  }

  BOOL WriteTo(const std::vector<BYTE>& pdu, const H323TransportAddress& address) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    written.push_back({pdu, address});
    changed.notify_all();
    return !closed;
  }

  BOOL Close() override
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
    }
    changed.notify_all();
    return H323TransportUDP::Close();
  }

  BOOL IsOpen() const override
  {
    std::lock_guard<std::mutex> lock(mutex);
    return !closed;
  }

  // Hands the reader one datagram and waits until it has been handled.
  void Deliver(const std::vector<BYTE>& bytes, const PIPSocket::Address& ip, WORD port)
  {
    std::unique_lock<std::mutex> lock(mutex);
    inbox.push_back({bytes, ip, port});
    const size_t mine = ++pushed;
    changed.notify_all();
    Check(changed.wait_for(lock, 5s, [&] { return handled >= mine; }));
  }

  size_t WrittenCount() const
  {
    std::lock_guard<std::mutex> lock(mutex);
    return written.size();
  }

  // Waits until more than `count` datagrams were written or `done` holds; FALSE on time-out.
  template <class Done>
  bool WaitWritten(size_t count, std::chrono::milliseconds wait, Done done)
  {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, wait, [&] { return written.size() > count || done(); });
  }

  std::optional<Written> WrittenAt(size_t index) const
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (index >= written.size())
      return std::nullopt;
    return written[index];
  }

  void Poke() { changed.notify_all(); }

 private:
  struct Datagram {
    std::vector<BYTE> bytes;
    PIPSocket::Address ip;
    WORD port;
  };
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<Datagram> inbox;
  std::vector<Written> written;
  size_t pushed = 0, taken = 0, handled = 0;
  bool closed = false;
};

class FuzzEndPoint : public H323EndPoint {
 public:
  FuzzEndPoint()
  {
    SetLocalUserName("8002");
    AddAliasName("Alice");
  }
  void List(H323Connection& connection)
  {
    PWaitAndSignal lock(connectionsMutex);
    connectionsActive[connection.GetCallToken()] = &connection;
  }
  void WaitGone(const PString& token) { WaitForCleared(token); }
};

FuzzEndPoint& Endpoint()
{
  static FuzzEndPoint* endpoint = new FuzzEndPoint;  // lives until the process ends
  return *endpoint;
}

// A call with a signalling channel that goes nowhere; no thread of its own runs.
class FuzzCall : public H323Connection {
 public:
  FuzzCall(FuzzEndPoint& ep, bool answered) : H323Connection(ep, CallReference)
  {
    AttachSignalChannel(std::make_unique<SinkTransport>(ep), answered);
  }
};

H323Connection* NewCall(FuzzEndPoint& endpoint, bool answered)
{
  return new FuzzCall(endpoint, answered);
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

// --- one run ---------------------------------------------------------------------------------

class Run {
 public:
  Run(FuzzEndPoint& ep, uint8_t flags)
      : endpoint(ep),
        flags(flags),
        transport(new ScriptedRasTransport(ep)),
        gatekeeper(std::make_unique<H323Gatekeeper>(ep, transport))
  {
    // Long enough that an answer is never late; every request still waiting at the end is
    // answered (or ended with the client).
    gatekeeper->SetRequestTimeouts(1, PTimeInterval(2000));
    if (flags & Password)
      gatekeeper->SetPassword(GatekeeperPassword);
    ourCall = NewCall(endpoint, (flags & AnsweredCall) != 0);
    listedCall = NewCall(endpoint, true);
    listedToken = listedCall->GetCallToken();
    endpoint.List(*listedCall);  // from here on the cleaner owns it
  }

  ~Run()
  {
    EndRequest();
    CheckWrittenTokens();
    gatekeeper.reset();  // ends the reader and worker (and whatever the worker waits for)
    transport = nullptr;
    delete ourCall;
    endpoint.ClearCall(listedToken);
    endpoint.WaitGone(listedToken);
  }

  void Start()
  {
    if (!(flags & StartRegistered))
      return;
    Ask(Discover, 0);
    Answer(GatekeeperConfirm());
    EndRequest();
    Ask(Register, 0);
    Answer(RegistrationConfirm());
    EndRequest();
  }

  void Record(uint8_t kind, const BYTE* bytes, size_t length)
  {
    if (kind % 5 == Request) {
      if (length >= 1)
        Ask(bytes[0] % RequestKinds, length >= 2 ? bytes[1] : 0);
      return;
    }
    Feed(std::vector<BYTE>(bytes, bytes + length), static_cast<RecordKind>(kind % 5));
  }

 private:
  // A datagram from where the kind says: a reply comes from where our latest request went,
  // a request from the gatekeeper's address (a stranger's from another host, or from
  // another port of the same host). Replies get our latest request's sequence number,
  // except AsSent.
  void Feed(std::vector<BYTE> bytes, RecordKind kind)
  {
    H225_RasMessage pdu;
    const bool decoded = pdu.Decode(bytes) && pdu.IsValid();
    const bool reply = decoded && H323IsRasReply(pdu.GetTag());
    unsigned seq = 0;
    H323TransportAddress requestTo;
    const bool asked = LatestRequest(seq, requestTo);
    if (decoded) {
      CheckTokens(pdu, false);
      if (kind != AsSent && reply && asked) {
        SetReplySequence(pdu, seq);
        std::vector<BYTE> pinned;
        if (pdu.Encode(pinned))
          bytes = std::move(pinned);
      }
    }
    H323TransportAddress from = gatekeeper->GetGatekeeperAddress();
    if (reply && asked)
      from = requestTo;
    PIPSocket::Address ip = Loopback;
    WORD port = GatekeeperPort;
    from.GetIpAndPort(ip, port, GatekeeperPort);
    if (kind == Stranger)
      ip = StrangerHost;
    else if (kind == OtherPort)
      port = port == 65535 ? 1 : port + 1;
    const bool fromGatekeeper = kind == Gatekeeper || kind == AsSent;
    const size_t before = transport->WrittenCount();
    transport->Deliver(bytes, ip, port);
    // The gatekeeper's requests are answered on the worker thread: wait for the answer.
    if (decoded && !reply && fromGatekeeper && H323GetRasSequenceNumber(pdu, seq) &&
        gatekeeper->GetGatekeeperAddress() == H323TransportAddress(ip, port))
      transport->WaitWritten(before, 200ms, [] { return false; });
  }

  // The sequence number of the latest request the client wrote.
  bool LatestRequest(unsigned& seq, H323TransportAddress& to) const
  {
    for (size_t i = transport->WrittenCount(); i-- > 0;) {
      std::optional<ScriptedRasTransport::Written> written = transport->WrittenAt(i);
      H225_RasMessage pdu;
      if (written && pdu.Decode(written->bytes) && !H323IsRasReply(pdu.GetTag()) &&
          H323GetRasSequenceNumber(pdu, seq)) {
        to = written->to;
        return true;
      }
    }
    return false;
  }

  // Our request on a thread of its own (the client blocks its caller); returns once it was
  // written or has ended without being sent. One at a time.
  void Ask(unsigned request, uint8_t argument)
  {
    if (requester.joinable()) {
      if (!requestDone)
        return;
      requester.join();
    }
    requestDone = false;
    const size_t before = transport->WrittenCount();
    requester = std::thread([this, request, argument] {
      H323Gatekeeper& gk = *gatekeeper;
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
          gk.AdmissionRequest(*ourCall, response);
          break;
        }
        case Disengage:
          gk.DisengageRequest(*ourCall, argument % 4);
          break;
        default:
          gk.BandwidthRequest(*ourCall, argument * 40u);
          break;
      }
      requestDone = true;
      transport->Poke();
    });
    transport->WaitWritten(before, 1000ms, [this] { return requestDone.load(); });
  }

  // Answers whatever our request waits for until it has ended: each of the latest requests
  // (the worker's may have come after ours) gets an unknownMessageResponse.
  void EndRequest()
  {
    if (!requester.joinable())
      return;
    for (int round = 0; round < 4 && !requestDone; ++round) {
      const size_t before = transport->WrittenCount();
      int answered = 0;
      for (size_t i = before; i-- > 0 && answered < 4;) {
        std::optional<ScriptedRasTransport::Written> written = transport->WrittenAt(i);
        H225_RasMessage request;
        unsigned seq;
        PIPSocket::Address ip;
        WORD port;
        if (!written || !request.Decode(written->bytes) || H323IsRasReply(request.GetTag()) ||
            !H323GetRasSequenceNumber(request, seq) || !written->to.GetIpAndPort(ip, port, GatekeeperPort))
          continue;
        H225_RasMessage answer;
        answer.Select<H225_UnknownMessageResponse>(H225_RasMessage::e_unknownMessageResponse).m_requestSeqNum = seq;
        std::vector<BYTE> bytes;
        Check(answer.Encode(bytes));
        transport->Deliver(bytes, ip, port);
        ++answered;
      }
      transport->WaitWritten(before, 50ms, [this] { return requestDone.load(); });
    }
    requester.join();
  }

  // A reply to our latest request, from where that went.
  void Answer(H225_RasMessage answer)
  {
    unsigned seq;
    H323TransportAddress to;
    if (!LatestRequest(seq, to))
      return;
    SetReplySequence(answer, seq);
    std::vector<BYTE> bytes;
    Check(answer.Encode(bytes));
    PIPSocket::Address ip;
    WORD port;
    if (to.GetIpAndPort(ip, port, GatekeeperPort))
      transport->Deliver(bytes, ip, port);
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

  // Every token the client sent hashes to its password.
  void CheckWrittenTokens() const
  {
    for (size_t i = 0; i < transport->WrittenCount(); ++i) {
      std::optional<ScriptedRasTransport::Written> written = transport->WrittenAt(i);
      H225_RasMessage pdu;
      Check(written && pdu.Decode(written->bytes));
      CheckTokens(pdu, true);
    }
  }

  FuzzEndPoint& endpoint;
  const uint8_t flags;
  ScriptedRasTransport* transport;  // owned by the gatekeeper client; kept after it
  std::unique_ptr<H323Gatekeeper> gatekeeper;
  H323Connection* ourCall = nullptr;     // the call our requests are about (not listed)
  H323Connection* listedCall = nullptr;  // the call the gatekeeper may ask about
  PString listedToken;
  std::thread requester;
  std::atomic<bool> requestDone{true};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  Run run(Endpoint(), data[0]);
  run.Start();
  size_t at = 1;
  for (int records = 0; records < 48 && at + 3 <= size; ++records) {
    const uint8_t kind = data[at];
    const size_t length = (size_t(data[at + 1]) << 8) | data[at + 2];
    at += 3;
    if (length > size - at)
      break;
    run.Record(kind, data + at, length);
    at += length;
  }
  return 0;
}
