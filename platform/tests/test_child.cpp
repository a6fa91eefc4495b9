// A program the process tests start. Modes:
//   report FILE [ARG...]     writes its arguments, folder, open descriptors and session to FILE
//   sleep MS                 sleeps, then exits 0
//   exit CODE                exits with CODE
//   ignore-term FILE MS      ignores SIGTERM, says so by making FILE, then sleeps
//   until FILE               waits until FILE exists, then exits 0 (1 once its folder is gone)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void SleepMs(long ms)
{
  usleep(static_cast<useconds_t>(ms) * 1000);
}

int Report(int argc, char** argv)
{
  // Descriptors first, before this program opens any of its own.
  std::vector<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.')
        continue;
      int fd = std::atoi(entry->d_name);
      if (fd != dirfd(dir))
        fds.push_back(fd);
    }
    closedir(dir);
  }
  char cwd[4096] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr)
    return 3;
  std::string temp = std::string(argv[2]) + ".part";
  FILE* out = std::fopen(temp.c_str(), "w");
  if (out == nullptr)
    return 4;
  for (int i = 0; i < argc; ++i)
    std::fprintf(out, "arg=%s\n", argv[i]);
  std::fprintf(out, "cwd=%s\n", cwd);
  for (int fd : fds)
    std::fprintf(out, "fd=%d\n", fd);
  std::fprintf(out, "pid=%d\nsid=%d\n", static_cast<int>(getpid()), static_cast<int>(getsid(0)));
  std::fclose(out);
  // The complete report appears at once.
  return std::rename(temp.c_str(), argv[2]) == 0 ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc >= 3 && std::strcmp(argv[1], "report") == 0)
    return Report(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "sleep") == 0) {
    SleepMs(std::atol(argv[2]));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "until") == 0) {
    const std::string file = argv[2];
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    struct stat info;
    while (stat(file.c_str(), &info) != 0) {
      if (!folder.empty() && stat(folder.c_str(), &info) != 0)
        return 1;  // the test is over without having ended it
      SleepMs(1);
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "exit") == 0)
    return std::atoi(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "ignore-term") == 0) {
    std::signal(SIGTERM, SIG_IGN);
    if (FILE* ready = std::fopen(argv[2], "w"))
      std::fclose(ready);
    SleepMs(std::atol(argv[3]));
    return 0;
  }
  return 100;
}
