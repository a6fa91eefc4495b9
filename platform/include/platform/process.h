// Starting other programs: an argument vector (no shell), an explicit working folder, no
// descriptors but standard input, output and error handed down, default signal handling.
//
//   ChildProcess          a child tracked by a pidfd: wait, terminate, kill, reap
//   StartDetachedProcess  a program that may outlive us, in a session of its own
//
// The program path argv[0] is used as given (no PATH search); a relative one is taken from the
// caller's current folder, not from the child's working folder.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
 public:
  // Starts argv[0] with the arguments argv in the folder `workdir` (empty: the caller's). Null,
  // with the reason in *error when given, when the program cannot be started.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string> &argv, const std::string &workdir,
                                             std::string *error);

  // A child that still runs is left running and reaped in the background when it ends.
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t Pid() const { return pid_; }
  // False once the child has ended (it is then reaped).
  bool IsRunning();
  // Waits up to timeoutMs (negative: without limit) for the child to end and reaps it; true once
  // it has ended.
  bool Wait(int timeoutMs);
  // Asks the child to end (SIGTERM); false when it has already ended.
  bool Terminate();
  // Ends the child at once (SIGKILL) and reaps it; true when it has ended.
  bool Kill();

  // After the child ended: its exit code, or -1 when a signal ended it (or it is unknown).
  int ExitCode();
  // After the child ended: the signal that ended it, or 0.
  int TermSignal();

 private:
  ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  bool ReapLocked(bool block);

  std::mutex mutex_;
  const pid_t pid_;
  int pidfd_;
  bool reaped_ = false;
  int status_ = -1;  // wait status once reaped; -1 when unknown
};

// Starts a program that outlives this process: in a new session, standard input from /dev/null,
// reaped in the background should it end first. False, with the reason in *error, when it
// cannot be started.
bool StartDetachedProcess(const std::vector<std::string> &argv, const std::string &workdir,
                          std::string *error = nullptr);
