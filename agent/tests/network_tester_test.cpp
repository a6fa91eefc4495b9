// The network-environment test against the test server stand-in on loopback. Verdicts that
// need other local addresses get them injected; nothing is ever sent to those.
#include "eventually.h"
#include "free_port.h"
#include "loopback_guard.h"
#include "net_test_server.h"
#include "network_tester.h"

#include <platform/local_addresses.h>

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using standin::NetTestServer;
using standin::TcpPortScript;
using standin::UdpEcho;
using standin::UdpPortScript;
using testing::FreePort;
using testing::LoopbackOnly;

constexpr const char *kLoopback = "127.0.0.1";
// Addresses this computer pretends to have; never sent to.
constexpr const char *kPublicAddress = "192.0.2.10";

std::vector<UdpPortScript> Udp(int count = 3)
{
  return std::vector<UdpPortScript>(count);
}

std::vector<TcpPortScript> Tcp(int count = 3)
{
  return std::vector<TcpPortScript>(count);
}

// Every UDP port echoes `text` instead of the address it saw.
std::vector<UdpPortScript> UdpEchoing(const std::string &text)
{
  auto udp = Udp();
  for (auto &port : udp) {
    port.echo = UdpEcho::Text;
    port.text = text;
  }
  return udp;
}

LocalAddressReader Addresses(std::vector<std::string> list)
{
  return [list] { return std::optional<std::vector<std::string>>(list); };
}

// A test server on loopback and the settings that point a tester at it: each stage's listener
// on a free port, named to the server as the port to call back. Every wait is as long as the
// test's patience, so what the server sends is taken whenever it comes; a test that needs a
// wait to run out for something that never comes shortens that wait, and makes sure that what
// does come under the same wait is there before it starts (EchoesBeforeTheWait), or that a
// listener that gets nothing ends at once (HoldListenerPort).
class LoopbackTest {
 public:
  LoopbackTest(std::vector<UdpPortScript> udp, std::vector<TcpPortScript> tcp)
  {
    for (auto &port : udp)
      if (port.callbackPort == 0)
        port.callbackPort = FreePort(SOCK_DGRAM);
    for (auto &port : tcp)
      if (port.callbackPort == 0)
        port.callbackPort = FreePort(SOCK_STREAM);
    server = std::make_unique<NetTestServer>(udp, tcp);
    std::string error;
    EXPECT_TRUE(server->Start(&error)) << error;
    settings.serverAddress = kLoopback;
    for (size_t i = 0; i < 3; ++i) {
      settings.stages[i] = {false, udp[i].callbackPort, server->UdpPort(i)};
      settings.stages[3 + i] = {true, tcp[i].callbackPort, server->TcpPort(i)};
    }
    settings.udpEchoWait = test_support::kPatience;
    settings.tcpConnectWait = test_support::kPatience;
    settings.callbackWait = test_support::kPatience;
    settings.localAddresses = Addresses({kPublicAddress});
    settings.destinationCheck = LoopbackOnly();
  }

  // Each UDP probe's echo wait starts only once the server has handled the probe (and sent its
  // echo, where it sends one): an echo that comes is already there, whatever the wait.
  void EchoesBeforeTheWait()
  {
    settings.udpProbeSent = [this, next = std::make_shared<size_t>(0)] {
      const size_t index = (*next)++;
      EXPECT_TRUE(test_support::Eventually([&] { return server->UdpProbes(index) > 0; })) << "probe " << index;
    };
  }

  // Another program holds the stage's listener port: its listener reports no call-back at once
  // rather than after the wait.
  void HoldListenerPort(size_t stage)
  {
    const bool tcp = settings.stages[stage].tcp;
    const int holder = ::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(settings.stages[stage].listenPort);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
    if (tcp) {
      ASSERT_EQ(::listen(holder, 1), 0);
    }
    holders.push_back(holder);
  }

  ~LoopbackTest()
  {
    for (int holder : holders)
      ::close(holder);
  }

  int Run()
  {
    NetworkTester tester(settings);
    const int verdict = tester.Run();
    counts = tester.Counts();
    return verdict;
  }

  std::unique_ptr<NetTestServer> server;
  NetworkTestSettings settings;
  NetworkCounts counts;
  std::vector<int> holders;
};

// ---- the verdict rules ----

struct VerdictRow {
  const char *name;
  NetworkCounts counts;
  int verdict;
};

void PrintTo(const VerdictRow &row, std::ostream *os)
{
  *os << row.name;
}

class Verdicts : public ::testing::TestWithParam<VerdictRow> {};

TEST_P(Verdicts, FirstMatchingRule)
{
  EXPECT_EQ(NetworkVerdict(GetParam().counts), GetParam().verdict);
}

// counts: nat, udpTried, udpOk, tcpTried, tcpOk, inboundUdp, inboundTcp
INSTANTIATE_TEST_SUITE_P(Rules, Verdicts,
                         ::testing::Values(VerdictRow{"NoUdpEcho", {0, 3, 0, 3, 3, 3, 3}, -5},
                                           VerdictRow{"NoTcpConnection", {3, 3, 3, 3, 0, 3, 3}, -5},
                                           VerdictRow{"NatLossyUdp", {2, 3, 2, 3, 3, 0, 0}, -2},
                                           VerdictRow{"NatLossyTcp", {3, 3, 3, 3, 2, 3, 3}, -2},
                                           VerdictRow{"MixedNat", {2, 3, 3, 3, 3, 0, 0}, -7},
                                           VerdictRow{"NatWhateverTheCallbacks", {3, 3, 3, 3, 3, 0, 0}, 0},
                                           VerdictRow{"NoUdpCallback", {0, 3, 3, 3, 3, 0, 3}, -3},
                                           VerdictRow{"NoTcpCallback", {0, 3, 3, 3, 3, 3, 0}, -3},
                                           VerdictRow{"BlockedBeforeLossy", {0, 3, 2, 3, 3, 0, 3}, -3},
                                           VerdictRow{"PublicLossy", {0, 3, 3, 3, 2, 1, 1}, -4},
                                           VerdictRow{"Public", {0, 3, 3, 3, 3, 1, 1}, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- local addresses ----

TEST(NetworkTesterAddresses, KeepsTheFirstSixWithoutLoopback)
{
  NetworkTestSettings settings;
  settings.localAddresses =
      Addresses({"10.0.0.1", "127.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7"});
  NetworkTester tester(settings);
  ASSERT_TRUE(tester.GetLocalAddresses());
  EXPECT_EQ(tester.LocalAddresses(),
            (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"}));
}

TEST(NetworkTesterAddresses, ReadsThePlatformListByDefault)
{
  SetLocalAddressSource([] {
    return std::vector<LocalInterfaceAddress>{
        {"lo", "127.0.0.1", true, true}, {"eth0", "198.51.100.4", true, false}, {"eth1", "198.51.100.5", false, false}};
  });
  NetworkTester tester(NetworkTestSettings{});
  EXPECT_TRUE(tester.GetLocalAddresses());
  ResetLocalAddressSource();
  EXPECT_EQ(tester.LocalAddresses(), std::vector<std::string>{"198.51.100.4"});
}

TEST(NetworkTesterAddresses, UnreadableListGivesNoInterfacesAndSendsNothing)
{
  NetworkTestSettings settings;
  settings.serverAddress = kLoopback;
  settings.localAddresses = [] { return std::optional<std::vector<std::string>>(); };
  int sends = 0;
  settings.destinationCheck = [&](uint32_t, uint16_t) { return ++sends, false; };
  NetworkTester tester(settings);
  EXPECT_EQ(tester.Run(), -1);
  EXPECT_EQ(sends, 0);
}

// ---- on loopback ----

TEST(NetworkTester, PublicWhenEchoesShowALocalAddressAndEveryCallbackArrives)
{
  LoopbackTest test(UdpEchoing(kPublicAddress), Tcp());
  EXPECT_EQ(test.Run(), 1);
  // The listeners were bound before the probes, so not one call-back was missed.
  EXPECT_EQ(test.counts.inboundUdp, 3);
  EXPECT_EQ(test.counts.inboundTcp, 3);
  EXPECT_EQ(test.counts.nat, 0);
  // The server counts a call-back once it is out, which may be after the listener has it.
  EXPECT_TRUE(test_support::Eventually([&] { return test.server->CallbacksMade() == 6; }))
      << test.server->CallbacksMade();
}

TEST(NetworkTester, PublicWithTheRealWaitsAndProbePortPlusOne)
{
  // The usual layout: the server calls back on its probe port plus one.
  std::vector<UdpPortScript> udp = UdpEchoing(kPublicAddress);
  std::vector<TcpPortScript> tcp = Tcp();
  for (auto &port : udp)
    port.port = testing::FreePortPair(SOCK_DGRAM);
  for (auto &port : tcp)
    port.port = testing::FreePortPair(SOCK_STREAM);
  NetTestServer server(udp, tcp);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;

  NetworkTestSettings settings;  // the real waits
  settings.serverAddress = kLoopback;
  for (size_t i = 0; i < 3; ++i) {
    settings.stages[i] = {false, static_cast<WORD>(udp[i].port + 1), udp[i].port};
    settings.stages[3 + i] = {true, static_cast<WORD>(tcp[i].port + 1), tcp[i].port};
  }
  settings.localAddresses = Addresses({kPublicAddress});
  settings.destinationCheck = LoopbackOnly();
  NetworkTester tester(settings);
  EXPECT_EQ(tester.Run(), 1);
}

TEST(NetworkTester, InboundBlockedWaitsTheFullTenSecondsForTheCallbacks)
{
  auto tcp = Tcp();
  for (auto &port : tcp)
    port.callback = false;
  LoopbackTest test(UdpEchoing(kPublicAddress), tcp);
  test.settings.callbackWait = 10000ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(test.Run(), -3);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 9.5);  // the whole wait for the call-backs
  EXPECT_EQ(test.counts.inboundUdp, 3);
  EXPECT_EQ(test.counts.inboundTcp, 0);
}

TEST(NetworkTester, InboundBlockedOverUdp)
{
  auto udp = UdpEchoing(kPublicAddress);
  for (auto &port : udp)
    port.callback = false;
  LoopbackTest test(udp, Tcp());
  // No call-back can come in over UDP: nothing calls back, and the ports are taken.
  for (size_t stage = 0; stage < 3; ++stage)
    test.HoldListenerPort(stage);
  EXPECT_EQ(test.Run(), -3);
  EXPECT_EQ(test.counts.inboundUdp, 0);
  EXPECT_EQ(test.counts.inboundTcp, 3);
}

TEST(NetworkTester, NatWhenEveryEchoDiffersFromTheLocalAddresses)
{
  auto udp = Udp();
  auto tcp = Tcp();
  for (auto &port : udp)
    port.callback = false;
  for (auto &port : tcp)
    port.callback = false;
  LoopbackTest test(udp, tcp);  // echoes "127.0.0.1", which is not among the local addresses
  test.settings.callbackWait = 1000ms;
  EXPECT_EQ(test.Run(), 0);
  EXPECT_EQ(test.counts.nat, 3);
}

TEST(NetworkTester, NatLossyWhenAProbeGoesUnanswered)
{
  auto udp = Udp();
  udp[1].echo = UdpEcho::Silent;
  LoopbackTest test(udp, Tcp());
  test.settings.udpEchoWait = 1000ms;
  test.EchoesBeforeTheWait();
  EXPECT_EQ(test.Run(), -2);
  EXPECT_EQ(test.counts.udpOk, 2);
}

TEST(NetworkTester, MixedNatWhenOneEchoShowsALocalAddress)
{
  auto udp = Udp();
  udp[2].echo = UdpEcho::Text;
  udp[2].text = kPublicAddress;
  LoopbackTest test(udp, Tcp());
  EXPECT_EQ(test.Run(), -7);
  EXPECT_EQ(test.counts.nat, 2);
}

TEST(NetworkTester, PublicLossyWhenATcpProbeIsRefused)
{
  auto tcp = Tcp();
  tcp[1].listen = false;
  LoopbackTest test(UdpEchoing(kPublicAddress), tcp);
  // The refused probe brings no call-back: its listener's port is taken, so it ends at once.
  test.HoldListenerPort(4);
  EXPECT_EQ(test.Run(), -4);
  EXPECT_EQ(test.counts.tcpOk, 2);
}

TEST(NetworkTester, ServerUnreachableWithoutAnyUdpEcho)
{
  auto udp = Udp();
  for (auto &port : udp)
    port.echo = UdpEcho::Silent;
  LoopbackTest test(udp, Tcp());
  test.settings.udpEchoWait = 500ms;
  test.settings.callbackWait = 1500ms;
  EXPECT_EQ(test.Run(), -5);
  EXPECT_EQ(test.counts.tcpOk, 3);
}

TEST(NetworkTester, EchoFromAnotherPortIsNoAnswer)
{
  auto udp = UdpEchoing(kPublicAddress);
  udp[0].echo = UdpEcho::OtherPort;
  LoopbackTest test(udp, Tcp());
  test.settings.udpEchoWait = 1000ms;
  test.EchoesBeforeTheWait();
  EXPECT_EQ(test.Run(), -4);
  EXPECT_EQ(test.counts.udpOk, 2);
  EXPECT_EQ(test.counts.udpTried, 3);
}

TEST(NetworkTester, TestServerAmongTheLocalAddressesSendsNothing)
{
  LoopbackTest test(Udp(), Tcp());
  test.settings.serverAddress = "127.0.0.5";
  test.settings.localAddresses = Addresses({kPublicAddress, "127.0.0.5"});
  EXPECT_EQ(test.Run(), -6);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(test.server->UdpProbes(i), 0);
    EXPECT_EQ(test.server->TcpProbes(i), 0);
  }
}

TEST(NetworkTester, ListenerPortInUseReportsNoCallback)
{
  LoopbackTest test(UdpEchoing(kPublicAddress), Tcp());
  // Another program holds the first listener's port, even one that allows sharing it: the
  // listener does not share its port, so that program cannot take the call-back either way.
  const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(test.settings.stages[0].listenPort);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
  EXPECT_EQ(test.Run(), 1);
  EXPECT_EQ(test.counts.inboundUdp, 2);
  ::close(holder);
}

TEST(NetworkTester, EveryProbeDestinationIsChecked)
{
  LoopbackTest test(UdpEchoing(kPublicAddress), Tcp());
  std::vector<uint16_t> ports;
  test.settings.destinationCheck = [&](uint32_t address, uint16_t port) {
    EXPECT_TRUE(testing::IsLoopback(address));
    ports.push_back(port);
    return false;  // nothing goes out
  };
  test.settings.callbackWait = 500ms;
  EXPECT_EQ(test.Run(), -5);
  std::vector<uint16_t> expected;
  for (const NetworkStage &stage : test.settings.stages)
    expected.push_back(stage.serverPort);
  EXPECT_EQ(ports, expected);
  EXPECT_EQ(test.server->UdpProbes(0), 0);
}

}  // namespace
}  // namespace kestrova
