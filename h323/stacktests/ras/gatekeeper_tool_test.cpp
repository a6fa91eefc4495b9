// The stand-in gatekeeper's own rules: where it may listen, its accounts file, its log.
#include <gtest/gtest.h>

#include "ras_test_util.h"

#include <fstream>

namespace {

using namespace rastest;

// ParseListenAddress splits "host:port" into host and port and falls back to 1719 when no port is
// given. Each string in the bad list must be refused: an empty string, a name rather than a dotted
// address, a port above 65535, a port that is not a number, and an empty host.
TEST(GatekeeperTool, ListenAddresses)
{
  std::string host, error;
  uint16_t port = 0;
  ASSERT_TRUE(standin::ParseListenAddress("127.0.0.1:5000", host, port, &error));
  EXPECT_EQ("127.0.0.1", host);
  EXPECT_EQ(5000, port);
  // There is no colon here, so only the host is set and the port becomes the default 1719.
  ASSERT_TRUE(standin::ParseListenAddress("127.0.0.2", host, port, &error));
  EXPECT_EQ(1719, port);
  // Streaming `bad` into the expectation names the input that was wrongly accepted.
  for (const char* bad : {"", "localhost:1719", "127.0.0.1:99999", "127.0.0.1:x", ":1719"})
    EXPECT_FALSE(standin::ParseListenAddress(bad, host, port, &error)) << bad;
}

TEST(GatekeeperTool, RefusesToListenOutsideLoopback)
{
  standin::GatekeeperOptions options;
  options.host = "10.0.0.1";
  options.port = 0;
  standin::StandinGatekeeper gk(options);
  std::string error;
  EXPECT_FALSE(gk.Start(&error));
  EXPECT_NE(std::string::npos, error.find("127.0.0.0/8")) << error;

  // The options are reused with only the host changed, so the port is still 0.
  options.host = "127.0.0.1";
  standin::StandinGatekeeper loopback(options);
  EXPECT_TRUE(loopback.Start(&error)) << error;
  EXPECT_NE(0, loopback.Port());
}

TEST(GatekeeperTool, AccountsFile)
{
  const std::string path = testing::TempDir() + "gk_accounts.txt";
  {
    std::ofstream out(path);
    // The file has four lines: a comment, an entry, a blank line, and an indented, tab-separated
    // entry with a trailing comment. Only the two entries may be read.
    out << "# number password\n8001 secret\n\n  8002\tpw2   # trailing comment\n";
  }
  std::map<std::string, std::string> accounts;
  std::string error;
  ASSERT_TRUE(standin::ReadAccountsFile(path, accounts, &error)) << error;
  EXPECT_EQ((std::map<std::string, std::string>{{"8001", "secret"}, {"8002", "pw2"}}), accounts);

  {
    std::ofstream out(path);
    // The second line has three words, so the file is refused as a whole.
    out << "8001 secret\n8003 has spaces\n";
  }
  EXPECT_FALSE(standin::ReadAccountsFile(path, accounts, &error));
  EXPECT_NE(std::string::npos, error.find("line 2")) << error;
  // The error names the line but must not repeat its text, which would include the password.
  EXPECT_EQ(std::string::npos, error.find("spaces")) << error;
  EXPECT_FALSE(standin::ReadAccountsFile(path + ".missing", accounts, &error));
}

// GRQ, RRQ and URQ each get exactly one log line, and the log never shows the aliases after the
// first.
TEST(GatekeeperTool, OneLogLinePerRequest)
{
  RunningGatekeeper gk;
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint({"8001", "alice"});
  endpoint.SetGatekeeperRequestTimeouts(3, PTimeInterval(5000));  // no retries, however loaded
  endpoint.ListenOnLoopback();
  ASSERT_TRUE(endpoint.SetGatekeeper(gk.Address()));
  ASSERT_TRUE(endpoint.RemoveGatekeeper());
  // The stand-in writes each line once its answer is sent: the last may come a moment later.
  WaitUntil([&] { return gk.Log().size() >= 3; });
  const auto log = gk.Log();
  const auto counters = gk->GetCounters();
  // The log length equals the sum of the three request counters, so no request was logged twice or
  // skipped.
  EXPECT_EQ(log.size(), counters.gatekeeperRequests + counters.registrations + counters.unregistrations);
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ(0u, log[0].find("GRQ from 127.0.0.1:")) << log[0];
  EXPECT_EQ(0u, log[1].find("RRQ from 127.0.0.1:")) << log[1];
  // The RRQ line shows the first alias, counts the remaining one as "(+1 alias)", and gives the
  // assigned identifier ep-1 with ttl 60.
  EXPECT_NE(std::string::npos, log[1].find("8001 (+1 alias) -> RCF ep-1 ttl 60")) << log[1];
  EXPECT_EQ(std::string::npos, log[1].find("alice")) << log[1];
  EXPECT_EQ(0u, log[2].find("URQ from 127.0.0.1:")) << log[2];
  EXPECT_NE(std::string::npos, log[2].find("-> UCF")) << log[2];
}

}  // namespace
