// Starting other programs: an argument vector, an explicit working folder, waiting and ending.
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

std::string Reason(const std::string &what, int number)
{
  return what + ": " + std::strerror(number);
}

// The pidfd calls through syscall(2): the C library's declarations are not usable from C++ on
// every system this builds on.
int OpenPidfd(pid_t pid)
{
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int SignalPidfd(int pidfd, int signal)
{
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Releases the spawn attributes and file actions however Spawn returns.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup()
  {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup()
  {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

bool Spawn(const std::vector<std::string> &argv, const std::string &workdir, bool detached, pid_t *pid,
           std::string *error)
{
  auto fail = [&](const std::string &reason) {
    if (error != nullptr)
      *error = reason;
    return false;
  };
  if (argv.empty() || argv[0].empty())
    return fail("no program given");
  // The child changes folder before it runs the program, so a relative path is made absolute
  // against our own folder first.
  std::string program = argv[0];
  if (program.front() != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr)
      return fail(Reason("cannot read the current folder", errno));
    program = std::string(here) + "/" + program;
  }

  SpawnSetup setup;
  int rc = 0;
  if (!workdir.empty())
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, workdir.c_str());
  if (rc == 0 && detached)
    rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  // Nothing beyond standard input, output and error reaches the child.
  if (rc == 0)
    rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t noSignals;
  sigset_t allSignals;
  sigemptyset(&noSignals);
  sigfillset(&allSignals);
  sigdelset(&allSignals, SIGKILL);
  sigdelset(&allSignals, SIGSTOP);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (detached)
    flags |= POSIX_SPAWN_SETSID;
  if (rc == 0)
    rc = posix_spawnattr_setflags(&setup.attributes, flags);
  if (rc == 0)
    rc = posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
  if (rc == 0)
    rc = posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
  if (rc != 0)
    return fail(Reason("cannot prepare the start of " + program, rc));

  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  rc = posix_spawn(pid, program.c_str(), &setup.actions, &setup.attributes, args.data(), environ);
  if (rc != 0)
    return fail(Reason("cannot start " + program + (workdir.empty() ? std::string() : " in " + workdir), rc));
  return true;
}

// Waits for a child we no longer track, so it never stays a zombie.
void ReapInBackground(pid_t pid)
{
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string> &argv, const std::string &workdir,
                                                  std::string *error)
{
  pid_t pid;
  if (!Spawn(argv, workdir, false, &pid, error))
    return nullptr;
  // Without pidfd support (old kernels) the child is tracked by its pid alone; the pid cannot
  // be reused before we reap it either way. A pidfd is always close-on-exec.
  int pidfd = OpenPidfd(pid);
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pidfd));
}

ChildProcess::~ChildProcess()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reaped_ && !ReapLocked(false))
    ReapInBackground(pid_);
  if (pidfd_ >= 0)
    close(pidfd_);
}

bool ChildProcess::ReapLocked(bool block)
{
  if (reaped_)
    return true;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == 0)
    return false;
  reaped_ = true;
  // ECHILD: reaped elsewhere (SIGCHLD ignored, say); the status is then unknown.
  status_ = result == pid_ ? status : -1;
  return true;
}

bool ChildProcess::IsRunning()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return !ReapLocked(false);
}

bool ChildProcess::Wait(int timeoutMs)
{
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ReapLocked(false))
        return true;
    }
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        return false;
      wait = static_cast<int>(left);
    }
    if (pidfd_ >= 0) {
      // Readable once the child has ended.
      pollfd entry{pidfd_, POLLIN, 0};
      poll(&entry, 1, wait);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait < 0 || wait > 10 ? 10 : wait));
    }
  }
}

bool ChildProcess::Terminate()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (ReapLocked(false))
    return false;
  int rc = pidfd_ >= 0 ? SignalPidfd(pidfd_, SIGTERM) : kill(pid_, SIGTERM);
  return rc == 0;
}

bool ChildProcess::Kill()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (ReapLocked(false))
    return true;
  if (pidfd_ >= 0)
    SignalPidfd(pidfd_, SIGKILL);
  else
    kill(pid_, SIGKILL);
  return ReapLocked(true);
}

int ChildProcess::ExitCode()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return reaped_ && status_ != -1 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int ChildProcess::TermSignal()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return reaped_ && status_ != -1 && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

bool StartDetachedProcess(const std::vector<std::string> &argv, const std::string &workdir, std::string *error)
{
  pid_t pid;
  if (!Spawn(argv, workdir, true, &pid, error))
    return false;
  ReapInBackground(pid);
  return true;
}
