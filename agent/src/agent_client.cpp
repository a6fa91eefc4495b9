// AgentClient: one query to the configuration server over UDP.
#include "agent_client.h"

#include "agent_config_file.h"

#include <ptlib/sockets.h>
#include <ptlib/plog.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <random>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova {

namespace {

// Reads two bytes as one big-endian value, so the bytes 0x12 0x34 give 0x1234; used for the
// sequence number and for option lengths.
uint16_t ReadBigEndian16(const uint8_t *p)
{
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

// Asks the kernel for two random bytes and asks again only when a signal interrupted the call; a
// short read or any other error falls through to std::random_device, whose 32-bit value is cut to
// its low 16 bits.
uint16_t NewAgentSequence()
{
  uint16_t value = 0;
  for (;;) {
    const ssize_t n = ::getrandom(&value, sizeof value, 0);
    if (n == static_cast<ssize_t>(sizeof value))
      return value;
    if (n < 0 && errno == EINTR)
      continue;
    break;
  }
  std::random_device device;
  return static_cast<uint16_t>(device());
}

// An empty host fails without a lookup, and on failure `address` is left as it was.
bool ResolveHostIPv4(const std::string &host, uint32_t &address)
{
  PIPSocket::Address resolved;
  if (host.empty() || !PIPSocket::GetHostAddress(PString(host), resolved))
    return false;
  address = resolved.ToUint32();
  return true;
}

// The flag picks the table: forced gives 1 only with an Upgrade option; optional gives 4 or 3 with
// P, else 2 when unmatched; none gives 7 or 6 with P, else 5 when unmatched. The -6 rows make
// AwaitAnswer drop the answer and keep waiting. Example: flag 0, Configuration option present,
// matched bit set gives 7.
int AgentOutcome(int upgradeFlag, bool hasP, bool matched, bool hasUpgrade)
{
  switch (upgradeFlag) {
    case AGENT_UPGRADE_FORCED:
      return hasUpgrade ? 1 : -6;
    case AGENT_UPGRADE_OPTIONAL:
      if (hasP)
        return matched ? 4 : 3;
      return matched ? -6 : 2;
    default:  // none, and the unused value 3
      if (hasP)
        return matched ? 7 : 6;
      return matched ? -6 : 5;
  }
}

AgentClient::AgentClient(AgentClientSettings settings) : settings_(std::move(settings)) {}

// The three text buffers are freed by their unique_ptrs; only the socket needs closing by hand.
AgentClient::~AgentClient()
{
  if (ready_)
    PLog::Write(PLogLevel::Info, "freeing memory");
  if (sock_ >= 0)
    ::close(sock_);
}

// Once ready, a second call returns 0 without touching anything. Every failure path releases all
// three buffers and leaves the socket closed, so ready_ stays false and Query answers -4.
int AgentClient::Open()
{
  if (ready_)
    return 0;

  // The trailing () zero-fills each buffer, so the texts read as empty strings before any answer
  // arrives.
  upgradeText_.reset(new (std::nothrow) char[AGENT_UPGRADE_TEXT_SIZE]());
  configText_.reset(new (std::nothrow) char[AGENT_CONFIG_TEXT_SIZE]());
  gatekeeperText_.reset(new (std::nothrow) char[AGENT_GATEKEEPER_TEXT_SIZE]());
  if (!upgradeText_ || !configText_ || !gatekeeperText_) {
    upgradeText_.reset();
    configText_.reset();
    gatekeeperText_.reset();
    PLog::Write(PLogLevel::Warning, "Not enough memory");
    return -1;
  }

  // Close-on-exec keeps this socket out of any process started later.
  sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (sock_ < 0) {
    PLog::Write(PLogLevel::Warning, "socket create error,error number=%d", errno);
    upgradeText_.reset();
    configText_.reset();
    gatekeeperText_.reset();
    return -3;
  }
  // Non-blocking matters because AwaitAnswer calls recvfrom after poll: a readiness report with no
  // datagram behind it gives EAGAIN and another poll, instead of a block past the deadline.
  const int flags = ::fcntl(sock_, F_GETFL);
  if (flags < 0 || ::fcntl(sock_, F_SETFL, flags | O_NONBLOCK) < 0) {
    PLog::Write(PLogLevel::Warning, "Error in setting socket to non-blocking mode,error number=%d", errno);
    ::close(sock_);
    sock_ = -1;
    upgradeText_.reset();
    configText_.reset();
    gatekeeperText_.reset();
    return -3;
  }
  ready_ = true;
  return 0;
}

int AgentClient::QueryInit(const char *serverHost, int serverPort, const char *defaultServer, const char *version,
                           const char *number)
{
  return Query(serverHost, serverPort, defaultServer, AGENT_OP_INIT, version, number);
}

int AgentClient::QueryGatekeeper(const char *serverHost, int serverPort, const char *defaultServer, const char *version,
                                 const char *number)
{
  return Query(serverHost, serverPort, defaultServer, AGENT_OP_GATEKEEPER, version, number);
}

// Clears the presence flags, both texts and the server address. upgradeFlag_ and matched_ are left
// alone, since CheckHeader rewrites them before any outcome reads them.
void AgentClient::ResetResult()
{
  hasUpgrade_ = false;
  hasServer_ = false;
  hasConfig_ = false;
  if (upgradeText_)
    std::memset(upgradeText_.get(), 0, AGENT_UPGRADE_TEXT_SIZE);
  if (configText_)
    std::memset(configText_.get(), 0, AGENT_CONFIG_TEXT_SIZE);
  serverAddress_ = 0;
  serverPort_ = 0;
}

// The settings' resolver is used when set. When serverHost is null or does not resolve,
// defaultServer must be a literal dotted IPv4 address; it is parsed without a lookup, and a null
// default is parsed as an empty string and fails.
bool AgentClient::ResolveDestination(const char *serverHost, const char *defaultServer, uint32_t &address) const
{
  const HostResolver &resolve = settings_.resolver ? settings_.resolver : ResolveHostIPv4;
  if (serverHost != nullptr && resolve(serverHost, address))
    return true;
  const char *fallback = defaultServer != nullptr ? defaultServer : "";
  PLog::Write(PLogLevel::Info, "use default server:%s", fallback);
  in_addr parsed{};
  if (::inet_pton(AF_INET, fallback, &parsed) != 1)
    return false;
  address = parsed.s_addr;
  return true;
}

int AgentClient::Query(const char *serverHost, int serverPort, const char *defaultServer, AgentOp op,
                       const char *version, const char *number)
{
  if (!ready_)
    return AGENT_ERROR_NOT_READY;
  // Null strings become empty ones. CheckHeader only accepts an answer whose version is exactly
  // four characters, so an empty version ends every query with -6.
  version = version != nullptr ? version : "";
  number = number != nullptr ? number : "";
  // Clearing here keeps the getters from reporting the previous query's answer if this one fails
  // early.
  ResetResult();

  uint32_t address = 0;
  if (!ResolveDestination(serverHost, defaultServer, address))
    return -6;
  // A port of 0 or above 65535 ends the query with -6 before anything is sent.
  if (serverPort <= 0 || serverPort > 0xFFFF)
    return -6;
  const auto port = static_cast<uint16_t>(serverPort);

  // One sequence per query, not per attempt, so a late answer to an earlier send of the same
  // request is still accepted.
  sequence_ = NewAgentSequence();
  const AgentRequest request = BuildRequest(op, version, number);
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = address;
  destination.sin_port = htons(port);

  // With the defaults this is 3 sends, each followed by a 1000 ms wait. When the destination check
  // refuses, nothing is sent but the wait still runs.
  for (int attempt = 0; attempt < settings_.attempts; ++attempt) {
    PLog::Write(PLogLevel::Info, "requestLen=%d", static_cast<int>(request.size()));
    if (DestinationAllowed(settings_.destinationCheck, address, port))
      ::sendto(sock_, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&destination),
               sizeof destination);
    const auto deadline = std::chrono::steady_clock::now() + settings_.attemptWait;
    const int result = AwaitAnswer(op, version, number, address, port, deadline);
    if (result >= 0)
      return result;
  }
  // An answer rejected by AgentOutcome (-6) can leave option flags set; clearing them keeps the
  // getters empty after a failed query.
  ResetResult();
  return -6;
}

int AgentClient::AwaitAnswer(AgentOp op, const char *version, const char *number, uint32_t address, uint16_t port,
                             std::chrono::steady_clock::time_point deadline)
{
  uint8_t datagram[AGENT_RESPONSE_MAX];
  for (;;) {
    // Every datagram that is foreign or not acceptable is dropped and the wait goes on until
    // the deadline, so a stream of junk cannot use up the attempts.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      PLog::Write(PLogLevel::Info, "Timeout");
      return -1;
    }
    pollfd waiter{sock_, POLLIN, 0};
    const int readable = ::poll(&waiter, 1, static_cast<int>(left.count()));
    if (readable < 0) {
      if (errno == EINTR)
        continue;
      PLog::Write(PLogLevel::Info, "Error in select,error number=%d", errno);
      return -1;
    }
    if (readable == 0) {
      PLog::Write(PLogLevel::Info, "Timeout");
      return -1;
    }
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t length =
        ::recvfrom(sock_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
    if (length < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        continue;
      PLog::Write(PLogLevel::Info, "Error in recvfrom,error number=%d", errno);
      return -1;
    }
    // Only datagrams from the exact address and port the request went to are handled.
    if (from.sin_family != AF_INET || from.sin_addr.s_addr != address || from.sin_port != htons(port)) {
      PLog::Write(PLogLevel::Info, "Ignored");
      continue;
    }
    const int result = HandleResponse(op, version, number, datagram, static_cast<size_t>(length));
    if (result >= 0)
      return result;
  }
}

// Kind byte: protocol version in the high nibble, op in bits 1 to 3, bit 0 clear for a request.
// Protocol 1 with init gives 0x10, with gatekeeper 0x12. Version and number are copied into the
// zeroed array without a terminator, so a 32-character number fills its field with no zero byte.
AgentRequest AgentClient::BuildRequest(AgentOp op, const char *version, const char *number) const
{
  AgentRequest request{};
  request[0] = static_cast<uint8_t>((AGENT_PROTOCOL_VERSION << 4) | ((op & 0x7) << 1));
  request[1] = 0;
  request[2] = static_cast<uint8_t>(sequence_ >> 8);
  request[3] = static_cast<uint8_t>(sequence_ & 0xFF);
  // At most four version bytes and 32 number bytes are copied; shorter strings leave the rest of
  // their field zero.
  std::memcpy(&request[4], version, ::strnlen(version, AGENT_VERSION_FIELD));
  std::memcpy(&request[8], number, ::strnlen(number, AGENT_NUMBER_FIELD));
  return request;
}

int AgentClient::HandleResponse(AgentOp op, const char *version, const char *number, const uint8_t *datagram,
                                size_t length)
{
  // Each answer stands alone: nothing of an earlier, rejected one carries over.
  ResetResult();
  if (!CheckHeader(op, version, number, datagram, length)) {
    PLog::Write(PLogLevel::Info, "Header error");
    return AGENT_ERROR_HEADER;
  }
  if (!ParseOptions(datagram + AGENT_HEADER_SIZE, length - AGENT_HEADER_SIZE)) {
    PLog::Write(PLogLevel::Info, "bad options");
    return AGENT_ERROR_OPTIONS;
  }
  return GetOutcome(op);
}

// An accepted answer has the request's kind byte with bit 0 set, for example 0x11 for init. The
// upgrade flag (top two bits of byte 1) and the matched bit (bit 5) are stored before the sequence
// check, so a rejected answer can still leave them changed.
bool AgentClient::CheckHeader(AgentOp op, const char *version, const char *number, const uint8_t *datagram,
                              size_t length)
{
  if (length < AGENT_HEADER_SIZE) {
    PLog::Write(PLogLevel::Info, "bad pdu");
    return false;
  }
  const uint8_t kind = datagram[0];
  if ((kind >> 4) != AGENT_PROTOCOL_VERSION) {
    PLog::Write(PLogLevel::Info, "bad protocol");
    return false;
  }
  if (((kind >> 1) & 0x7) != static_cast<unsigned>(op)) {
    PLog::Write(PLogLevel::Info, "bad op");
    return false;
  }
  if ((kind & 1) != 1) {
    PLog::Write(PLogLevel::Info, "not a response");
    return false;
  }
  upgradeFlag_ = datagram[1] >> 6;
  PLog::Write(PLogLevel::Info, "upgrade flag=%d", upgradeFlag_);
  matched_ = ((datagram[1] >> 5) & 1) != 0;
  PLog::Write(PLogLevel::Info, "matched=%d", matched_ ? 1 : 0);
  if (ReadBigEndian16(datagram + 2) != sequence_) {
    PLog::Write(PLogLevel::Info, "bad sequence");
    return false;
  }
  const char *answerVersion = reinterpret_cast<const char *>(datagram + 4);
  PLog::Write(PLogLevel::Info, "new version:%.*s", static_cast<int>(::strnlen(answerVersion, 4)), answerVersion);
  // The caller's version must be exactly four characters and equal bytes 4 to 7 of the answer.
  if (std::strlen(version) != AGENT_VERSION_FIELD || std::memcmp(answerVersion, version, AGENT_VERSION_FIELD) != 0) {
    PLog::Write(PLogLevel::Info, "bad version");
    return false;
  }
  const char *answerNumber = reinterpret_cast<const char *>(datagram + 8);
  // The answer's number runs to its first zero byte within 32 bytes and must equal the caller's
  // whole number. A caller number longer than 32 characters therefore never matches.
  const size_t numberLength = ::strnlen(answerNumber, AGENT_NUMBER_FIELD);
  PLog::Write(PLogLevel::Info, "number returned:%.*s", static_cast<int>(numberLength), answerNumber);
  if (std::strlen(number) != numberLength || std::memcmp(answerNumber, number, numberLength) != 0) {
    PLog::Write(PLogLevel::Info, "bad number");
    return false;
  }
  return true;
}

// Records are type (1 byte), big-endian length (2 bytes) and value. A record whose header or value
// runs past the end rejects the whole answer; an empty list is accepted with no options. Unknown
// types are skipped, and a repeated type overwrites the earlier one. Example: 03 00 06 followed by
// six bytes moves p on by 9.
bool AgentClient::ParseOptions(const uint8_t *list, size_t length)
{
  // ParseOptions is public, so it checks the buffers itself in case Open was never called.
  if (!upgradeText_ || !configText_)
    return false;
  size_t p = 0;
  while (p < length) {
    if (length - p < 3) {
      PLog::Write(PLogLevel::Info, "bad pdu");
      return false;
    }
    const size_t valueLength = ReadBigEndian16(list + p + 1);
    PLog::Write(PLogLevel::Info, "option len=%zu", valueLength);
    if (valueLength > length - p - 3) {
      PLog::Write(PLogLevel::Info, "bad pdu");
      return false;
    }
    const uint8_t *value = list + p + 3;
    switch (list[p]) {
      case AGENT_OPTION_UPGRADE: {
        PLog::Write(PLogLevel::Info, "Upgrade Option");
        // Over-long values are cut: the upgrade text keeps at most 63 bytes and the configuration
        // text at most 2047, each followed by a zero.
        const size_t n = std::min(valueLength, AGENT_UPGRADE_TEXT_SIZE - 1);
        std::memcpy(upgradeText_.get(), value, n);
        upgradeText_[n] = '\0';
        PLog::Write(PLogLevel::Info, "%s", upgradeText_.get());
        hasUpgrade_ = true;
        break;
      }
      case AGENT_OPTION_CONFIGURATION: {
        PLog::Write(PLogLevel::Info, "Configuration Option");
        const size_t n = std::min(valueLength, AGENT_CONFIG_TEXT_SIZE - 1);
        std::memcpy(configText_.get(), value, n);
        configText_[n] = '\0';
        PLog::Write(PLogLevel::Info, "%s", configText_.get());
        hasConfig_ = true;
        break;
      }
      case AGENT_OPTION_SERVER: {
        PLog::Write(PLogLevel::Info, "Server Option");
        // The first four bytes are the address and the next two the port, both kept in network
        // order as received; bytes past the sixth are ignored.
        if (valueLength < AGENT_SERVER_OPTION_MIN) {
          PLog::Write(PLogLevel::Info, "bad pdu");
          return false;
        }
        std::memcpy(&serverAddress_, value, 4);
        std::memcpy(&serverPort_, value + 4, 2);
        char dotted[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &serverAddress_, dotted, sizeof dotted);
        PLog::Write(PLogLevel::Info, "ip:%s,port:%d", dotted, ntohs(serverPort_));
        hasServer_ = true;
        break;
      }
      default:
        break;
    }
    p += 3 + valueLength;
  }
  return true;
}

int AgentClient::GetOutcome(AgentOp op)
{
  return op == AGENT_OP_INIT ? InitOutcome() : GatekeeperOutcome();
}

// The file is written only for an accepted answer that carries a Configuration option. A failed
// write is logged but does not change the result.
int AgentClient::InitOutcome()
{
  const int result = AgentOutcome(upgradeFlag_, hasConfig_, matched_, hasUpgrade_);
  // Only an accepted answer may replace the agent's configuration.
  if (result >= 0 && hasConfig_ && !WriteAgentConfigFile(settings_.configFolder, AGENT_CONFIG_FILE, configText_.get()))
    PLog::Write(PLogLevel::Warning, "Can't write %s", AGENT_CONFIG_FILE);
  return result;
}

int AgentClient::GatekeeperOutcome()
{
  return AgentOutcome(upgradeFlag_, hasServer_, matched_, hasUpgrade_);
}

const char *AgentClient::GetUpgradeText() const
{
  return hasUpgrade_ ? upgradeText_.get() : nullptr;
}

// Formats the address into gatekeeperText_ on each call. Dotted IPv4 text is at most 15 characters
// plus the zero, so it fits the caller's 16-byte buffer.
const char *AgentClient::GetGatekeeperAddress()
{
  if (!hasServer_ || !gatekeeperText_)
    return nullptr;
  ::inet_ntop(AF_INET, &serverAddress_, gatekeeperText_.get(), AGENT_GATEKEEPER_TEXT_SIZE);
  return gatekeeperText_.get();
}

uint16_t AgentClient::GetServerPort() const
{
  return ntohs(serverPort_);
}

}  // namespace kestrova
