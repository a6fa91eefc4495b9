// gatekeeper: the stand-in H.323 gatekeeper as a program.
//   gatekeeper [--listen HOST:PORT] [--accounts FILE] [--ttl SECONDS] [--id NAME] [--allow-any]
//              [--no-disengage-answer]
// RAS on HOST:PORT (default 127.0.0.1:1719); an address outside 127.0.0.0/8 needs --allow-any.
// The accounts file holds "number password" lines (see gatekeeper_standin.h). --ttl is the
// longest registration granted (default 60 s, 0: no expiry). --no-disengage-answer leaves every
// DRQ unanswered (a gatekeeper gone during a call). One line per request on standard output;
// runs until SIGINT or SIGTERM.
#include "gatekeeper_standin.h"
#include "standin_script.h"

#include <cstdio>

int main(int argc, char** argv)
{
  standin::BlockStopSignals();
  standin::GatekeeperOptions options;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--listen" && hasValue) {
      if (!standin::ParseListenAddress(argv[++i], options.host, options.port, &error)) {
        std::fprintf(stderr, "--listen: %s\n", error.c_str());
        return 2;
      }
    } else if (arg == "--accounts" && hasValue) {
      if (!standin::ReadAccountsFile(argv[++i], options.accounts, &error)) {
        std::fprintf(stderr, "--accounts: %s\n", error.c_str());
        return 2;
      }
    } else if (arg == "--ttl" && hasValue) {
      auto ttl = standin::ParseNumber(argv[++i], 0, 86400);
      if (!ttl) {
        std::fprintf(stderr, "--ttl: want 0 to 86400 seconds\n");
        return 2;
      }
      options.timeToLive = static_cast<unsigned>(*ttl);
    } else if (arg == "--id" && hasValue) {
      options.identifier = argv[++i];
      if (options.identifier.empty() || options.identifier.size() > 128) {
        std::fprintf(stderr, "--id: 1 to 128 characters\n");
        return 2;
      }
    } else if (arg == "--allow-any") {
      options.allowAny = true;
    } else if (arg == "--no-disengage-answer") {
      options.answerDisengage = false;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--listen HOST:PORT] [--accounts FILE] [--ttl SECONDS] [--id NAME] "
                   "[--allow-any] [--no-disengage-answer]\n",
                   argv[0]);
      return 2;
    }
  }
  standin::StandinGatekeeper gatekeeper(options, [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  if (!gatekeeper.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("gatekeeper %s: RAS on %s, %zu account(s), ttl %u\n", options.identifier.c_str(),
              gatekeeper.Address().c_str(), options.accounts.size(), options.timeToLive);
  std::fflush(stdout);
  standin::WaitForStopSignal();
  gatekeeper.Stop();
  return 0;
}
