// download_server: serves the files of a folder over HTTP/1.0 on 127.0.0.1, honouring byte
// ranges, until interrupted. Each file is served at "/" plus its path under the folder.
//   download_server [--port N] [--ignore-ranges] FOLDER
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "download_server/download_server.h"

int main(int argc, char** argv)
{
  uint16_t port = 0;
  bool ignoreRanges = false;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc)
      port = static_cast<uint16_t>(std::atoi(argv[++i]));
    else if (arg == "--ignore-ranges")
      ignoreRanges = true;
    else if (folder.empty() && arg[0] != '-')
      folder = arg;
    else {
      std::fprintf(stderr, "usage: %s [--port N] [--ignore-ranges] FOLDER\n", argv[0]);
      return 2;
    }
  }
  if (folder.empty() || !std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "usage: %s [--port N] [--ignore-ranges] FOLDER\n", argv[0]);
    return 2;
  }

  tools::DownloadServer server;
  std::string error;
  if (!server.ServeFolder(folder, !ignoreRanges, &error)) {
    std::fprintf(stderr, "download_server: %s\n", error.c_str());
    return 1;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  if (!server.Start(port, &error)) {
    std::fprintf(stderr, "download_server: %s\n", error.c_str());
    return 1;
  }
  std::printf("download_server: listening on 127.0.0.1:%u\n", server.Port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  server.Stop();
  return 0;
}
