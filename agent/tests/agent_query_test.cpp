// Configuration-server queries against the stand-in server on loopback: retries, time-outs,
// late and foreign answers, the resolver fallback, the result codes and the caller's buffers.
#include "agent_queries.h"
#include "config_server.h"
#include "eventually.h"
#include "loopback_guard.h"
#include "temp_folder.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using standin::ConfigReply;
using standin::ConfigServer;
using testing::LoopbackOnly;
using testing::TempFolder;

constexpr const char *kLoopback = "127.0.0.1";
// An address on loopback where nothing answers.
constexpr const char *kDeadLoopback = "127.0.0.9";

// Settings for the tests that are about what is answered, not about timing: an attempt waits as
// long as the test's patience, so an answer is taken whenever the stand-in sends it. A test that
// needs attempts to run out sets a short wait (and, where an answer must still be taken after
// them, attempts for as long as the patience: see Patient).
AgentClientSettings FastSettings(const std::string &folder = ".")
{
  AgentClientSettings settings;
  settings.attemptWait = test_support::kPatience;
  settings.configFolder = folder;
  settings.destinationCheck = LoopbackOnly();
  return settings;
}

// Attempts of `wait` each for as long as the test's patience: an attempt that gets no acceptable
// answer ends after the short wait, and a slow stand-in only makes the query try more often.
AgentClientSettings Patient(AgentClientSettings settings, std::chrono::milliseconds wait)
{
  settings.attemptWait = wait;
  settings.attempts = static_cast<int>(std::chrono::milliseconds(test_support::kPatience) / wait);
  return settings;
}

class Server {
 public:
  explicit Server(std::vector<ConfigReply> script) : server_(std::move(script))
  {
    std::string error;
    started_ = server_.Start(0, &error);
    EXPECT_TRUE(started_) << error;
  }
  int Port() const { return server_.Port(); }
  ConfigServer *operator->() { return &server_; }

 private:
  ConfigServer server_;
  bool started_ = false;
};

// A caller's buffer of exactly `size` bytes followed by guard bytes.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : size_(size), bytes_(size + kGuard, '#') {}
  char *Data() { return bytes_.data(); }
  size_t Size() const { return size_; }
  std::string Text() const { return std::string(bytes_.data(), ::strnlen(bytes_.data(), size_)); }
  bool Terminated() const { return ::strnlen(bytes_.data(), size_) < size_; }
  bool GuardIntact() const { return bytes_.substr(size_) == std::string(kGuard, '#'); }

 private:
  static constexpr size_t kGuard = 16;
  size_t size_;
  std::string bytes_;
};

int Gatekeeper(const AgentClientSettings &settings, int port, const char *number, GuardedBuffer &upgrade,
               GuardedBuffer &gatekeeper, const char *host = kLoopback)
{
  return GetGatekeeperQuery(settings, kDeadLoopback, host, port, "2.00", number, upgrade.Data(), upgrade.Size(),
                            gatekeeper.Data(), gatekeeper.Size());
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(AgentQuery, SilenceGivesServerErrorAfterThreeAttemptsOfOneSecond)
{
  Server server({ConfigReply().Silent()});
  AgentClientSettings settings;  // the real attempts and waits
  settings.destinationCheck = LoopbackOnly();
  GuardedBuffer upgrade(64), gatekeeper(16);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Gatekeeper(settings, server.Port(), "100", upgrade, gatekeeper), -6);
  EXPECT_GE(SecondsSince(start), 2.9);  // each attempt waited its second

  // Three identical requests: the sequence number stays for the whole query. The server may
  // get to the last one after the query has given up.
  EXPECT_TRUE(test_support::Eventually([&] { return server->RequestCount() >= 3u; }));
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1], requests[0]);
  EXPECT_EQ(requests[2], requests[0]);
  EXPECT_EQ(requests[0].size(), 40u);
  EXPECT_EQ(requests[0][0], 0x12);
}

TEST(AgentQuery, LateAnswerToAnEarlierAttemptIsAccepted)
{
  // Only the first request is answered, after the first attempt's wait is over.
  Server server({ConfigReply().Delay(1000).Server("192.0.2.20", 1720), ConfigReply().Silent()});
  // Attempts for as long as the test's patience, so that a slow server's answer still finds
  // the query waiting.
  AgentClientSettings settings = Patient(FastSettings(), 700ms);
  GuardedBuffer upgrade(64), gatekeeper(16);
  EXPECT_EQ(Gatekeeper(settings, server.Port(), "", upgrade, gatekeeper), 6);
  EXPECT_EQ(gatekeeper.Text(), "192.0.2.20");
  // The second request went out before the answer could arrive; the server, busy delaying
  // that answer, counts it when it gets to it.
  EXPECT_TRUE(test_support::Eventually([&] { return server->RequestCount() >= 2u; }));
}

TEST(AgentQuery, AnswerFromAnotherPortIsIgnored)
{
  // The first request is answered from another port only; the later ones from the server's.
  Server server({ConfigReply().FromOtherPort().Server("192.0.2.1", 1720), ConfigReply().Server("192.0.2.2", 1720)});
  GuardedBuffer upgrade(64), gatekeeper(16);
  EXPECT_EQ(Gatekeeper(Patient(FastSettings(), 400ms), server.Port(), "", upgrade, gatekeeper), 6);
  EXPECT_EQ(gatekeeper.Text(), "192.0.2.2");
  EXPECT_GE(server->RequestCount(), 2u);
}

TEST(AgentQuery, OnlyForeignAnswersGiveServerError)
{
  Server server({ConfigReply().FromOtherPort().Server("192.0.2.1", 1720)});
  GuardedBuffer upgrade(64), gatekeeper(16);
  AgentClientSettings settings = FastSettings();
  settings.attemptWait = 400ms;
  EXPECT_EQ(Gatekeeper(settings, server.Port(), "", upgrade, gatekeeper), -6);
  EXPECT_EQ(gatekeeper.Text(), "");
  EXPECT_TRUE(test_support::Eventually([&] { return server->RequestCount() >= 3u; }));
  EXPECT_EQ(server->RequestCount(), 3u);
}

TEST(AgentQuery, FloodOfJunkDoesNotUseUpTheAttempts)
{
  // Before the real answer: datagrams with a bad header from the server's port and copies of
  // the answer from another port.
  Server server({ConfigReply().Junk(50).Foreign(50).Server("192.0.2.3", 1720), ConfigReply().Silent()});
  AgentClientSettings settings = FastSettings();  // as much room for the flood as the patience
  GuardedBuffer upgrade(64), gatekeeper(16);
  const int result = Gatekeeper(settings, server.Port(), "", upgrade, gatekeeper);
  EXPECT_EQ(result, 6);
  EXPECT_EQ(gatekeeper.Text(), "192.0.2.3");
  EXPECT_EQ(server->RequestCount(), 1u);
}

TEST(AgentQuery, UnresolvableHostFallsBackToTheBuiltInServer)
{
  Server server({ConfigReply().Server("192.0.2.4", 1720)});
  AgentClientSettings settings = FastSettings();
  std::vector<std::string> asked;
  settings.resolver = [&](const std::string &host, uint32_t &) {
    asked.push_back(host);
    return false;
  };
  GuardedBuffer upgrade(64), gatekeeper(16);
  EXPECT_EQ(GetGatekeeperQuery(settings, kLoopback, "config.unknown", server.Port(), "2.00", "", upgrade.Data(),
                               upgrade.Size(), gatekeeper.Data(), gatekeeper.Size()),
            6);
  EXPECT_EQ(asked, std::vector<std::string>{"config.unknown"});
  EXPECT_EQ(gatekeeper.Text(), "192.0.2.4");
}

TEST(AgentQuery, ResolvedHostIsUsedRatherThanTheBuiltInServer)
{
  Server server({ConfigReply().Server("192.0.2.5", 1720)});
  AgentClientSettings settings = FastSettings();
  settings.resolver = [](const std::string &host, uint32_t &address) {
    if (host != "config.example")
      return false;
    address = htonl(INADDR_LOOPBACK);
    return true;
  };
  GuardedBuffer upgrade(64), gatekeeper(16);
  EXPECT_EQ(Gatekeeper(settings, server.Port(), "", upgrade, gatekeeper, "config.example"), 6);
}

TEST(AgentQuery, DottedHostNeedsNoLookup)
{
  uint32_t address = 0;
  ASSERT_TRUE(ResolveHostIPv4("127.0.0.1", address));
  EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
  EXPECT_FALSE(ResolveHostIPv4("", address));
}

TEST(AgentQuery, EverySendPassesTheDestinationCheck)
{
  AgentClientSettings settings = FastSettings();
  settings.attemptWait = 50ms;
  std::vector<std::pair<uint32_t, uint16_t>> refused;
  settings.destinationCheck = [&](uint32_t address, uint16_t port) {
    refused.emplace_back(address, port);
    return false;
  };
  settings.resolver = [](const std::string &, uint32_t &address) {
    ::inet_pton(AF_INET, "192.0.2.99", &address);  // never sent to: the check refuses it
    return true;
  };
  GuardedBuffer upgrade(64), gatekeeper(16);
  EXPECT_EQ(Gatekeeper(settings, 1616, "", upgrade, gatekeeper, "config.example"), -6);
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_EQ(refused[0].second, 1616);
}

TEST(AgentQuery, PortOutOfRangeSendsNothing)
{
  AgentClientSettings settings = FastSettings();
  int checks = 0;
  settings.destinationCheck = [&](uint32_t, uint16_t) { return ++checks, true; };
  GuardedBuffer upgrade(64), gatekeeper(16);
  EXPECT_EQ(Gatekeeper(settings, 70000, "", upgrade, gatekeeper), -6);
  EXPECT_EQ(Gatekeeper(settings, 0, "", upgrade, gatekeeper), -6);
  EXPECT_EQ(checks, 0);
}

TEST(AgentQuery, UnopenedClientIsNotReady)
{
  AgentClient client(FastSettings());
  EXPECT_EQ(client.QueryGatekeeper(kLoopback, 1616, kLoopback, "2.00", ""), AGENT_ERROR_NOT_READY);
}

TEST(AgentQuery, CallerBuffersOfTheSmallestSizeKeepTheirGuardBytes)
{
  const std::string longUpgrade(100, 'U');
  Server server({ConfigReply().Flag(2).Upgrade(longUpgrade).Server("255.255.255.255", 1)});
  GuardedBuffer upgrade(64), gatekeeper(16);
  EXPECT_EQ(Gatekeeper(FastSettings(), server.Port(), "", upgrade, gatekeeper), 1);
  EXPECT_EQ(upgrade.Text(), longUpgrade.substr(0, 63));
  EXPECT_TRUE(upgrade.Terminated());
  EXPECT_EQ(gatekeeper.Text(), "255.255.255.255");
  EXPECT_TRUE(gatekeeper.Terminated());
  EXPECT_TRUE(upgrade.GuardIntact());
  EXPECT_TRUE(gatekeeper.GuardIntact());

  TempFolder folder;
  GuardedBuffer initUpgrade(64);
  EXPECT_EQ(InitAgentQuery(FastSettings(folder.Path()), kDeadLoopback, kLoopback, server.Port(), "2.00", "",
                           initUpgrade.Data(), initUpgrade.Size()),
            1);
  EXPECT_EQ(initUpgrade.Text(), longUpgrade.substr(0, 63));
  EXPECT_TRUE(initUpgrade.GuardIntact());
}

TEST(AgentQuery, RejectedAnswersLeaveTheBuffersEmpty)
{
  // Forced upgrade without an Upgrade text: each answer yields -6, whatever else it carries.
  Server server({ConfigReply().Flag(2).Server("192.0.2.6", 1720).Option(9, "x")});
  GuardedBuffer upgrade(64), gatekeeper(16);
  std::memset(upgrade.Data(), 'x', upgrade.Size());
  std::memset(gatekeeper.Data(), 'x', gatekeeper.Size());
  AgentClientSettings settings = FastSettings();
  settings.attemptWait = 150ms;
  EXPECT_EQ(Gatekeeper(settings, server.Port(), "", upgrade, gatekeeper), -6);
  EXPECT_EQ(upgrade.Text(), "");
  EXPECT_EQ(gatekeeper.Text(), "");

  // An Upgrade text in an answer that is not accepted is not reported either.
  Server matchedWithoutServer({ConfigReply().Flag(1).Matched().Upgrade("later")});
  EXPECT_EQ(Gatekeeper(settings, matchedWithoutServer.Port(), "", upgrade, gatekeeper), -6);
  EXPECT_EQ(upgrade.Text(), "");
}

// One answer of the server through both exports' bodies: init reports 4 as 3 and 7 as 6.
struct ResultRow {
  const char *name;
  int flag;
  bool p;
  bool matched;
  bool upgrade;
  int initResult;
  int gatekeeperResult;
};

void PrintTo(const ResultRow &row, std::ostream *os)
{
  *os << row.name;
}

class QueryResults : public ::testing::TestWithParam<ResultRow> {};

TEST_P(QueryResults, BothOperations)
{
  const ResultRow &row = GetParam();
  const char *number = "8613900001111";
  // The server knows the number only when the row says so; otherwise it answers for another.
  ConfigReply reply = ConfigReply().Flag(row.flag).Matched(row.matched).Number(number);
  if (row.upgrade)
    reply.Upgrade("v2.10");
  ConfigReply initReply = reply;
  ConfigReply gatekeeperReply = reply;
  if (row.p) {
    initReply.Config("relay=on\nport=5200\n");
    gatekeeperReply.Server("192.0.2.30", 1720);
  }
  // An accepted answer is taken whenever it comes; a rejected one leaves the attempts to run out.
  AgentClientSettings settings = FastSettings();
  if (row.initResult < 0 || row.gatekeeperResult < 0)
    settings.attemptWait = 300ms;

  TempFolder folder;
  settings.configFolder = folder.Path();
  Server initServer({initReply});
  GuardedBuffer initUpgrade(64);
  EXPECT_EQ(InitAgentQuery(settings, kDeadLoopback, kLoopback, initServer.Port(), "2.00", number, initUpgrade.Data(),
                           initUpgrade.Size()),
            row.initResult);
  const bool accepted = row.initResult >= 0;
  EXPECT_EQ(initUpgrade.Text(), accepted && row.upgrade ? "v2.10" : "");
  EXPECT_EQ(folder.Exists(AGENT_CONFIG_FILE), accepted && row.p);
  if (accepted && row.p) {
    EXPECT_EQ(folder.Read(AGENT_CONFIG_FILE), "relay=on\r\nport=5200\r\n");
  }

  Server gatekeeperServer({gatekeeperReply});
  GuardedBuffer upgrade(64), gatekeeper(16);
  EXPECT_EQ(Gatekeeper(settings, gatekeeperServer.Port(), number, upgrade, gatekeeper), row.gatekeeperResult);
  EXPECT_EQ(gatekeeper.Text(), row.gatekeeperResult >= 0 && row.p ? "192.0.2.30" : "");
}

INSTANTIATE_TEST_SUITE_P(Table, QueryResults,
                         ::testing::Values(ResultRow{"ForcedWithText", 2, true, true, true, 1, 1},
                                           ResultRow{"ForcedWithoutText", 2, true, false, false, -6, -6},
                                           ResultRow{"OptionalDefault", 1, true, false, false, 3, 3},
                                           ResultRow{"OptionalMatched", 1, true, true, true, 3, 4},
                                           ResultRow{"OptionalUnknownNumber", 1, false, false, true, 2, 2},
                                           ResultRow{"OptionalMatchedWithoutP", 1, false, true, false, -6, -6},
                                           ResultRow{"DefaultConfig", 0, true, false, false, 6, 6},
                                           ResultRow{"Success", 0, true, true, false, 6, 7},
                                           ResultRow{"UnknownNumber", 0, false, false, false, 5, 5},
                                           ResultRow{"MatchedWithoutP", 0, false, true, false, -6, -6},
                                           ResultRow{"FlagThreeIsNone", 3, true, true, false, 6, 7}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AgentQuery, EmptyNumberMatchesOnlyAnEmptyNumberField)
{
  // The answer to the first request is not taken: the query asks again.
  Server server({ConfigReply().Number("1"), ConfigReply()});  // the later answers echo the empty number
  TempFolder folder;
  GuardedBuffer upgrade(64);
  EXPECT_EQ(InitAgentQuery(Patient(FastSettings(folder.Path()), 400ms), kDeadLoopback, kLoopback, server.Port(), "2.00",
                           "", upgrade.Data(), upgrade.Size()),
            5);
  EXPECT_GE(server->RequestCount(), 2u);
}

}  // namespace
}  // namespace kestrova
