// The exports that use the library's fixed ports: the agent's control port 5200 and the
// network test's ports on the built-in server. They run one at a time (never beside each other
// or other tests) and are skipped when a port they need is taken on this machine.
#include "net_test_server.h"
#include "temp_folder.h"

#include <kestrova/kestrova.h>

#include <arpa/inet.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#ifndef KESTROVA_NET_TEST_SERVER_ADDRESS
#error "KESTROVA_NET_TEST_SERVER_ADDRESS: the library's built-in server"
#endif
#ifndef KESTROVA_AGENT_PROGRAM
#error "KESTROVA_AGENT_PROGRAM: the agent program's file name"
#endif
#ifndef BRENLOW_PROGRAM
#error "BRENLOW_PROGRAM: path of the agent stand-in"
#endif

namespace {

using kestrova::testing::TempFolder;

bool PortFree(int type, uint16_t port)
{
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
  ::close(fd);
  return free;
}

bool BuiltInServerIsLoopback()
{
  in_addr address{};
  return ::inet_pton(AF_INET, KESTROVA_NET_TEST_SERVER_ADDRESS, &address) == 1 && ntohl(address.s_addr) >> 24 == 127;
}

class InFolder : public ::testing::Test {
 protected:
  void SetUp() override
  {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  TempFolder folder_{"program folder with spaces"};
  std::filesystem::path previous_;
};

using KestrovaAgentExports = InFolder;

TEST_F(KestrovaAgentExports, OpenAgentStartsTheProgramOfTheCurrentFolder)
{
  if (!PortFree(SOCK_STREAM, 5200))
    GTEST_SKIP() << "port 5200 is in use";
  std::filesystem::copy_file(BRENLOW_PROGRAM, folder_.File(KESTROVA_AGENT_PROGRAM));
  folder_.Write("quelmin", "lifetime=60\r\n");  // the stand-in listens on 5200 by default

  ASSERT_EQ(OpenAgent(), AGENT_START_OK);
  std::istringstream log(folder_.Read("brenlow.log"));
  std::string line, argv0;
  while (std::getline(log, line))
    if (line.rfind("argv[0]=", 0) == 0)
      argv0 = line.substr(8);
  EXPECT_EQ(argv0, folder_.File(KESTROVA_AGENT_PROGRAM));
  EXPECT_EQ(CloseAgent(), 0);
  EXPECT_NE(folder_.Read("brenlow.log").find("\nshutdown\n"), std::string::npos);
  EXPECT_EQ(CloseAgent(), 0);
}

using KestrovaNetworkExport = InFolder;

TEST_F(KestrovaNetworkExport, NetworkEnvTestProbesTheBuiltInServerOnTheUsualPorts)
{
  if (!BuiltInServerIsLoopback())
    GTEST_SKIP() << "built-in server is not on loopback";
  for (uint16_t port : {1719, 20003, 50003})
    if (!PortFree(SOCK_DGRAM, port))
      GTEST_SKIP() << "UDP port " << port << " is in use";
  for (uint16_t port : {1722, 20004, 50004})
    if (!PortFree(SOCK_STREAM, port))
      GTEST_SKIP() << "TCP port " << port << " is in use";
  standin::NetTestServer server(standin::StandardUdpPorts(), standin::StandardTcpPorts());
  std::string error;
  if (!server.Start(&error, KESTROVA_NET_TEST_SERVER_ADDRESS))
    GTEST_SKIP() << "test server ports: " << error;

  // The echoes carry the loopback address, which is never one of the interface addresses the
  // test compares with, so loopback looks like NAT.
  EXPECT_EQ(NetworkEnvTest(), NETENV_NAT);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(server.UdpProbes(i), 1);
    EXPECT_EQ(server.TcpProbes(i), 1);
  }
}

}  // namespace
