// agent_config_server: the configuration server stand-in as a program.
//   agent_config_server [--port N] [--bind LOOPBACK-ADDRESS] [--script FILE] [--reply LINE]...
// Replies come from the script file, then from the --reply lines, in order (see
// config_server.h). Runs until SIGINT or SIGTERM.
#include "config_server.h"
#include "standin_script.h"

#include <cstdio>
#include <cstring>

// Reads options into script lines, turns them into config replies, and runs a ConfigServer on them
// until a stop signal arrives, then reports how many requests it saw. Exit status is 2 for bad
// arguments or a bad script, 1 when the server cannot start, and 0 otherwise.
int main(int argc, char** argv)
{
  standin::BlockStopSignals();
  long port = 0;
  std::string bind = "127.0.0.1";
  std::vector<standin::ScriptLine> lines;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given as the last argument has no value, so it falls through to the usage message.
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      const auto parsed = standin::ParseNumber(argv[++i], 0, 65535);
      if (!parsed) {
        std::fprintf(stderr, "bad port\n");
        return 2;
      }
      port = *parsed;
    } else if (arg == "--bind" && hasValue) {
      bind = argv[++i];
    } else if ((arg == "--script" || arg == "--reply") && hasValue) {
      const std::string value = argv[++i];
      // Lines from script files and from --reply are appended to one list in command-line order,
      // so their replies come in that order.
      if (!(arg == "--script" ? standin::ReadScriptFile(value, lines, &error)
                              : standin::ReadScriptText(value, lines, &error))) {
        std::fprintf(stderr, "%s %s: %s\n", arg.c_str(), value.c_str(), error.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--bind ADDRESS] [--script FILE] [--reply LINE]...\n", argv[0]);
      return 2;
    }
  }
  std::vector<standin::ConfigReply> replies;
  if (!standin::ParseConfigScript(lines, replies, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  standin::ConfigServer server(std::move(replies));
  if (!server.Start(static_cast<uint16_t>(port), &error, bind)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Port() is printed rather than the requested port, so with --port 0 this shows the free port
  // that was actually bound.
  std::printf("agent_config_server: listening on %s:%u\n", bind.c_str(), server.Port());
  std::fflush(stdout);
  standin::WaitForStopSignal();
  server.Stop();
  std::printf("agent_config_server: %zu requests\n", server.RequestCount());
  return 0;
}
