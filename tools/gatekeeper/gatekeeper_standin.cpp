// StandinGatekeeper: a small H.323 gatekeeper for tests and the demo.
#include "gatekeeper_standin.h"

#include "standin_script.h"

#include <h323/gkclient.h>
#include <h323/h235auth.h>
#include <h323/h323pdu.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the address in host byte order, as every ip in this file is kept, and turns it into dotted
// text; htonl puts it back in network order for inet_ntop.
std::string IpText(uint32_t ip)
{
  char text[INET_ADDRSTRLEN] = {};
  in_addr a;
  a.s_addr = htonl(ip);
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::string AddressText(uint32_t ip, uint16_t port)
{
  return IpText(ip) + ":" + std::to_string(port);
}

// The aliases as text, in order (forms without a text are left out).
std::vector<std::string> AliasTexts(const PASN_ArrayOf<H225_AliasAddress> &aliases)
{
  std::vector<std::string> texts;
  // Aliases whose text form comes back empty are skipped. An array holding only such aliases
  // yields an empty vector, which OnRegistrationRequest refuses as invalidAlias.
  for (const auto &alias : aliases) {
    std::string text = H323GetAliasAddressString(alias);
    if (!text.empty())
      texts.push_back(std::move(text));
  }
  return texts;
}

// "8001" or "8001 (+2 aliases)": the first alias names the endpoint in the log; the others
// may include a password and are only counted.
std::string Who(const std::vector<std::string> &aliases)
{
  if (aliases.empty())
    return "(no alias)";
  std::string who = aliases.front();
  // Example: {"8001", "secret", "x"} gives "8001 (+2 aliases)", and two aliases give the singular
  // "(+1 alias)".
  if (aliases.size() > 1)
    who += " (+" + std::to_string(aliases.size() - 1) + (aliases.size() == 2 ? " alias)" : " aliases)");
  return who;
}

const char *ReasonName(const PASN_Choice &reason)
{
  // A tag without a name gives null here, and "?" stands in its place so the log concatenation
  // always has text.
  const char *name = reason.GetTagName();
  return name != nullptr ? name : "?";
}

// The local address that reaches `peer` (for the GCF when bound to every interface).
uint32_t RouteTo(uint32_t peer)
{
  // Connecting a UDP socket sends nothing; it only makes the kernel choose a route and a local
  // address, which getsockname then reads. On any failure the loopback address is returned.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return INADDR_LOOPBACK;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(peer);
  sa.sin_port = htons(1719);
  socklen_t len = sizeof sa;
  uint32_t local = INADDR_LOOPBACK;
  if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
    local = ntohl(sa.sin_addr.s_addr);
  ::close(fd);
  return local;
}

}  // namespace

// --- options -------------------------------------------------------------------------------

bool ParseListenAddress(const std::string &text, std::string &host, uint16_t &port, std::string *error)
{
  const size_t colon = text.rfind(':');
  host = text.substr(0, colon);
  port = 1719;
  if (colon != std::string::npos) {
    auto value = ParseNumber(text.substr(colon + 1), 0, 65535);
    if (!value) {
      if (error)
        *error = "bad port in \"" + text + "\"";
      return false;
    }
    port = static_cast<uint16_t>(*value);
  }
  in_addr a;
  // Only dotted IPv4 text is accepted; a host name fails inet_pton.
  if (host.empty() || inet_pton(AF_INET, host.c_str(), &a) != 1) {
    if (error)
      *error = "not a dotted IPv4 address: \"" + host + "\"";
    return false;
  }
  return true;
}

// Reads lines of the form "number password" into accounts. It stops at the first bad line and
// returns false, and accounts may already hold the lines read before it.
bool ReadAccountsFile(const std::string &path, std::map<std::string, std::string> &accounts, std::string *error)
{
  std::ifstream in(path);
  if (!in) {
    if (error)
      *error = "cannot read " + path;
    return false;
  }
  std::string line;
  // number starts at 1 so the error message names the line as an editor counts it.
  for (int number = 1; std::getline(in, line); ++number) {
    // Everything from '#' onward is a comment; a line left blank by that is skipped.
    const size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.erase(hash);
    std::istringstream words(line);
    std::string account, password, extra;
    if (!(words >> account))
      continue;
    // Exactly two words are required: one word or three words fail the whole file.
    if (!(words >> password) || (words >> extra)) {
      if (error)
        *error = path + " line " + std::to_string(number) + ": want \"number password\"";
      return false;
    }
    // A repeated account number keeps the last password read.
    accounts[account] = password;
  }
  return true;
}

// --- life ----------------------------------------------------------------------------------

StandinGatekeeper::StandinGatekeeper(GatekeeperOptions opts, LogSink sink)
    : options_(std::move(opts)), log_(std::move(sink))
{}

// Stop ends the loop and closes the socket, so destroying a running gatekeeper also shuts it down.
StandinGatekeeper::~StandinGatekeeper()
{
  Stop();
}

void StandinGatekeeper::SetPacketTap(PacketTap packetTap)
{
  // tap_ is called from OnDatagram with true for each inbound datagram and from Send with false
  // for each outbound one.
  tap_ = std::move(packetTap);
}

bool StandinGatekeeper::Start(std::string *error)
{
  // fail closes any socket made earlier in this call and resets sock_ to -1, so a later Start or
  // Stop does not touch a closed descriptor.
  auto fail = [&](const std::string &why) {
    if (error)
      *error = why;
    if (sock_ >= 0)
      ::close(sock_);
    sock_ = -1;
    return false;
  };
  in_addr a;
  if (inet_pton(AF_INET, options_.host.c_str(), &a) != 1)
    return fail("not a dotted IPv4 address: \"" + options_.host + "\"");
  if (!options_.allowAny && !IsLoopbackIPv4(a.s_addr))
    return fail("refusing to listen on " + options_.host + " outside 127.0.0.0/8 (--allow-any permits it)");
  // Nonblocking, so Run can drain the socket with recvfrom until it returns an error instead of
  // blocking there.
  sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock_ < 0)
    return fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = a;
  sa.sin_port = htons(options_.port);
  if (::bind(sock_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
    return fail("cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " +
                std::strerror(errno));
  socklen_t len = sizeof sa;
  ::getsockname(sock_, reinterpret_cast<sockaddr *>(&sa), &len);
  boundIp_ = ntohl(sa.sin_addr.s_addr);
  boundPort_ = ntohs(sa.sin_port);
  // The stop descriptor must exist before Run starts, because Run polls it together with the
  // socket and returns once it becomes readable.
  if (!loop_.Open())
    return fail("cannot make the stop descriptor");
  loop_.Start([this] { Run(); });
  return true;
}

void StandinGatekeeper::Stop()
{
  // loop_ is stopped first and the socket closed after. sock_ is set to -1 so a second Stop, as
  // from the destructor, does not close it again.
  loop_.Stop();
  if (sock_ >= 0)
    ::close(sock_);
  sock_ = -1;
}

std::string StandinGatekeeper::Address() const
{
  // Uses the host as configured but boundPort_, so after Start with port 0 it shows the port
  // actually bound.
  return options_.host + ":" + std::to_string(boundPort_);
}

void StandinGatekeeper::Log(const std::string &line)
{
  // Logging is optional; without a sink the lines are dropped.
  if (log_)
    log_(line);
}

std::vector<StandinGatekeeper::Registration> StandinGatekeeper::Registrations() const
{
  // Registrations, IsRegistered and GetCounters take mutex_ because the handlers called from Run
  // change entries_ and counters_. Each returns a copy or a plain answer, never a reference into
  // the map.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Registration> list;
  for (const auto &[id, entry] : entries_)
    list.push_back(entry.info);
  return list;
}

bool StandinGatekeeper::IsRegistered(const std::string &alias) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &[id, entry] : entries_)
    if (std::find(entry.info.aliases.begin(), entry.info.aliases.end(), alias) != entry.info.aliases.end())
      return true;
  return false;
}

StandinGatekeeper::Counters StandinGatekeeper::GetCounters() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

// --- the loop ------------------------------------------------------------------------------

int StandinGatekeeper::PollTimeout() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  // The wait is capped at 1000 ms. Each entry with a nonzero timeToLive can shorten it to the
  // milliseconds left before it expires, rounded up, and an entry already due gives 0. Example:
  // entries due in 300.2 ms and in 5 s give 301.
  int timeout = 1000;
  const auto now = Clock::now();
  for (const auto &[id, entry] : entries_) {
    // A timeToLive of 0 means the registration never expires, so it is left out here and in
    // Expire.
    if (entry.info.timeToLive == 0)
      continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(entry.expires - now).count();
    timeout = std::min<int>(timeout, static_cast<int>(std::max<long>(left, 0)));
  }
  return timeout;
}

void StandinGatekeeper::Run()
{
  // 65536 octets hold any UDP datagram, so recvfrom does not truncate one.
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    pollfd fds[2] = {{sock_, POLLIN, 0}, {loop_.StopFd(), POLLIN, 0}};
    // The timeout comes from PollTimeout so that Expire runs soon after the earliest registration
    // falls due, even with no traffic.
    const int n = ::poll(fds, 2, PollTimeout());
    if (n < 0 && errno != EINTR)
      return;
    // The stop descriptor takes precedence over pending datagrams: once it is readable Run returns
    // without reading the socket.
    if (fds[1].revents != 0)
      return;
    // Expire runs after every wakeup, whether it came from a datagram, a timeout or EINTR.
    Expire();
    // On a timeout or EINTR (n <= 0) there is nothing to read, so the loop goes back to poll.
    if (n <= 0 || (fds[0].revents & POLLIN) == 0)
      continue;
    // The socket is nonblocking, so this inner loop reads every queued datagram and stops at the
    // first error, normally when none is left.
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t got = ::recvfrom(sock_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
      if (got < 0)
        break;
      // Each datagram is copied into a vector of exactly got octets, and the sender's address and
      // port are turned into host order as the handlers expect.
      OnDatagram(std::vector<uint8_t>(buffer.begin(), buffer.begin() + got), ntohl(from.sin_addr.s_addr),
                 ntohs(from.sin_port));
    }
  }
}

void StandinGatekeeper::Expire()
{
  // Log lines are collected under the lock and written after it is released, so the sink never
  // runs while mutex_ is held.
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    for (auto it = entries_.begin(); it != entries_.end();) {
      // An entry expires once its expires time is reached; its identifier and first alias, or "-"
      // without aliases, go to the log.
      if (it->second.info.timeToLive != 0 && it->second.expires <= now) {
        lines.push_back("expired: " + it->first + " " +
                        (it->second.info.aliases.empty() ? std::string("-") : it->second.info.aliases.front()));
        ++counters_.expired;
        // erase returns the next iterator, which keeps the walk valid while removing entries.
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto &line : lines)
    Log(line);
}

void StandinGatekeeper::Send(const H225_RasMessage &pdu, uint32_t ip, uint16_t port)
{
  std::vector<uint8_t> bytes;
  // A PDU that does not encode is logged and nothing is sent, so the tap sees only PDUs that did
  // encode.
  if (!pdu.Encode(bytes)) {
    Log("cannot encode " + std::string(pdu.GetTagName()) + " for " + AddressText(ip, port));
    return;
  }
  if (tap_)
    tap_(false, bytes, ip, port);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(ip);
  to.sin_port = htons(port);
  ::sendto(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

void StandinGatekeeper::OnDatagram(const std::vector<uint8_t> &bytes, uint32_t ip, uint16_t port)
{
  // The tap sees every datagram, including those that fail to decode below.
  if (tap_)
    tap_(true, bytes, ip, port);
  H225_RasMessage pdu;
  unsigned seq = 0;
  // Datagrams that do not decode or are invalid get no answer, only a count and a log line.
  if (!pdu.Decode(bytes) || !pdu.IsValid()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++counters_.ignored;
    }
    Log("junk: " + std::to_string(bytes.size()) + " octets from " + AddressText(ip, port) + " dropped");
    return;
  }
  // Replies to this gatekeeper's own requests go to OnReply by sequence number. A reply without
  // one, or one matching no waiting request, is counted as ignored.
  if (H323IsRasReply(pdu.GetTag())) {
    if (!H323GetRasSequenceNumber(pdu, seq) || !OnReply(pdu, seq, ip, port)) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++counters_.ignored;
    }
    return;
  }
  // Each request kind below has its own handler; any other decoded message goes to OnUnknown.
  switch (pdu.GetTag()) {
    case H225_RasMessage::e_gatekeeperRequest:
      OnGatekeeperRequest(pdu, ip, port);
      break;
    case H225_RasMessage::e_registrationRequest:
      OnRegistrationRequest(pdu, ip, port);
      break;
    case H225_RasMessage::e_unregistrationRequest:
      OnUnregistrationRequest(pdu, ip, port);
      break;
    case H225_RasMessage::e_admissionRequest:
      OnAdmissionRequest(pdu, ip, port);
      break;
    case H225_RasMessage::e_disengageRequest:
      OnDisengageRequest(pdu, ip, port);
      break;
    case H225_RasMessage::e_bandwidthRequest:
      OnBandwidthRequest(pdu, ip, port);
      break;
    default:
      OnUnknown(pdu, bytes, ip, port);
      break;
  }
}

bool StandinGatekeeper::OnReply(const H225_RasMessage &pdu, unsigned seq, uint32_t ip, uint16_t port)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiting_.find(seq);
    // A reply is taken only from the address the request went to, and only once. A second reply
    // with the same sequence number, or one from elsewhere, returns false and is counted as
    // ignored.
    if (it == waiting_.end() || it->second->ip != ip || it->second->port != port || it->second->done)
      return false;
    it->second->reply = pdu;
    it->second->done = true;
  }
  // notify_all runs after the lock is released and wakes every waiting Ask. Each one checks its
  // own done flag, so only the Ask that owns this sequence number goes on.
  answered_.notify_all();
  return true;
}

void StandinGatekeeper::OnUnknown(const H225_RasMessage &pdu, const std::vector<uint8_t> &bytes, uint32_t ip,
                                  uint16_t port)
{
  unsigned seq;
  // Without a readable sequence number no unknownMessageResponse can name the request, so the
  // message is only counted.
  if (!H323GetRasSequenceNumber(pdu, seq)) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.ignored;
    return;
  }
  H225_RasMessage answer;
  auto &umr = answer.Select<H225_UnknownMessageResponse>(H225_RasMessage::e_unknownMessageResponse);
  umr.m_requestSeqNum = seq;
  umr.IncludeOptionalField(H225_UnknownMessageResponse::e_messageNotUnderstood);
  // The whole received datagram is sent back in messageNotUnderstood.
  umr.m_messageNotUnderstood.SetValue(bytes.data(), bytes.size());
  Send(answer, ip, port);
  Log(std::string(pdu.GetTagName()) + " from " + AddressText(ip, port) + " -> unknownMessageResponse");
}

// --- registrations -------------------------------------------------------------------------

StandinGatekeeper::Entry *StandinGatekeeper::FindByIdentifier(const std::string &id)
{
  // These lookups take no lock: every caller holds mutex_ both while calling them and while using
  // the returned pointer, because erasing the entry would invalidate it.
  auto it = entries_.find(id);
  return it != entries_.end() ? &it->second : nullptr;
}

StandinGatekeeper::Entry *StandinGatekeeper::FindByAlias(const std::string &alias)
{
  // Linear search over all entries; the first entry found that holds the alias is returned.
  for (auto &[id, entry] : entries_)
    if (std::find(entry.info.aliases.begin(), entry.info.aliases.end(), alias) != entry.info.aliases.end())
      return &entry;
  return nullptr;
}

StandinGatekeeper::Entry *StandinGatekeeper::FindSender(const std::string &id, uint32_t ip, uint16_t port)
{
  Entry *entry = FindByIdentifier(id);
  // An identifier counts only when the message comes from the RAS address that registered it; a
  // known identifier sent from another address gives null.
  return entry != nullptr && entry->rasIp == ip && entry->rasPort == port ? entry : nullptr;
}

bool StandinGatekeeper::CheckPassword(const std::vector<std::string> &aliases,
                                      const PASN_ArrayOf<H225_CryptoH323Token> *tokens, std::string &why) const
{
  // With no accounts configured every request passes.
  if (options_.accounts.empty())
    return true;
  // First check: if the first alias names an account, the second alias must equal its password.
  // With account "8001 pw": {"8001","pw"} passes, {"8001"} fails with "no password", {"8001","xx"}
  // fails with "wrong password", and {"9000"} passes because 9000 has no account.
  if (!aliases.empty()) {
    auto account = options_.accounts.find(aliases.front());
    if (account != options_.accounts.end() && (aliases.size() < 2 || aliases[1] != account->second)) {
      why = aliases.size() < 2 ? "no password" : "wrong password";
      return false;
    }
  }
  if (tokens != nullptr) {
    // Second check: each cryptoEPPwdHash token whose alias names an account must verify against
    // that password. Tokens of other kinds, or tokens naming no account, are ignored, so a request
    // without tokens passes this part.
    for (const auto &token : *tokens) {
      if (token.GetTag() != H225_CryptoH323Token::e_cryptoEPPwdHash)
        continue;
      const auto &hash = token.GetAs<H225_CryptoH323Token_cryptoEPPwdHash>();
      auto account = options_.accounts.find(H323GetAliasAddressString(hash.m_alias));
      if (account != options_.accounts.end() && !H235CheckEPPwdHash(token, account->second)) {
        why = "password hash does not match";
        return false;
      }
    }
  }
  return true;
}

void StandinGatekeeper::OnGatekeeperRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port)
{
  // OnDatagram calls this only for gatekeeperRequest, so the message converts to the GRQ
  // alternative.
  const H225_GatekeeperRequest &grq = pdu;
  H225_RasMessage answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.gatekeeperRequests;
  }
  // A GRQ that names no gatekeeper, or names this one, gets a GCF; only one naming a different
  // identifier is refused.
  if (grq.HasOptionalField(H225_GatekeeperRequest::e_gatekeeperIdentifier) &&
      grq.m_gatekeeperIdentifier.AsUtf8() != options_.identifier) {
    auto &grj = answer.Select<H225_GatekeeperReject>(H225_RasMessage::e_gatekeeperReject);
    grj.m_requestSeqNum = grq.m_requestSeqNum;
    H323SetH225ProtocolIdentifier(grj.m_protocolIdentifier);
    grj.IncludeOptionalField(H225_GatekeeperReject::e_gatekeeperIdentifier);
    grj.m_gatekeeperIdentifier = options_.identifier;
    grj.m_rejectReason.SetTag(H225_GatekeeperRejectReason::e_terminalExcluded);
    Send(answer, ip, port);
    Log("GRQ from " + AddressText(ip, port) + " for another gatekeeper -> GRJ terminalExcluded");
    return;
  }
  auto &gcf = answer.Select<H225_GatekeeperConfirm>(H225_RasMessage::e_gatekeeperConfirm);
  gcf.m_requestSeqNum = grq.m_requestSeqNum;
  H323SetH225ProtocolIdentifier(gcf.m_protocolIdentifier);
  gcf.IncludeOptionalField(H225_GatekeeperConfirm::e_gatekeeperIdentifier);
  gcf.m_gatekeeperIdentifier = options_.identifier;
  H323SetTransportAddress(gcf.m_rasAddress, boundIp_ != 0 ? boundIp_ : RouteTo(ip), boundPort_);
  Send(answer, ip, port);
  Log("GRQ from " + AddressText(ip, port) + " -> GCF " + options_.identifier);
}

// reason is a RegistrationRejectReason tag, and why is the log prefix to which the reason's name
// is appended.
void StandinGatekeeper::RejectRegistration(unsigned seq, unsigned reason, uint32_t ip, uint16_t port,
                                           const std::string &why)
{
  H225_RasMessage answer;
  auto &rrj = answer.Select<H225_RegistrationReject>(H225_RasMessage::e_registrationReject);
  rrj.m_requestSeqNum = seq;
  H323SetH225ProtocolIdentifier(rrj.m_protocolIdentifier);
  rrj.m_rejectReason.SetTag(reason);
  rrj.IncludeOptionalField(H225_RegistrationReject::e_gatekeeperIdentifier);
  rrj.m_gatekeeperIdentifier = options_.identifier;
  Send(answer, ip, port);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.registrationRejects;
  }
  Log(why + " -> RRJ " + ReasonName(rrj.m_rejectReason));
}

void StandinGatekeeper::OnRegistrationRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port)
{
  const H225_RegistrationRequest &rrq = pdu;
  // An RRQ with keepAlive set is a refresh and goes to OnKeepAlive; everything below handles a
  // full registration.
  if (rrq.HasOptionalField(H225_RegistrationRequest::e_keepAlive) && rrq.m_keepAlive) {
    OnKeepAlive(rrq, ip, port);
    return;
  }
  const unsigned seq = static_cast<unsigned>(rrq.m_requestSeqNum);
  std::vector<std::string> aliases;
  if (rrq.HasOptionalField(H225_RegistrationRequest::e_terminalAlias))
    aliases = AliasTexts(rrq.m_terminalAlias);
  const std::string who = "RRQ from " + AddressText(ip, port) + " " + Who(aliases);
  // A registration needs at least one alias with text.
  if (aliases.empty()) {
    RejectRegistration(seq, H225_RegistrationRejectReason::e_invalidAlias, ip, port, who);
    return;
  }
  std::string why;
  if (!CheckPassword(aliases,
                     rrq.HasOptionalField(H225_RegistrationRequest::e_cryptoTokens) ? &rrq.m_cryptoTokens : nullptr,
                     why)) {
    RejectRegistration(seq, H225_RegistrationRejectReason::e_securityDenial, ip, port, who + " (" + why + ")");
    return;
  }
  // With accounts the second alias is the password: checked above, never registered.
  std::vector<std::string> registered = aliases;
  // Example with accounts: the aliases {"8001","pw","x"} register as {"8001","x"}. Without
  // accounts all aliases register.
  if (!options_.accounts.empty() && registered.size() >= 2)
    registered.erase(registered.begin() + 1);

  uint32_t signalIp = 0;
  uint16_t signalPort = 0;
  bool haveSignal = false;
  // The first call signal address with a nonzero ip and port is taken. An RRQ offering none is
  // refused, because admissions route calls to this address.
  for (const auto &address : rrq.m_callSignalAddress)
    if (H323GetTransportAddress(address, signalIp, signalPort) && signalIp != 0 && signalPort != 0) {
      haveSignal = true;
      break;
    }
  if (!haveSignal) {
    RejectRegistration(seq, H225_RegistrationRejectReason::e_invalidCallSignalAddress, ip, port, who);
    return;
  }

  // options_.timeToLive 0 means no limit. Examples: option 60 with a requested 30 grants 30, and
  // with a requested 300 grants 60; option 0 with a requested 120 grants 120; a request without
  // timeToLive gets the option unchanged.
  unsigned granted = options_.timeToLive;
  if (rrq.HasOptionalField(H225_RegistrationRequest::e_timeToLive) && rrq.m_timeToLive > 0) {
    // The requested value is clamped to the unsigned range before the cast.
    const unsigned wanted = static_cast<unsigned>(std::min<int64_t>(rrq.m_timeToLive, 0xffffffffu));
    granted = granted == 0 ? wanted : std::min(granted, wanted);
  }

  std::string endpointId;
  std::string duplicate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The same endpoint registering again (restart, or a refused keep-alive) replaces its
    // old registration; anyone else with one of its aliases is refused.
    auto same = [&](const Entry &e) {
      // The same endpoint means the same RAS address, or the same call signal address, as this
      // request.
      return (e.rasIp == ip && e.rasPort == port) || (e.signalIp == signalIp && e.signalPort == signalPort);
    };
    // Only entries of other endpoints are checked against the aliases to register, and the walk
    // stops at the first clash.
    for (auto it = entries_.begin(); it != entries_.end() && duplicate.empty(); ++it)
      if (!same(it->second))
        for (const auto &alias : registered)
          if (std::find(it->second.info.aliases.begin(), it->second.info.aliases.end(), alias) !=
              it->second.info.aliases.end())
            duplicate = alias;
    if (duplicate.empty()) {
      // Every old entry of this endpoint is removed before the new one is added, so a
      // re-registration gets a fresh identifier instead of reusing the old one.
      for (auto it = entries_.begin(); it != entries_.end();)
        it = same(it->second) ? entries_.erase(it) : std::next(it);
      // nextEndpoint_ only grows, so identifiers such as "ep-1" and "ep-2" are not reused while
      // the object lives.
      endpointId = "ep-" + std::to_string(nextEndpoint_++);
      Entry &entry = entries_[endpointId];
      entry.info.endpointIdentifier = endpointId;
      entry.info.aliases = registered;
      entry.info.signalAddress = AddressText(signalIp, signalPort);
      entry.info.rasAddress = AddressText(ip, port);
      entry.info.timeToLive = granted;
      entry.rasIp = ip;
      entry.rasPort = port;
      entry.signalIp = signalIp;
      entry.signalPort = signalPort;
      // The 250 ms are added beyond the granted seconds: an entry with ttl 60 is removed by Expire
      // 60.25 s after the RCF, not at the exact deadline.
      entry.expires = Clock::now() + std::chrono::seconds(granted) + std::chrono::milliseconds(250);
      ++counters_.registrations;
    }
  }
  if (!duplicate.empty()) {
    // As in Who, only the first alias is named in the log; any other clashing alias appears as "an
    // alias".
    RejectRegistration(seq, H225_RegistrationRejectReason::e_duplicateAlias, ip, port,
                       who + " (" + (duplicate == aliases.front() ? duplicate : std::string("an alias")) +
                           " is registered elsewhere)");
    return;
  }

  H225_RasMessage answer;
  auto &rcf = answer.Select<H225_RegistrationConfirm>(H225_RasMessage::e_registrationConfirm);
  rcf.m_requestSeqNum = seq;
  H323SetH225ProtocolIdentifier(rcf.m_protocolIdentifier);
  rcf.IncludeOptionalField(H225_RegistrationConfirm::e_terminalAlias);
  for (const auto &alias : registered)
    H323SetAliasAddress(rcf.m_terminalAlias.Append(), alias);
  rcf.IncludeOptionalField(H225_RegistrationConfirm::e_gatekeeperIdentifier);
  rcf.m_gatekeeperIdentifier = options_.identifier;
  rcf.m_endpointIdentifier = endpointId;
  if (granted > 0) {
    rcf.IncludeOptionalField(H225_RegistrationConfirm::e_timeToLive);
    rcf.m_timeToLive = granted;
  }
  rcf.m_willRespondToIRR = false;
  Send(answer, ip, port);
  Log(who + " -> RCF " + endpointId + (granted > 0 ? " ttl " + std::to_string(granted) : std::string()));
}

void StandinGatekeeper::OnKeepAlive(const H225_RegistrationRequest &rrq, uint32_t ip, uint16_t port)
{
  const unsigned seq = static_cast<unsigned>(rrq.m_requestSeqNum);
  // Keep-alives are matched by endpoint identifier plus RAS address through FindSender. Without an
  // identifier the empty string matches no "ep-" entry.
  const std::string id = rrq.HasOptionalField(H225_RegistrationRequest::e_endpointIdentifier)
                             ? rrq.m_endpointIdentifier.AsUtf8()
                             : std::string();
  const std::string who = "RRQ keep-alive from " + AddressText(ip, port) + " " + (id.empty() ? "-" : id);
  unsigned ttl = 0;
  std::string why;
  bool known;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *entry = FindSender(id, ip, port);
    known = entry != nullptr;
    if (known) {
      std::vector<std::string> none;
      // The aliases are passed empty, so only the crypto tokens are checked; the first-alias
      // password rule does not apply to a keep-alive.
      const bool passwordOk = CheckPassword(
          none, rrq.HasOptionalField(H225_RegistrationRequest::e_cryptoTokens) ? &rrq.m_cryptoTokens : nullptr, why);
      if (!passwordOk) {
        known = false;
      } else {
        ttl = entry->info.timeToLive;
        // The deadline is reset from now using the ttl granted at registration, plus the same 250
        // ms. With ttl 0, Expire skips the entry anyway.
        entry->expires = Clock::now() + std::chrono::seconds(ttl) + std::chrono::milliseconds(250);
        ++counters_.keepAlives;
      }
    }
  }
  // A failed password yields securityDenial. An unknown identifier or address yields
  // fullRegistrationRequired, and a full RRQ from the endpoint then replaces any old entry it
  // left.
  if (!known) {
    if (!why.empty())
      RejectRegistration(seq, H225_RegistrationRejectReason::e_securityDenial, ip, port, who + " (" + why + ")");
    else
      RejectRegistration(seq, H225_RegistrationRejectReason::e_fullRegistrationRequired, ip, port, who);
    return;
  }
  H225_RasMessage answer;
  auto &rcf = answer.Select<H225_RegistrationConfirm>(H225_RasMessage::e_registrationConfirm);
  rcf.m_requestSeqNum = seq;
  H323SetH225ProtocolIdentifier(rcf.m_protocolIdentifier);
  rcf.IncludeOptionalField(H225_RegistrationConfirm::e_gatekeeperIdentifier);
  rcf.m_gatekeeperIdentifier = options_.identifier;
  // A keep-alive RCF echoes the identifier and the stored ttl but lists no aliases.
  rcf.m_endpointIdentifier = id;
  if (ttl > 0) {
    rcf.IncludeOptionalField(H225_RegistrationConfirm::e_timeToLive);
    rcf.m_timeToLive = ttl;
  }
  rcf.m_willRespondToIRR = false;
  Send(answer, ip, port);
  Log(who + " -> RCF");
}

void StandinGatekeeper::OnUnregistrationRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port)
{
  const H225_UnregistrationRequest &urq = pdu;
  std::string id = urq.HasOptionalField(H225_UnregistrationRequest::e_endpointIdentifier)
                       ? urq.m_endpointIdentifier.AsUtf8()
                       : std::string();
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without an identifier, the entry registered from this RAS address is chosen; if several
    // match, the last one visited wins.
    if (id.empty()) {
      // Without an identifier: the registration made from this address.
      for (auto &[key, entry] : entries_)
        if (entry.rasIp == ip && entry.rasPort == port)
          id = key;
    }
    // FindSender still requires the request to come from the entry's RAS address, so an identifier
    // sent from another address removes nothing and gets a URJ.
    if (FindSender(id, ip, port) != nullptr) {
      entries_.erase(id);
      ++counters_.unregistrations;
      removed = true;
    }
  }
  H225_RasMessage answer;
  if (removed) {
    answer.Select<H225_UnregistrationConfirm>(H225_RasMessage::e_unregistrationConfirm).m_requestSeqNum =
        urq.m_requestSeqNum;
  } else {
    auto &urj = answer.Select<H225_UnregistrationReject>(H225_RasMessage::e_unregistrationReject);
    urj.m_requestSeqNum = urq.m_requestSeqNum;
    urj.m_rejectReason.SetTag(H225_UnregRejectReason::e_notCurrentlyRegistered);
  }
  Send(answer, ip, port);
  Log("URQ from " + AddressText(ip, port) + " " + (id.empty() ? "-" : id) +
      (removed ? " -> UCF" : " -> URJ notCurrentlyRegistered"));
}

// --- calls ---------------------------------------------------------------------------------

void StandinGatekeeper::OnAdmissionRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port)
{
  const H225_AdmissionRequest &arq = pdu;
  const std::string id = arq.m_endpointIdentifier.AsUtf8();
  std::vector<std::string> destinations;
  if (arq.HasOptionalField(H225_AdmissionRequest::e_destinationInfo))
    destinations = AliasTexts(arq.m_destinationInfo);
  const std::string who = "ARQ from " + id + (arq.m_answerCall ? " answering" : "") +
                          (destinations.empty() ? std::string() : " to " + destinations.front());

  H225_RasMessage answer;
  // UINT_MAX means that no reject reason has been chosen; any other value is an
  // AdmissionRejectReason tag.
  unsigned reject = UINT_MAX;
  uint32_t destIp = 0;
  uint16_t destPort = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *caller = FindSender(id, ip, port);
    if (caller == nullptr) {
      reject = H225_AdmissionRejectReason::e_callerNotRegistered;
    } else if (arq.m_answerCall) {
      destIp = caller->signalIp;
      destPort = caller->signalPort;
    } else {
      // The first destination alias that is registered decides, and its signal address goes into
      // the ACF.
      for (const auto &alias : destinations)
        if (Entry *callee = FindByAlias(alias)) {
          destIp = callee->signalIp;
          destPort = callee->signalPort;
          break;
        }
      // destCallSignalAddress is used only when the ARQ has no destination aliases at all. Aliases
      // that match no registration lead to calledPartyNotRegistered even if an address was also
      // given.
      if (destPort == 0 && destinations.empty() && arq.HasOptionalField(H225_AdmissionRequest::e_destCallSignalAddress))
        H323GetTransportAddress(arq.m_destCallSignalAddress, destIp, destPort);
      // A destPort of 0 marks that no destination was found.
      if (destPort == 0)
        reject = H225_AdmissionRejectReason::e_calledPartyNotRegistered;
    }
    if (reject == UINT_MAX)
      ++counters_.admissions;
    else
      ++counters_.admissionRejects;
  }
  if (reject != UINT_MAX) {
    auto &arj = answer.Select<H225_AdmissionReject>(H225_RasMessage::e_admissionReject);
    arj.m_requestSeqNum = arq.m_requestSeqNum;
    arj.m_rejectReason.SetTag(reject);
    Send(answer, ip, port);
    Log(who + " -> ARJ " + ReasonName(arj.m_rejectReason));
    return;
  }
  auto &acf = answer.Select<H225_AdmissionConfirm>(H225_RasMessage::e_admissionConfirm);
  acf.m_requestSeqNum = arq.m_requestSeqNum;
  // The ACF grants exactly the bandwidth asked for, with the direct call model, so signalling goes
  // to destIp:destPort.
  acf.m_bandWidth = arq.m_bandWidth;
  acf.m_callModel.SetTag(H225_CallModel::e_direct);
  H323SetTransportAddress(acf.m_destCallSignalAddress, destIp, destPort);
  acf.m_willRespondToIRR = false;
  Send(answer, ip, port);
  Log(who + " -> ACF " + AddressText(destIp, destPort));
}

void StandinGatekeeper::OnDisengageRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port)
{
  const H225_DisengageRequest &drq = pdu;
  const std::string id = drq.m_endpointIdentifier.AsUtf8();
  bool known;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A known sender's DRQ is counted even when answerDisengage is off and no reply goes out.
    known = FindSender(id, ip, port) != nullptr;
    if (known)
      ++counters_.disengages;
  }
  // With answerDisengage off the DRQ is only logged; neither a DCF nor a DRJ is sent.
  if (!options_.answerDisengage) {
    Log("DRQ from " + id + " call " + std::to_string(drq.m_callReferenceValue.GetValue()) + " -> no answer");
    return;
  }
  H225_RasMessage answer;
  if (known) {
    answer.Select<H225_DisengageConfirm>(H225_RasMessage::e_disengageConfirm).m_requestSeqNum = drq.m_requestSeqNum;
  } else {
    auto &drj = answer.Select<H225_DisengageReject>(H225_RasMessage::e_disengageReject);
    drj.m_requestSeqNum = drq.m_requestSeqNum;
    drj.m_rejectReason.SetTag(H225_DisengageRejectReason::e_notRegistered);
  }
  Send(answer, ip, port);
  Log("DRQ from " + id + " call " + std::to_string(drq.m_callReferenceValue.GetValue()) +
      (known ? " -> DCF" : " -> DRJ notRegistered"));
}

void StandinGatekeeper::OnBandwidthRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port)
{
  const H225_BandwidthRequest &brq = pdu;
  const std::string id = brq.m_endpointIdentifier.AsUtf8();
  bool known;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    known = FindSender(id, ip, port) != nullptr;
    if (known)
      ++counters_.bandwidths;
  }
  H225_RasMessage answer;
  if (known) {
    auto &bcf = answer.Select<H225_BandwidthConfirm>(H225_RasMessage::e_bandwidthConfirm);
    bcf.m_requestSeqNum = brq.m_requestSeqNum;
    // A known sender gets exactly the bandwidth it asked for; no limit is applied.
    bcf.m_bandWidth = brq.m_bandWidth;
  } else {
    auto &brj = answer.Select<H225_BandwidthReject>(H225_RasMessage::e_bandwidthReject);
    brj.m_requestSeqNum = brq.m_requestSeqNum;
    // An unknown sender or an unmatched address gets notBound with an allowed bandwidth of 0.
    brj.m_rejectReason.SetTag(H225_BandRejectReason::e_notBound);
    brj.m_allowedBandWidth = 0;
  }
  Send(answer, ip, port);
  Log("BRQ from " + id + " for " + std::to_string(brq.m_bandWidth.GetValue()) +
      (known ? " -> BCF" : " -> BRJ notBound"));
}

// --- requests of the gatekeeper's own ------------------------------------------------------

unsigned StandinGatekeeper::NextSequenceNumber()
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Sequence numbers run from 1 to 65535 and wrap to 1, never 0. Example: 65534 gives 65535, and
  // the next call gives 1.
  sequence_ = sequence_ >= 65535 ? 1 : sequence_ + 1;
  return sequence_;
}

bool StandinGatekeeper::Ask(const std::string &alias, H225_RasMessage &request, unsigned seq, unsigned replyTag,
                            H225_RasMessage &reply, int timeoutMs)
{
  // w lives in this stack frame. waiting_ holds its address only until the erase below, which runs
  // on every path after the insert.
  Waiting w{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *entry = FindByAlias(alias);
    if (entry == nullptr || sock_ < 0)
      return false;
    w.ip = entry->rasIp;
    w.port = entry->rasPort;
    // The waiter is registered before Send, so that a reply arriving at once finds it in OnReply.
    waiting_[seq] = &w;
  }
  Send(request, w.ip, w.port);
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for releases mutex_ while waiting, which lets OnReply on Run's side set w.done. The
  // predicate also covers spurious wakeups and a reply that arrived before the wait began.
  answered_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return w.done; });
  // The waiter is erased under the lock whether or not a reply came, so a late reply is counted as
  // ignored and never reaches w.
  waiting_.erase(seq);
  if (!w.done)
    return false;
  reply = w.reply;
  // A reply of another kind, such as a reject, returns false even though it was received; reply
  // still holds it.
  return reply.GetTag() == replyTag;
}

bool StandinGatekeeper::Unregister(const std::string &alias, int reason, int timeoutMs)
{
  H225_RasMessage request;
  auto &urq = request.Select<H225_UnregistrationRequest>(H225_RasMessage::e_unregistrationRequest);
  // The sequence number is taken before the alias lookup, so a request for a missing alias still
  // uses one up.
  const unsigned seq = NextSequenceNumber();
  urq.m_requestSeqNum = seq;
  std::string id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *entry = FindByAlias(alias);
    if (entry == nullptr)
      return false;
    id = entry->info.endpointIdentifier;
    H323SetTransportAddress(urq.m_callSignalAddress.Append(), entry->signalIp, entry->signalPort);
  }
  urq.IncludeOptionalField(H225_UnregistrationRequest::e_endpointIdentifier);
  urq.m_endpointIdentifier = id;
  urq.IncludeOptionalField(H225_UnregistrationRequest::e_gatekeeperIdentifier);
  urq.m_gatekeeperIdentifier = options_.identifier;
  // A negative reason leaves the field out, and so does a tag that SetTag refuses.
  if (reason >= 0 && urq.m_reason.SetTag(static_cast<unsigned>(reason)))
    urq.IncludeOptionalField(H225_UnregistrationRequest::e_reason);
  H225_RasMessage reply;
  // Ask looks the alias up again and sends to that entry's RAS address.
  const bool ok = Ask(alias, request, seq, H225_RasMessage::e_unregistrationConfirm, reply, timeoutMs);
  if (ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The local entry is removed only after a UCF; on a reject or a timeout the registration
    // stays.
    entries_.erase(id);
    ++counters_.unregistrations;
  }
  Log("URQ to " + id + (ok ? " -> UCF" : " -> no confirmation"));
  return ok;
}

bool StandinGatekeeper::RequestInfo(const std::string &alias, unsigned callReference, H225_InfoRequestResponse *irr,
                                    int timeoutMs)
{
  H225_RasMessage request;
  auto &irq = request.Select<H225_InfoRequest>(H225_RasMessage::e_infoRequest);
  const unsigned seq = NextSequenceNumber();
  irq.m_requestSeqNum = seq;
  // Only the low 16 bits of callReference are sent, so 70000 becomes 4464, while the log below
  // shows the value as given.
  irq.m_callReferenceValue = callReference & 0xffff;
  irq.m_callIdentifier.m_guid = std::string(16, '\0');
  H225_RasMessage reply;
  const bool ok = Ask(alias, request, seq, H225_RasMessage::e_infoRequestResponse, reply, timeoutMs);
  if (ok && irr != nullptr)
    *irr = static_cast<const H225_InfoRequestResponse &>(reply);
  Log("IRQ to " + alias + " call " + std::to_string(callReference) + (ok ? " -> IRR" : " -> no answer"));
  return ok;
}

bool StandinGatekeeper::Disengage(const std::string &alias, unsigned callReference,
                                  const std::vector<uint8_t> &callIdentifier, int timeoutMs)
{
  H225_RasMessage request;
  auto &drq = request.Select<H225_DisengageRequest>(H225_RasMessage::e_disengageRequest);
  const unsigned seq = NextSequenceNumber();
  drq.m_requestSeqNum = seq;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *entry = FindByAlias(alias);
    if (entry == nullptr)
      return false;
    drq.m_endpointIdentifier = entry->info.endpointIdentifier;
  }
  drq.m_conferenceID = std::string(16, '\0');
  drq.m_callReferenceValue = callReference & 0xffff;
  drq.m_disengageReason.SetTag(H225_DisengageReason::e_forcedDrop);
  // A call identifier is sent only when exactly 16 octets are given; otherwise the optional field
  // is removed.
  if (callIdentifier.size() == 16)
    drq.m_callIdentifier.m_guid.SetValue(callIdentifier.data(), callIdentifier.size());
  else
    drq.RemoveOptionalField(H225_DisengageRequest::e_callIdentifier);
  drq.m_answeredCall = false;
  H225_RasMessage reply;
  // Only a DCF counts as success; a DRJ or no answer returns false.
  const bool ok = Ask(alias, request, seq, H225_RasMessage::e_disengageConfirm, reply, timeoutMs);
  Log("DRQ to " + alias + " call " + std::to_string(callReference) + (ok ? " -> DCF" : " -> not confirmed"));
  return ok;
}

}  // namespace standin
