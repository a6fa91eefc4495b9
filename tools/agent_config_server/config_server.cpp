// ConfigServer: a scriptable stand-in for the agent configuration server, on loopback only.
#include "config_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin {

ConfigReply &ConfigReply::Option(uint8_t type, std::string value)
{
  // Returns the reply itself so calls can be chained.
  options.push_back({type, std::move(value)});
  return *this;
}

ConfigReply &ConfigReply::Server(const std::string &dotted, uint16_t serverPort)
{
  in_addr address{};
  ::inet_pton(AF_INET, dotted.c_str(), &address);
  // Eight bytes: the IPv4 address in network order, the port big-endian in bytes 4-5, then two
  // zero bytes; sent as option type 3.
  std::string value(8, '\0');
  std::memcpy(value.data(), &address.s_addr, 4);
  value[4] = static_cast<char>(serverPort >> 8);
  value[5] = static_cast<char>(serverPort & 0xFF);
  return Option(3, value);
}

std::vector<uint8_t> BuildConfigAnswer(const ConfigReply &reply, const uint8_t *request, size_t length)
{
  uint8_t header[40] = {};
  // At most 40 request bytes are copied into the zeroed header, so fields echoed from a short
  // request come out zero.
  std::memcpy(header, request, std::min<size_t>(length, sizeof header));
  // A negative op echoes the request's op from bits 1-3 of its first byte.
  const int op = reply.op >= 0 ? reply.op : (request[0] >> 1) & 0x7;
  // The request's 16-bit sequence plus the delta; only the low 16 bits are written, so sequence 0
  // with delta -1 writes 0xFFFF.
  const unsigned sequence = ((header[2] << 8) | header[3]) + reply.sequenceDelta;

  std::vector<uint8_t> answer(40, 0);
  // Protocol in the high nibble, op in bits 1-3, response in bit 0; protocol 1, op 2, response 1
  // give 0x15.
  answer[0] = static_cast<uint8_t>(((reply.protocol & 0xF) << 4) | ((op & 0x7) << 1) | (reply.responseBit & 1));
  answer[1] = static_cast<uint8_t>(((reply.upgradeFlag & 0x3) << 6) | (reply.matched ? 0x20 : 0));
  answer[2] = static_cast<uint8_t>((sequence >> 8) & 0xFF);
  answer[3] = static_cast<uint8_t>(sequence & 0xFF);
  // A given version replaces the echoed 4 bytes; a shorter one leaves the rest zero.
  if (reply.version)
    std::memcpy(&answer[4], reply.version->data(), std::min<size_t>(reply.version->size(), 4));
  else
    std::memcpy(&answer[4], header + 4, 4);
  if (reply.number)
    std::memcpy(&answer[8], reply.number->data(), std::min<size_t>(reply.number->size(), 32));
  else
    std::memcpy(&answer[8], header + 8, 32);
  // Each option is its type byte, a big-endian 16-bit length, then the value.
  for (const ConfigOption &option : reply.options) {
    answer.push_back(option.type);
    answer.push_back(static_cast<uint8_t>((option.value.size() >> 8) & 0xFF));
    answer.push_back(static_cast<uint8_t>(option.value.size() & 0xFF));
    answer.insert(answer.end(), option.value.begin(), option.value.end());
  }
  answer.insert(answer.end(), reply.extra.begin(), reply.extra.end());
  // Truncation only shortens; a value at or above the answer's size leaves it whole.
  if (reply.truncate && *reply.truncate < answer.size())
    answer.resize(*reply.truncate);
  return answer;
}

namespace {

bool ParseServerValue(const std::string &text, ConfigReply &reply)
{
  const size_t colon = text.find(':');
  if (colon == std::string::npos)
    return false;
  in_addr address{};
  // The text after the first colon must be a port from 0 to 65535, and the text before it a dotted
  // IPv4 address.
  const auto serverPort = ParseNumber(text.substr(colon + 1), 0, 65535);
  if (::inet_pton(AF_INET, text.substr(0, colon).c_str(), &address) != 1 || !serverPort)
    return false;
  reply.Server(text.substr(0, colon), static_cast<uint16_t>(*serverPort));
  return true;
}

bool ReadFileText(const std::string &path, std::string &text)
{
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, n);
  std::fclose(file);
  return true;
}

bool ApplyWord(const ScriptWord &word, ConfigReply &reply)
{
  const std::string &key = word.key;
  // other-port takes no value; given one, the word is rejected.
  if (key == "other-port") {
    reply.fromOtherPort = true;
    return !word.value;
  }
  if (!word.value)
    return false;
  const std::string &value = *word.value;
  // Parses the value within bounds and writes out only on success.
  auto number = [&](long min, long max, int &out) {
    const auto parsed = ParseNumber(value, min, max);
    if (parsed)
      out = static_cast<int>(*parsed);
    return parsed.has_value();
  };
  if (key == "flag")
    return number(0, 3, reply.upgradeFlag);
  if (key == "delay")
    return number(0, 600000, reply.delayMs);
  if (key == "junk")
    return number(0, 100000, reply.junkBefore);
  if (key == "foreign")
    return number(0, 100000, reply.foreignBefore);
  if (key == "protocol")
    return number(0, 15, reply.protocol);
  if (key == "op")
    return number(0, 7, reply.op);
  if (key == "response")
    return number(0, 1, reply.responseBit);
  if (key == "sequence")
    return number(-65535, 65535, reply.sequenceDelta);
  if (key == "matched") {
    int flag = 0;
    if (!number(0, 1, flag))
      return false;
    reply.matched = flag != 0;
    return true;
  }
  if (key == "version") {
    reply.version = value;
    return true;
  }
  if (key == "number") {
    reply.number = value;
    return true;
  }
  if (key == "upgrade") {
    reply.Upgrade(value);
    return true;
  }
  if (key == "config") {
    reply.Config(value);
    return true;
  }
  if (key == "config-file") {
    std::string text;
    if (!ReadFileText(value, text))
      return false;
    reply.Config(text);
    return true;
  }
  if (key == "server")
    return ParseServerValue(value, reply);
  if (key == "option") {
    const size_t colon = value.find(':');
    if (colon == std::string::npos)
      return false;
    const auto type = ParseNumber(value.substr(0, colon), 0, 255);
    const auto bytes = DecodeHex(value.substr(colon + 1));
    if (!type || !bytes)
      return false;
    reply.Option(static_cast<uint8_t>(*type), *bytes);
    return true;
  }
  if (key == "extra") {
    const auto bytes = DecodeHex(value);
    if (!bytes)
      return false;
    reply.extra = *bytes;
    return true;
  }
  if (key == "truncate") {
    const auto size = ParseNumber(value, 0, 65535);
    if (!size)
      return false;
    reply.truncate = static_cast<size_t>(*size);
    return true;
  }
  // An unknown key is rejected, so a misspelt word fails the script.
  return false;
}

}  // namespace

bool ParseConfigScript(const std::vector<ScriptLine> &lines, std::vector<ConfigReply> &replies, std::string *error)
{
  for (const ScriptLine &line : lines) {
    ConfigReply reply;
    // Each line yields one reply, in order; a silent one still takes its words.
    if (line.verb == "silent") {
      reply.silent = true;
    } else if (line.verb != "answer") {
      if (error)
        *error = "line " + std::to_string(line.lineNumber) + ": unknown verb " + line.verb;
      return false;
    }
    for (const ScriptWord &word : line.words) {
      if (!ApplyWord(word, reply)) {
        if (error)
          *error = "line " + std::to_string(line.lineNumber) + ": bad word " + word.key;
        return false;
      }
    }
    // The first error stops parsing, and replies already pushed stay in the vector.
    replies.push_back(std::move(reply));
  }
  return true;
}

ConfigServer::ConfigServer(std::vector<ConfigReply> replies) : script_(std::move(replies)) {}

ConfigServer::~ConfigServer()
{
  Stop();
}

bool ConfigServer::Start(uint16_t wantedPort, std::string *error, const std::string &bindAddress)
{
  const auto address = ParseLoopbackIPv4(bindAddress);
  if (!address) {
    if (error)
      *error = "the configuration server binds loopback addresses only";
    return false;
  }
  // Each failure records the errno text and calls Stop to close whatever sockets were made.
  auto fail = [&](const char *what) {
    if (error)
      *error = std::string(what) + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The second socket sends answers from another port, for replies that ask for it.
  otherSock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock_ < 0 || otherSock_ < 0 || !loop_.Open())
    return fail("socket");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = *address;
  local.sin_port = htons(wantedPort);
  if (::bind(sock_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
    return fail("bind");
  // Port 0 lets the system pick the second socket's port on the same address.
  local.sin_port = 0;
  if (::bind(otherSock_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
    return fail("bind");
  // Reading the bound port back means wantedPort 0 still leaves port_ holding the real port.
  socklen_t length = sizeof local;
  ::getsockname(sock_, reinterpret_cast<sockaddr *>(&local), &length);
  port_ = ntohs(local.sin_port);
  // The loop starts only after both sockets are bound.
  loop_.Start([this] { Run(); });
  return true;
}

void ConfigServer::Stop()
{
  // The loop stops before the sockets close, so Run never polls a closed descriptor; resetting to
  // -1 lets Stop run again from the destructor after a failed Start without closing twice.
  loop_.Stop();
  for (int *fd : {&sock_, &otherSock_}) {
    if (*fd >= 0)
      ::close(*fd);
    *fd = -1;
  }
}

size_t ConfigServer::RequestCount() const
{
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::vector<std::vector<uint8_t>> ConfigServer::Requests() const
{
  std::lock_guard lock(mutex_);
  return requests_;
}

void ConfigServer::Run()
{
  for (;;) {
    pollfd waiters[2] = {{sock_, POLLIN, 0}, {loop_.StopFd(), POLLIN, 0}};
    // The timeout comes from the pending answers, so the loop wakes for a delayed send; EINTR just
    // starts another pass.
    if (::poll(waiters, 2, pending_.PollTimeout()) < 0 && errno != EINTR)
      return;
    // Any event on the stop descriptor ends the loop, even with answers still pending.
    if (waiters[1].revents != 0)
      return;
    if (waiters[0].revents & POLLIN)
      Receive();
    for (const Pending &due : pending_.TakeDue())
      Send(due);
  }
}

void ConfigServer::Receive()
{
  uint8_t request[2048];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t length =
      ::recvfrom(sock_, request, sizeof request, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLength);
  // Datagrams under 4 bytes or from a non-loopback sender are dropped unrecorded, so they do not
  // advance the script.
  if (length < 4 || !IsLoopbackIPv4(from.sin_addr.s_addr))
    return;
  size_t index;
  {
    std::lock_guard lock(mutex_);
    index = requests_.size();
    requests_.emplace_back(request, request + length);
  }
  // An empty script gets one default reply, used for every request.
  if (script_.empty())
    script_.emplace_back();
  // Request n uses script line n; past the end the last line repeats, so with two lines the third
  // request uses the second.
  const ConfigReply &reply = script_[std::min(index, script_.size() - 1)];
  if (reply.silent)
    return;
  const std::chrono::milliseconds delay(reply.delayMs);
  const std::vector<uint8_t> answer = BuildConfigAnswer(reply, request, static_cast<size_t>(length));
  const std::vector<uint8_t> junk(40, 0xFF);
  // All copies share one delay and are queued in order: junk, then foreign copies from the other
  // socket, then the real answer.
  for (int i = 0; i < reply.junkBefore; ++i)
    pending_.Push(delay, {junk, from.sin_addr.s_addr, from.sin_port, false});
  for (int i = 0; i < reply.foreignBefore; ++i)
    pending_.Push(delay, {answer, from.sin_addr.s_addr, from.sin_port, true});
  pending_.Push(delay, {answer, from.sin_addr.s_addr, from.sin_port, reply.fromOtherPort});
}

void ConfigServer::Send(const Pending &p)
{
  // Answers go only to loopback addresses.
  if (!IsLoopbackIPv4(p.address))
    return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = p.address;
  to.sin_port = p.port;
  ::sendto(p.fromOther ? otherSock_ : sock_, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
           sizeof to);
}

}  // namespace standin
