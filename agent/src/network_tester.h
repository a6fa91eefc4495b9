// NetworkTester: the network-environment test. Three UDP and three TCP probes to the test
// server; before each, a listener on a local port waits for the server's call-back. The UDP
// echoes carry this computer's address as the server saw it, which reveals NAT.
#pragma once

#include "destination_check.h"

#include <ptlib/pthread.h>
#include <ptlib/sockets.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

constexpr const char* NETTEST_PROBE_TEXT = "This is test string--corvanta";
constexpr int NETTEST_MAX_LOCAL_ADDRESSES = 6;

// One stage: a listener on listenPort, then a probe to the server's serverPort.
struct NetworkStage {
  bool tcp = false;
  WORD listenPort = 0;
  WORD serverPort = 0;
};

// UDP 1719/1718, 20003/20002, 50003/50002, then TCP 1722/1721, 20004/20003, 50004/50003.
std::array<NetworkStage, 6> StandardNetworkStages();

// This computer's IPv4 interface addresses (dotted), or none when the list cannot be read.
using LocalAddressReader = std::function<std::optional<std::vector<std::string>>()>;

struct NetworkTestSettings {
  std::string serverAddress;  // the test server, dotted IPv4
  std::array<NetworkStage, 6> stages = StandardNetworkStages();
  std::chrono::milliseconds udpSendWait{1000};
  std::chrono::milliseconds udpEchoWait{4000};
  std::chrono::milliseconds tcpConnectWait{4000};
  std::chrono::milliseconds callbackWait{10000};
  LocalAddressReader localAddresses;  // empty: the platform's list of up interfaces
  DestinationCheck destinationCheck;  // empty: every destination allowed
  // Called once the UDP probe is out, before its echo is waited for (a test's stand-in server
  // answers there, on the prober's thread); empty: nothing.
  std::function<void()> udpProbeSent;
};

// What the verdict is made from.
struct NetworkCounts {
  int nat = 0;
  int udpTried = 0;
  int udpOk = 0;
  int tcpTried = 0;
  int tcpOk = 0;
  int inboundUdp = 0;
  int inboundTcp = 0;
};

// The verdict rules (NetEnvResult values 1, 0, -2, -3, -4, -5, -7).
int NetworkVerdict(const NetworkCounts& counts);

class NetworkTester {
 public:
  explicit NetworkTester(NetworkTestSettings settings);

  // The verdict, a NetEnvResult value.
  int Run();

  bool GetLocalAddresses();
  bool ProbeUdp(const PIPSocket::Address& server, WORD port);
  bool ProbeTcp(const PIPSocket::Address& server, WORD port);

  const NetworkCounts& Counts() const { return counts_; }
  std::vector<std::string> LocalAddresses() const;

 private:
  bool IsLocalAddress(const std::string& text) const;

  NetworkTestSettings settings_;
  std::array<std::string, NETTEST_MAX_LOCAL_ADDRESSES> localAddresses_;
  int localCount_ = 0;
  std::string probeText_ = NETTEST_PROBE_TEXT;
  NetworkCounts counts_;
};

}  // namespace kestrova
