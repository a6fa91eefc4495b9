// NetTestServer: a scriptable stand-in for the network test server, on loopback only.
//
// UDP ports answer each datagram from the same port with the sender's address as dotted text
// (or a scripted text, silence, or an answer from another port); TCP ports accept connections
// (or nothing listens, so connections are refused). After each probe the server calls the
// prober back on the probe port plus one (or a scripted port): a datagram for UDP ports, a
// connection for TCP ports.
//
// Script lines (see standin_script.h for the word syntax):
//   udp PORT [echo=seen|text|silent|other-port] [text=TEXT] [callback=0|1] [callback-port=N]
//            [callback-delay=MS]
//   tcp PORT [listen=0|1] [callback=0|1] [callback-port=N] [callback-delay=MS]
#pragma once

#include "standin_loop.h"
#include "standin_script.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

enum class UdpEcho { SeenAddress, Text, Silent, OtherPort };

struct UdpPortScript {
  uint16_t port = 0;  // 0: a free port
  UdpEcho echo = UdpEcho::SeenAddress;
  std::string text;  // the echo for UdpEcho::Text
  bool callback = true;
  uint16_t callbackPort = 0;  // 0: the probe port plus one
  int callbackDelayMs = 0;
};

struct TcpPortScript {
  uint16_t port = 0;  // 0: a free port (with listen false: one where nothing listens)
  bool listen = true;
  bool callback = true;
  uint16_t callbackPort = 0;  // 0: the probe port plus one
  int callbackDelayMs = 0;
};

// The test server's usual ports: UDP 1718, 20002, 50002 and TCP 1721, 20003, 50003.
std::vector<UdpPortScript> StandardUdpPorts();
std::vector<TcpPortScript> StandardTcpPorts();

bool ParseNetTestScript(const std::vector<ScriptLine> &lines, std::vector<UdpPortScript> &udp,
                        std::vector<TcpPortScript> &tcp, std::string *error);

class NetTestServer {
 public:
  NetTestServer(std::vector<UdpPortScript> udpScripts, std::vector<TcpPortScript> tcpScripts);
  ~NetTestServer();
  NetTestServer(const NetTestServer &) = delete;
  NetTestServer &operator=(const NetTestServer &) = delete;

  bool Start(std::string *error = nullptr, const std::string &bindAddress = "127.0.0.1");
  void Stop();

  // The ports in use, in script order.
  uint16_t UdpPort(size_t index) const { return udp_[index].port; }
  uint16_t TcpPort(size_t index) const { return tcp_[index].port; }
  // Probes handled (a UDP one once its echo is out) and call-backs made so far, per script entry.
  int UdpProbes(size_t index) const;
  int TcpProbes(size_t index) const;
  int CallbacksMade() const;

 private:
  struct Callback {
    bool tcp;
    uint32_t address;  // network order
    uint16_t port;     // host order
  };
  void Run();
  void OnUdp(size_t index);
  void OnTcp(size_t index);
  void MakeCallback(const Callback &callback);
  void Schedule(bool tcp, uint32_t address, uint16_t port, int delayMs);

  std::vector<UdpPortScript> udp_;
  std::vector<TcpPortScript> tcp_;
  std::vector<int> udpSockets_;
  std::vector<int> tcpSockets_;  // -1 where nothing listens
  int otherSock_ = -1;
  uint32_t bindAddress_ = 0;
  ServerLoop loop_;
  mutable std::mutex mutex_;
  std::vector<int> udpProbes_;
  std::vector<int> tcpProbes_;
  int callbacksMade_ = 0;
  DueQueue<Callback> callbacks_;
};

}  // namespace standin
