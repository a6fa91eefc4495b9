// The shared library as the program sees it: exactly five exported functions, and the queries
// through them against the configuration server stand-in on loopback.
#include "config_server.h"
#include "temp_folder.h"

#include <kestrova/kestrova.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#ifndef KESTROVA_LIBRARY_FILE
#error "KESTROVA_LIBRARY_FILE: path of libkestrova.so"
#endif
#ifndef KESTROVA_NET_TEST_SERVER_ADDRESS
#error "KESTROVA_NET_TEST_SERVER_ADDRESS: the library's built-in server"
#endif

namespace {

using kestrova::testing::TempFolder;
using standin::ConfigReply;
using standin::ConfigServer;

// Runs nm on the library through a shell pipe and collects the third field of each output line. If
// the pipe cannot be opened, the set comes back empty, and the comparison in the test then fails.
std::set<std::string> DefinedDynamicSymbols(const std::string& library)
{
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // Lines with fewer than three fields add no name.
    if (fields >> address >> kind >> name)
      names.insert(name);
  }
  // A nonzero exit status from nm, such as for an unreadable file, fails the test, but the names
  // read so far are still returned.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return names;
}

TEST(KestrovaLibrary, ExportsExactlyTheFiveFunctions)
{
  // The set comparison ignores order, so it fails only on a missing name or an extra exported
  // name.
  EXPECT_EQ(DefinedDynamicSymbols(KESTROVA_LIBRARY_FILE),
            (std::set<std::string>{"CloseAgent", "GetGatekeeper", "InitAgent", "NetworkEnvTest", "OpenAgent"}));
}

TEST(KestrovaLibrary, BuiltInServerIsOnLoopbackInThisBuild)
{
  // The resolver fallback of the queries below, and the network test, go to this address.
  in_addr address{};
  ASSERT_EQ(::inet_pton(AF_INET, KESTROVA_NET_TEST_SERVER_ADDRESS, &address), 1);
  EXPECT_EQ(ntohl(address.s_addr) >> 24, 127u) << "these tests only run against a loopback built-in server";
}

class KestrovaQueries : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Every destination of these calls is the stand-in on 127.0.0.1 or the built-in server.
    in_addr address{};
    ASSERT_EQ(::inet_pton(AF_INET, KESTROVA_NET_TEST_SERVER_ADDRESS, &address), 1);
    // Skipping here returns from SetUp before previous_ is set, and TearDown relies on that empty
    // path.
    if (ntohl(address.s_addr) >> 24 != 127)
      GTEST_SKIP() << "built-in server is not on loopback";
    previous_ = std::filesystem::current_path();
    // The queries write their files into the process's current folder, so each test runs inside
    // its own temporary folder.
    std::filesystem::current_path(folder_.Path());
  }
  void TearDown() override
  {
    // An empty path means SetUp skipped before changing folders, so there is nothing to restore.
    if (!previous_.empty())
      std::filesystem::current_path(previous_);
  }

  TempFolder folder_{"program folder"};
  std::filesystem::path previous_;
};

TEST_F(KestrovaQueries, InitAgentWritesTheConfigurationIntoTheCurrentFolder)
{
  ConfigServer server({ConfigReply().Matched().Config("relay=on\n").Upgrade("v2.10")});
  ASSERT_TRUE(server.Start());
  // The eight spare bytes filled with '#' let the test catch any write past
  // AGENT_UPGRADE_INFO_SIZE.
  char upgrade[AGENT_UPGRADE_INFO_SIZE + 8];
  std::memset(upgrade, '#', sizeof upgrade);
  EXPECT_EQ(InitAgent("127.0.0.1", server.Port(), AGENT_CLIENT_VERSION, "", upgrade),
            AGENT_RESULT_DEFAULT_CONFIG);  // 7 is reported as 6
  EXPECT_STREQ(upgrade, "v2.10");
  EXPECT_EQ(std::string(upgrade + AGENT_UPGRADE_INFO_SIZE, 8), std::string(8, '#'));
  // The server sends the configuration with a bare "\n", and the file stores it with "\r\n".
  EXPECT_EQ(folder_.Read("quelmin"), "relay=on\r\n");
}

TEST_F(KestrovaQueries, GetGatekeeperFillsBothBuffers)
{
  ConfigServer server({ConfigReply().Matched().Number("8613900001111").Server("192.0.2.40", 1720)});
  ASSERT_TRUE(server.Start());
  // The stale text shows that a reply without an upgrade empties the buffer.
  char upgrade[AGENT_UPGRADE_INFO_SIZE] = "stale";
  char gatekeeper[AGENT_GATEKEEPER_ADDRESS_SIZE + 4];
  std::memset(gatekeeper, '#', sizeof gatekeeper);
  EXPECT_EQ(GetGatekeeper("127.0.0.1", server.Port(), AGENT_CLIENT_VERSION, "8613900001111", upgrade, gatekeeper),
            AGENT_RESULT_SUCCESS);
  EXPECT_STREQ(upgrade, "");
  EXPECT_STREQ(gatekeeper, "192.0.2.40");
  EXPECT_EQ(std::string(gatekeeper + AGENT_GATEKEEPER_ADDRESS_SIZE, 4), "####");
  // GetGatekeeper writes no configuration file into the current folder.
  EXPECT_FALSE(folder_.Exists("quelmin"));
}

TEST_F(KestrovaQueries, UpgradeOptionalDefaultIsReportedByInitAgentAsDefault)
{
  ConfigServer server({ConfigReply().Flag(1).Matched().Config("c")});
  ASSERT_TRUE(server.Start());
  char upgrade[AGENT_UPGRADE_INFO_SIZE];
  EXPECT_EQ(InitAgent("127.0.0.1", server.Port(), AGENT_CLIENT_VERSION, "", upgrade),
            AGENT_RESULT_UPGRADE_OPTIONAL_DEFAULT_CONFIG);  // 4 is reported as 3
}

}  // namespace
