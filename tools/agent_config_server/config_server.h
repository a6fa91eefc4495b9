// ConfigServer: a scriptable stand-in for the agent configuration server, on loopback only.
//
// Each request received takes the next reply of the script; once the script is used up its
// last reply repeats (an empty script answers with an empty, option-free answer). A reply
// either answers or stays silent; an answer can be late, come from another port, be preceded
// by junk, and carry any header fields, options and stray bytes.
//
// Script lines (see standin_script.h for the word syntax):
//   silent
//   answer [flag=0..3] [matched=0|1] [delay=MS] [other-port] [junk=N] [foreign=N]
//          [protocol=N] [op=N] [response=0|1] [sequence=+N|-N] [version=TEXT] [number=TEXT]
//          [upgrade=TEXT] [config=TEXT] [config-file=PATH] [server=A.B.C.D:PORT]
//          [option=TYPE:HEX] [extra=HEX] [truncate=N]
// Options are sent in the order given. junk=N: N datagrams with a bad header from the server
// port before the answer; foreign=N: N copies of the answer from another port before it.
#pragma once

#include "standin_loop.h"
#include "standin_script.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct ConfigOption {
  uint8_t type = 0;
  std::string value;
};

struct ConfigReply {
  bool silent = false;
  int delayMs = 0;
  bool fromOtherPort = false;
  int junkBefore = 0;
  int foreignBefore = 0;
  int protocol = 1;
  int op = -1;  // -1: the request's
  int responseBit = 1;
  int upgradeFlag = 0;
  bool matched = false;
  int sequenceDelta = 0;
  std::optional<std::string> version;  // none: the request's 4 bytes
  std::optional<std::string> number;   // none: the request's 32 bytes
  std::vector<ConfigOption> options;
  std::string extra;               // raw bytes after the options
  std::optional<size_t> truncate;  // send only this many bytes

  ConfigReply &Silent()
  {
    silent = true;
    return *this;
  }
  ConfigReply &Delay(int ms)
  {
    delayMs = ms;
    return *this;
  }
  ConfigReply &FromOtherPort()
  {
    fromOtherPort = true;
    return *this;
  }
  ConfigReply &Junk(int count)
  {
    junkBefore = count;
    return *this;
  }
  ConfigReply &Foreign(int count)
  {
    foreignBefore = count;
    return *this;
  }
  ConfigReply &Flag(int value)
  {
    upgradeFlag = value;
    return *this;
  }
  ConfigReply &Matched(bool value = true)
  {
    matched = value;
    return *this;
  }
  ConfigReply &Number(std::string value)
  {
    number = std::move(value);
    return *this;
  }
  ConfigReply &Option(uint8_t type, std::string value);
  ConfigReply &Upgrade(std::string text) { return Option(1, std::move(text)); }
  ConfigReply &Config(std::string text) { return Option(2, std::move(text)); }
  ConfigReply &Server(const std::string &dotted, uint16_t port);
};

// The bytes of the answer that a reply gives to a request.
std::vector<uint8_t> BuildConfigAnswer(const ConfigReply &reply, const uint8_t *request, size_t length);

bool ParseConfigScript(const std::vector<ScriptLine> &lines, std::vector<ConfigReply> &replies, std::string *error);

class ConfigServer {
 public:
  explicit ConfigServer(std::vector<ConfigReply> replies = {});
  ~ConfigServer();
  ConfigServer(const ConfigServer &) = delete;
  ConfigServer &operator=(const ConfigServer &) = delete;

  // Binds bindAddress:port (port 0: a free one) and starts answering.
  bool Start(uint16_t port = 0, std::string *error = nullptr, const std::string &bindAddress = "127.0.0.1");
  void Stop();

  uint16_t Port() const { return port_; }
  size_t RequestCount() const;
  std::vector<std::vector<uint8_t>> Requests() const;

 private:
  struct Pending {
    std::vector<uint8_t> bytes;
    uint32_t address;  // network order
    uint16_t port;     // network order
    bool fromOther;
  };
  void Run();
  void Receive();
  void Send(const Pending &pending);

  std::vector<ConfigReply> script_;
  int sock_ = -1;
  int otherSock_ = -1;
  uint16_t port_ = 0;
  ServerLoop loop_;
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> requests_;
  DueQueue<Pending> pending_;
};

}  // namespace standin
