// What the RAS tests share: recording endpoints, a raw UDP gatekeeper and the stand-in gatekeeper.
#include "ras_test_util.h"

#include <h323/h323pdu.h>

#include <thread>

namespace rastest {

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
  return test_support::Eventually(condition, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(20));
}

// --- TestEndPoint --------------------------------------------------------------------------

TestEndPoint::TestEndPoint(const std::vector<std::string> &aliases)
{
  // The first alias becomes the local user name and the rest are added as aliases. An empty list
  // leaves the endpoint's own default name.
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (i == 0)
      SetLocalUserName(aliases[i]);
    else
      AddAliasName(aliases[i]);
  }
  // kTries tries of kTimeoutMs each: 3 × 500 ms.
  SetGatekeeperRequestTimeouts(kTries, PTimeInterval(kTimeoutMs));
}

TestEndPoint::~TestEndPoint()
{
  // The gatekeeper client is removed before the listeners, while the endpoint it works through is
  // still whole.
  RemoveGatekeeper();
  RemoveListener(nullptr);
}

WORD TestEndPoint::ListenOnLoopback()
{
  // Port 0 lets the system pick a free port. On failure the function returns 0, which callers
  // check for.
  if (!StartListener(H323TransportAddress("ip$127.0.0.1:0")))
    return 0;
  PIPSocket::Address ip;
  WORD port = 0;
  // The listener just started is the last one in the list, so back() gives its actual port.
  GetListenerAddresses().back().GetIpAndPort(ip, port);
  return port;
}

// --- TestConnection ------------------------------------------------------------------------

TestConnection::TestConnection(H323EndPoint &ep, unsigned reference, const PString &destination, bool answered)
    : H323Connection(ep, reference)
{
  destinationAlias = destination;
  callAnswered = answered;
  callIdentifier.assign(16, 0);
  conferenceIdentifier.assign(16, 0);
  // The call identifier becomes bytes 0xc0..0xcf and the conference identifier 0x10..0x1f, so
  // tests can match them in the ARQ that the gatekeeper receives.
  for (BYTE i = 0; i < 16; ++i) {
    callIdentifier[i] = static_cast<BYTE>(0xc0 + i);
    conferenceIdentifier[i] = static_cast<BYTE>(0x10 + i);
  }
  // 640 is the bandwidth that the tests expect to see in the ARQ.
  bandwidthAvailable = 640;
}

// --- RawRas --------------------------------------------------------------------------------

RawRas::RawRas()
{
  // Port 0 binds a free port, and the actual port is read back.
  socket.Listen(PIPSocket::Address::GetLoopback(), 0, 0);
  port = socket.GetPort();
}

PString RawRas::Address() const
{
  return PString::psprintf("127.0.0.1:%u", port);
}

bool RawRas::Send(const H225_RasMessage &pdu, WORD to)
{
  std::vector<uint8_t> bytes;
  // Nothing is sent if encoding fails.
  return pdu.Encode(bytes) && SendBytes(bytes, to);
}

bool RawRas::SendBytes(const std::vector<uint8_t> &bytes, WORD to)
{
  return socket.WriteTo(bytes.data(), static_cast<PINDEX>(bytes.size()), PIPSocket::Address::GetLoopback(), to);
}

bool RawRas::Receive(H225_RasMessage &pdu, WORD *from, int timeoutMs)
{
  // One deadline covers all skipped datagrams, so junk cannot stretch the wait beyond timeoutMs.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // 65536 bytes holds any UDP datagram.
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    // The read timeout is reset to the time left on each pass.
    socket.SetReadTimeout(PTimeInterval(left.count()));
    PIPSocket::Address ip;
    WORD senderPort;
    if (!socket.ReadFrom(buffer.data(), static_cast<PINDEX>(buffer.size()), ip, senderPort))
      return false;
    // A datagram that does not decode, or decodes to something invalid, is dropped and the loop
    // reads again.
    if (pdu.Decode(buffer.data(), static_cast<size_t>(socket.GetLastReadCount())) && pdu.IsValid()) {
      if (from != nullptr)
        *from = senderPort;
      return true;
    }
  }
}

bool RawRas::ReceiveTag(unsigned tag, H225_RasMessage &pdu, WORD *from, int timeoutMs)
{
  // Messages of other types are read and discarded, not kept for a later call.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Receive gets only the time left, so the whole call still ends by the first deadline.
    if (left.count() <= 0 || !Receive(pdu, from, static_cast<int>(left.count())))
      return false;
    if (pdu.GetTag() == tag)
      return true;
  }
}

// --- canned answers ------------------------------------------------------------------------

unsigned SequenceNumberOf(const H225_RasMessage &pdu)
{
  // Types not listed, such as the rejects and most confirms, give 0.
  switch (pdu.GetTag()) {
    case H225_RasMessage::e_gatekeeperRequest:
      return unsigned(static_cast<const H225_GatekeeperRequest &>(pdu).m_requestSeqNum);
    case H225_RasMessage::e_registrationRequest:
      return unsigned(static_cast<const H225_RegistrationRequest &>(pdu).m_requestSeqNum);
    case H225_RasMessage::e_unregistrationRequest:
      return unsigned(static_cast<const H225_UnregistrationRequest &>(pdu).m_requestSeqNum);
    case H225_RasMessage::e_admissionRequest:
      return unsigned(static_cast<const H225_AdmissionRequest &>(pdu).m_requestSeqNum);
    case H225_RasMessage::e_disengageRequest:
      return unsigned(static_cast<const H225_DisengageRequest &>(pdu).m_requestSeqNum);
    case H225_RasMessage::e_unknownMessageResponse:
      return unsigned(static_cast<const H225_UnknownMessageResponse &>(pdu).m_requestSeqNum);
    case H225_RasMessage::e_unregistrationConfirm:
      return unsigned(static_cast<const H225_UnregistrationConfirm &>(pdu).m_requestSeqNum);
    case H225_RasMessage::e_infoRequestResponse:
      return unsigned(static_cast<const H225_InfoRequestResponse &>(pdu).m_requestSeqNum);
    default:
      return 0;
  }
}

H225_RasMessage MakeGatekeeperConfirm(unsigned seq, WORD rasPort)
{
  H225_RasMessage m;
  auto &gcf = m.Select<H225_GatekeeperConfirm>(H225_RasMessage::e_gatekeeperConfirm);
  gcf.m_requestSeqNum = seq;
  H323SetH225ProtocolIdentifier(gcf.m_protocolIdentifier);
  gcf.IncludeOptionalField(H225_GatekeeperConfirm::e_gatekeeperIdentifier);
  gcf.m_gatekeeperIdentifier = "raw-gk";
  H323SetTransportAddress(gcf.m_rasAddress, 0x7f000001, rasPort);
  return m;
}

H225_RasMessage MakeRegistrationConfirm(unsigned seq, const char *endpointId, unsigned ttl)
{
  H225_RasMessage m;
  auto &rcf = m.Select<H225_RegistrationConfirm>(H225_RasMessage::e_registrationConfirm);
  rcf.m_requestSeqNum = seq;
  H323SetH225ProtocolIdentifier(rcf.m_protocolIdentifier);
  rcf.m_endpointIdentifier = endpointId;
  // A ttl of 0 leaves the optional timeToLive field out of the confirm.
  if (ttl > 0) {
    rcf.IncludeOptionalField(H225_RegistrationConfirm::e_timeToLive);
    rcf.m_timeToLive = ttl;
  }
  return m;
}

H225_RasMessage MakeAdmissionConfirm(unsigned seq, WORD destPort)
{
  H225_RasMessage m;
  auto &acf = m.Select<H225_AdmissionConfirm>(H225_RasMessage::e_admissionConfirm);
  acf.m_requestSeqNum = seq;
  acf.m_bandWidth = 640;
  // The direct call model makes the client call destPort itself, not through the gatekeeper.
  acf.m_callModel.SetTag(H225_CallModel::e_direct);
  H323SetTransportAddress(acf.m_destCallSignalAddress, 0x7f000001, destPort);
  return m;
}

H225_RasMessage MakeAdmissionReject(unsigned seq, unsigned reason)
{
  H225_RasMessage m;
  auto &arj = m.Select<H225_AdmissionReject>(H225_RasMessage::e_admissionReject);
  arj.m_requestSeqNum = seq;
  arj.m_rejectReason.SetTag(reason);
  return m;
}

H225_RasMessage MakeUnregistrationConfirm(unsigned seq)
{
  H225_RasMessage m;
  m.Select<H225_UnregistrationConfirm>(H225_RasMessage::e_unregistrationConfirm).m_requestSeqNum = seq;
  return m;
}

// --- RunningGatekeeper ---------------------------------------------------------------------

RunningGatekeeper::RunningGatekeeper(standin::GatekeeperOptions options)
{
  if (options.port == 1719)
    options.port = 0;  // never the standard port in a test
  // The callback locks logMutex so that Log can copy the lines while the gatekeeper keeps adding
  // to them.
  gk = std::make_unique<standin::StandinGatekeeper>(options, [this](const std::string &line) {
    std::lock_guard<std::mutex> lock(logMutex);
    log.push_back(line);
  });
  // The outcome is kept for Started. The destructor calls Stop either way.
  started = gk->Start();
}

RunningGatekeeper::~RunningGatekeeper()
{
  gk->Stop();
}

PString RunningGatekeeper::Address() const
{
  return PString::psprintf("127.0.0.1:%u", gk->Port());
}

std::vector<std::string> RunningGatekeeper::Log() const
{
  std::lock_guard<std::mutex> lock(logMutex);
  // A copy is returned, so the caller reads it without holding the lock.
  return log;
}

}  // namespace rastest
