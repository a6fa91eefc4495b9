// The scripted far end of the attack tests.
#include "hostile_peer.h"

#include <h323/h323pdu.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "blocked_thread.h"
#include "eventually.h"

#include <chrono>
#include <fstream>

namespace hostile {

namespace {

using Clock = std::chrono::steady_clock;

// A test peer that talks to the stack over raw sockets rather than through it. Stream owns one TCP
// socket, frames each payload in TPKT on write and reassembles whole frames on read, and each of
// its waits is bounded by a deadline; Listener accepts on a system-chosen loopback port into a
// Stream. CallerModel keeps a private endpoint and an unattached connection only to build the
// signalling messages a far end would send. ScriptedCaller uses one to send a SETUP, follow
// CONNECT to the H.245 address and go through capability exchange and master/slave determination.
// Resources counts this process's threads and descriptors under /proc, so tests can wait for both
// to fall back to an idle level.
int MillisecondsLeft(Clock::time_point deadline)
{
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at zero, so once the deadline has passed poll returns at once and the caller gives up.
  return left > 0 ? int(left) : 0;
}

// Counts the folder's entries except those starting with a dot, or returns -1 when the folder
// cannot be opened.
int CountEntries(const char *folder)
{
  DIR *dir = opendir(folder);
  if (dir == nullptr)
    return -1;
  int count = 0;
  while (dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(dir);
  // While the folder is open, its own descriptor shows in /proc/self/fd, so it is taken off the
  // count.
  return count - (std::string(folder) == "/proc/self/fd" ? 1 : 0);  // the listing's own
}

}  // namespace

// --- Stream ----------------------------------------------------------------------------------

Stream::~Stream()
{
  // Closing in the destructor makes each Stream the owner of its socket.
  Close();
}

bool Stream::Connect(const H323TransportAddress &address, const Options &options)
{
  // Any earlier socket is closed first, so one Stream can be reconnected.
  Close();
  PIPSocket::Address ip;
  WORD port;
  // Only addresses that carry an IP and a port can be used; anything else fails before a socket is
  // made.
  if (!address.GetIpAndPort(ip, port))
    return false;
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  // The buffer is set before connecting, so the reduced size applies from the start of the
  // connection; zero or less keeps the system's size.
  if (options.receiveBuffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof(options.receiveBuffer));
  // An optional local address to send from, bound with port 0 so the system picks the port.
  if (!options.source.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, options.source.c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
      Close();
      return false;
    }
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr = ip;
  remote.sin_port = htons(port);
  // The socket is still blocking here, so connect returns only once the connection is made or
  // refused; non-blocking mode is set right after.
  if (::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof(remote)) != 0) {
    Close();
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // A fresh reader, so no partial frame from an earlier connection is mixed into this one.
  reader = TPKT_StreamReader();
  return true;
}

bool Stream::Write(const std::vector<BYTE> &payload, int timeoutMs)
{
  if (fd < 0)
    return false;
  // The payload goes out with its TPKT header as one frame.
  std::vector<BYTE> frame = TPKT_Encode(payload);
  // One deadline covers the whole frame, however many sends it takes.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < frame.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    // Only would-block and interrupt errors are retried; any other error ends the write with
    // false.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return false;
    pollfd p{fd, POLLOUT, 0};
    // Waits for room to write until the deadline; a timeout or poll error gives false with the
    // frame partly sent.
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0)
      return false;
  }
  return true;
}

bool Stream::Read(std::vector<BYTE> &payload, int timeoutMs)
{
  if (fd < 0)
    return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A frame that is already buffered is returned first, so several frames that came in one
    // receive are handed out one per call.
    if (reader.Next(payload) == TPKT_StreamReader::Frame)
      return true;
    BYTE buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      reader.Feed(buffer, size_t(n));
      continue;
    }
    // Zero means the peer closed the connection, which ends the read with false just like a hard
    // error.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      return false;
    pollfd p{fd, POLLIN, 0};
    // Waits for data until the deadline; after that the read returns false and any partial frame
    // stays in the reader.
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0)
      return false;
  }
}

bool Stream::WaitClosed(int timeoutMs)
{
  // A stream that is not open counts as closed.
  if (fd < 0)
    return true;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    BYTE buffer[65536];
    // Data that still arrives is read and thrown away; only end of stream or a hard error shows
    // that the peer has closed.
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      return true;
    if (n > 0)
      continue;
    pollfd p{fd, POLLIN, 0};
    // Returns false when the deadline passes with the connection still open.
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0)
      return false;
  }
}

void Stream::Adopt(int socket)
{
  // Takes ownership of an accepted socket, closes any earlier one, and makes the new one
  // non-blocking like a connected socket.
  Close();
  fd = socket;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  reader = TPKT_StreamReader();
}

void Stream::Close()
{
  if (fd >= 0)
    ::close(fd);
  // Reset after closing, so a second Close or the destructor does nothing.
  fd = -1;
}

// --- Listener --------------------------------------------------------------------------------

Listener::Listener()
{
  // Port 0 in the bound address lets the system choose the port; getsockname then reads the chosen
  // port back.
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(local);
  // On any failure the constructor returns with address left empty.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
    return;
  address = PString::psprintf("ip$127.0.0.1:%u", unsigned(ntohs(local.sin_port)));
}

Listener::~Listener()
{
  if (fd >= 0)
    ::close(fd);
}

bool Listener::Accept(Stream &stream, int timeoutMs)
{
  // With no listening socket, or nothing pending before the timeout, no stream is handed over.
  pollfd p{fd, POLLIN, 0};
  if (fd < 0 || ::poll(&p, 1, timeoutMs) <= 0)
    return false;
  int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted < 0)
    return false;
  stream.Adopt(accepted);
  return true;
}

bool ReadSignal(const std::vector<BYTE> &bytes, unsigned &type, unsigned &callReference)
{
  H323SignalPDU pdu;
  // Only the Q.931 message type and call reference are reported; the result is false when the
  // octets do not read as a signalling PDU.
  if (!pdu.Read(bytes))
    return false;
  type = pdu.GetQ931().GetMessageType();
  callReference = pdu.GetQ931().GetCallReference();
  return true;
}

// --- CallerModel -----------------------------------------------------------------------------

CallerModel::CallerModel(unsigned callReference, const char *alias, bool tunnelling)
{
  endpoint.SetLocalUserName(alias);
  // The model always has fast start off, and tunnelling follows the argument. The connection is
  // never attached to a transport; the builders below use it as the source of the call's
  // identifiers.
  model = std::make_unique<H323Connection>(
      endpoint, callReference,
      H323Connection::FastStartOptionDisable |
          (tunnelling ? H323Connection::H245TunnelingOptionEnable : H323Connection::H245TunnelingOptionDisable));
}

CallerModel::~CallerModel() = default;

std::vector<BYTE> CallerModel::Setup(const PString &destinationAlias, const H323TransportAddress &address)
{
  H323SignalPDU setup;
  setup.BuildSetup(*model, destinationAlias, address);
  // The Q.931 and H.225.0 octets without TPKT framing, which Stream::Write adds.
  return setup.Write();
}

std::vector<BYTE> CallerModel::Facility(unsigned reason, const PString &forwardParty)
{
  H323SignalPDU pdu;
  H225_Facility_UUIE *facility = pdu.BuildFacility(*model, FALSE);
  facility->m_reason.SetTag(reason);
  PString alias = forwardParty, host;
  PINDEX at = forwardParty.Find('@');
  if (at != P_MAX_INDEX) {
    alias = forwardParty.Left(at);
    host = forwardParty.Mid(at + 1);
  }
  if (!alias.IsEmpty()) {
    H225_AliasAddress address;
    // The alias is included only when it converts to an H.225.0 alias address.
    if (H323SetAliasAddress(address, std::string_view(alias))) {
      facility->IncludeOptionalField(H225_Facility_UUIE::e_alternativeAliasAddress);
      facility->m_alternativeAliasAddress.Append(address);
    }
  }
  // Port 1720 is used when the host names none, and the address is included only when it converts.
  if (!host.IsEmpty() && H323TransportAddress(host, 1720).SetPDU(facility->m_alternativeAddress))
    facility->IncludeOptionalField(H225_Facility_UUIE::e_alternativeAddress);
  return pdu.Write();
}

std::vector<BYTE> CallerModel::Connect()
{
  H323SignalPDU pdu;
  pdu.BuildConnect(*model);
  return pdu.Write();
}

std::vector<BYTE> CallerModel::StatusEnquiry()
{
  H323SignalPDU enquiry;
  // The whole Q.931 part is replaced by a bare STATUS ENQUIRY with the model's call reference,
  // marked as not from the destination and carrying no user-user body.
  enquiry.GetQ931() = Q931(Q931::StatusEnquiryMsg, model->GetCallReference(), false);
  return enquiry.Write();
}

std::vector<BYTE> CallerModel::Tunnelled(const std::vector<std::vector<BYTE>> &h245)
{
  H323SignalPDU pdu;
  // TRUE gives a FACILITY with an empty body, so only the tunnelled elements carry content.
  pdu.BuildFacility(*model, TRUE);
  H225_H323_UU_PDU &uu = pdu.GetUserInformation().m_h323_uu_pdu;
  uu.IncludeOptionalField(H225_H323_UU_PDU::e_h245Control);
  // Each H.245 message becomes one octet string, in the given order.
  for (const std::vector<BYTE> &control : h245)
    uu.m_h245Control.Append() = control;
  return pdu.Write();
}

// --- H.245 -----------------------------------------------------------------------------------

typedef H245_MultimediaSystemControlMessage M;

M UnknownRequest(size_t size)
{
  // A non-standard request whose data is size octets of one repeated value, so the test can choose
  // its length.
  M pdu = RequestPDU(H245_RequestMessage::e_nonStandard);
  H245_NonStandardParameter &data = pdu.GetAs<H245_RequestMessage>().GetAs<H245_NonStandardMessage>().m_nonStandardData;
  H245_NonStandardIdentifier_h221NonStandard &id =
      data.m_nonStandardIdentifier.Select<H245_NonStandardIdentifier_h221NonStandard>(
          H245_NonStandardIdentifier::e_h221NonStandard);
  id.m_t35CountryCode = 181;
  id.m_t35Extension = 0;
  id.m_manufacturerCode = 1;
  data.m_data = std::vector<BYTE>(size, 0x55);
  return pdu;
}

M OpenAudio(unsigned channel, unsigned session)
{
  M pdu = RequestPDU(H245_RequestMessage::e_openLogicalChannel);
  H245_OpenLogicalChannel &open = pdu.GetAs<H245_RequestMessage>().GetAs<H245_OpenLogicalChannel>();
  open.m_forwardLogicalChannelNumber = channel;
  open.m_forwardLogicalChannelParameters.m_dataType.Select<H245_AudioCapability>(H245_DataType::e_audioData)
      .Select<PASN_Integer>(H245_AudioCapability::e_g711Alaw64k) = 30;
  H245_H2250LogicalChannelParameters &params =
      open.m_forwardLogicalChannelParameters.m_multiplexParameters.Select<H245_H2250LogicalChannelParameters>(
          H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters);
  params.m_sessionID = session;
  params.IncludeOptionalField(H245_H2250LogicalChannelParameters::e_mediaControlChannel);
  H323SetTransportAddress(params.m_mediaControlChannel, 0x7f000001, 9);
  return pdu;
}

std::vector<BYTE> Encode(const M &pdu)
{
  std::vector<BYTE> bytes;
  // Returns the encoded octets as the encoder leaves them.
  pdu.Encode(bytes);
  return bytes;
}

// --- ScriptedCaller --------------------------------------------------------------------------

bool ScriptedCaller::Call(const H323TransportAddress &address, const Stream::Options &options)
{
  // The SETUP to alias 8002 carries the dialled address; the options apply to both the signalling
  // connection and the control connection.
  if (!signalling.Connect(address, options) || !signalling.Write(model.Setup("8002", address)))
    return false;
  std::vector<BYTE> bytes;
  // Messages other than CONNECT, such as CALL PROCEEDING or ALERTING, are skipped; a read timeout
  // or a closed stream ends the call with false.
  while (signalling.Read(bytes)) {
    H323SignalPDU pdu;
    if (!pdu.Read(bytes))
      return false;
    // The called side ended the call, so there is no H.245 address to follow.
    if (pdu.GetQ931().GetMessageType() == Q931::ReleaseCompleteMsg)
      return false;
    if (pdu.GetBodyTag() != H225_H323_UU_PDU_h323_message_body::e_connect)
      continue;
    const H225_Connect_UUIE &connect = pdu.GetUserInformation().m_h323_uu_pdu.m_h323_message_body;
    // Without an H.245 address in CONNECT, there is no separate control channel to open.
    if (!connect.HasOptionalField(H225_Connect_UUIE::e_h245Address))
      return false;
    return control.Connect(H323TransportAddress(connect.m_h245Address), options);
  }
  return false;
}

bool ScriptedCaller::Send(const M &pdu)
{
  return control.Write(Encode(pdu));
}

bool ScriptedCaller::Expect(unsigned type, unsigned tag, M &found, int timeoutMs)
{
  // Messages set aside by earlier calls are searched first, oldest first.
  for (auto it = backlog.begin(); it != backlog.end(); ++it) {
    if (Matches(*it, type, tag)) {
      found = *it;
      backlog.erase(it);
      return true;
    }
  }
  std::vector<BYTE> bytes;
  while (control.Read(bytes, timeoutMs)) {
    M pdu;
    // An undecodable message ends the wait with false.
    if (!pdu.Decode(bytes))
      return false;
    if (Matches(pdu, type, tag)) {
      found = pdu;
      return true;
    }
    // Any other message waits in the backlog for a later Expect, so the order in which the stack
    // sends its messages does not matter.
    backlog.push_back(pdu);
  }
  return false;
}

bool ScriptedCaller::Negotiate()
{
  M pdu;
  // The stack sends its capability set first; it is acknowledged with its own sequence number
  // before master/slave determination is awaited.
  if (!Expect(M::e_request, H245_RequestMessage::e_terminalCapabilitySet, pdu))
    return false;
  if (!Send(h245_script::CapabilitySetAck(
          pdu.GetAs<H245_RequestMessage>().GetAs<H245_TerminalCapabilitySet>().m_sequenceNumber.GetValue())) ||
      !Expect(M::e_request, H245_RequestMessage::e_masterSlaveDetermination, pdu))
    return false;
  // Answered with the master decision, then this side's A-law capability set, which the stack must
  // acknowledge.
  if (!Send(h245_script::MasterDecision()))
    return false;
  return Send(h245_script::AlawCapabilitySet()) &&
         Expect(M::e_response, H245_ResponseMessage::e_terminalCapabilitySetAck, pdu);
}

// --- Resources -------------------------------------------------------------------------------

Resources Resources::Now()
{
  Resources now;
  // Each entry of /proc/self/task is one thread of this process.
  now.threads = CountEntries("/proc/self/task");
  now.descriptors = CountEntries("/proc/self/fd");
  return now;
}

::testing::AssertionResult BackToIdle(const Resources &idle)
{
  Resources now;
  // Eventually repeats the check until both counts are at or below the idle ones, so threads and
  // sockets that are still closing after a call are given time to go.
  if (test_support::Eventually([&] {
        now = Resources::Now();
        return now.threads <= idle.threads && now.descriptors <= idle.descriptors;
      }))
    return ::testing::AssertionSuccess();
  std::string names;
  // On failure, the message lists both counts and each thread's name, showing which threads
  // remain.
  for (const std::string &name : test_support::ThreadNames())
    names += " \"" + name + "\"";
  return ::testing::AssertionFailure() << now.threads << " threads and " << now.descriptors << " descriptors, idle "
                                       << idle.threads << " and " << idle.descriptors << "; threads:" << names;
}

}  // namespace hostile
