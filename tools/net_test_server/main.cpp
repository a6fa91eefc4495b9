// net_test_server: the network test server stand-in as a program.
//   net_test_server [--bind LOOPBACK-ADDRESS] [--script FILE] [--port LINE]...
// Without a script or --port lines it serves the usual ports (UDP 1718, 20002, 50002 and TCP
// 1721, 20003, 50003) with echoes and call-backs. Script lines: see net_test_server.h.
// Runs until SIGINT or SIGTERM.
#include "net_test_server.h"
#include "standin_script.h"

#include <cstdio>

int main(int argc, char** argv)
{
  standin::BlockStopSignals();
  std::string bind = "127.0.0.1";
  std::vector<standin::ScriptLine> lines;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--bind" && hasValue) {
      bind = argv[++i];
    } else if ((arg == "--script" || arg == "--port") && hasValue) {
      const std::string value = argv[++i];
      if (!(arg == "--script" ? standin::ReadScriptFile(value, lines, &error)
                              : standin::ReadScriptText(value, lines, &error))) {
        std::fprintf(stderr, "%s %s: %s\n", arg.c_str(), value.c_str(), error.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--bind ADDRESS] [--script FILE] [--port LINE]...\n", argv[0]);
      return 2;
    }
  }
  std::vector<standin::UdpPortScript> udp;
  std::vector<standin::TcpPortScript> tcp;
  if (!standin::ParseNetTestScript(lines, udp, tcp, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (lines.empty()) {
    udp = standin::StandardUdpPorts();
    tcp = standin::StandardTcpPorts();
  }
  standin::NetTestServer server(udp, tcp);
  if (!server.Start(&error, bind)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (size_t i = 0; i < udp.size(); ++i)
    std::printf("net_test_server: udp %s:%u\n", bind.c_str(), server.UdpPort(i));
  for (size_t i = 0; i < tcp.size(); ++i)
    std::printf("net_test_server: tcp %s:%u\n", bind.c_str(), server.TcpPort(i));
  std::fflush(stdout);
  standin::WaitForStopSignal();
  server.Stop();
  return 0;
}
