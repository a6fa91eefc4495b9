// Starting and stopping the agent program, the relay process that runs beside the telephone.
#include "agent_process.h"

#include <ptlib/plog.h>
#include <platform/process.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace kestrova {

namespace {

// A TCP socket whose connect is bounded by `limit`; -1 when it cannot be made.
int NewControlSocket(std::chrono::milliseconds limit)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  timeval bound{};
  // Splits the limit into seconds and microseconds: 4000 ms gives 4 s and 0 µs, and 1500 ms gives
  // 1 s and 500000 µs. On Linux, SO_SNDTIMEO also bounds a blocking connect.
  bound.tv_sec = static_cast<time_t>(limit.count() / 1000);
  bound.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  return fd;
}

bool ConnectLoopback(int fd, uint16_t port)
{
  sockaddr_in control{};
  control.sin_family = AF_INET;
  control.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  control.sin_port = htons(port);
  int result;
  do
    result = ::connect(fd, reinterpret_cast<const sockaddr *>(&control), sizeof control);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

std::vector<std::string> AgentCommandLine(const AgentControlSettings &settings)
{
  std::string folder = settings.programFolder.empty() ? "." : settings.programFolder;
  if (folder.back() != '/')
    folder += '/';
  return {folder + settings.programName, "-c", settings.configFile};
}

AgentProcessControl::AgentProcessControl() = default;
AgentProcessControl::~AgentProcessControl() = default;

bool AgentProcessControl::HasAgent() const
{
  std::lock_guard lock(mutex_);
  return agentProcessHandle_ != nullptr;
}

pid_t AgentProcessControl::AgentId() const
{
  std::lock_guard lock(mutex_);
  return agentProcessId_;
}

// A destination refused by the check counts the same as a port that does not answer.
int AgentProcessControl::ConnectControl(const AgentControlSettings &settings) const
{
  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  const int fd = NewControlSocket(settings.connectLimit);
  if (fd < 0)
    return -1;
  if (!DestinationAllowed(settings.destinationCheck, loopback, settings.controlPort) ||
      !ConnectLoopback(fd, settings.controlPort)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Callers hold mutex_. Handle and id are cleared together, so HasAgent and AgentId stay
// consistent.
void AgentProcessControl::KillAgent()
{
  if (agentProcessHandle_)
    agentProcessHandle_->Kill();  // ends it if it still runs, and reaps it
  agentProcessHandle_.reset();
  agentProcessId_ = 0;
}

int AgentProcessControl::Open(const AgentControlSettings &settings)
{
  std::lock_guard lock(mutex_);
  // The probe only proves that a socket can be made, so -3 comes back before any program is
  // started.
  const int probe = NewControlSocket(settings.connectLimit);
  if (probe < 0)
    return -3;
  ::close(probe);

  std::string error;
  std::unique_ptr<ChildProcess> agent = ChildProcess::Start(AgentCommandLine(settings), settings.programFolder, &error);
  if (!agent) {
    PLog::Write(PLogLevel::Warning, "Can't start the agent: %s", error.c_str());
    return -1;
  }

  bool answered = false;
  // The pause follows every try, including the one that answered, so even a prompt start takes one
  // attemptPause. With the defaults the worst case is 5 tries of up to 4 s each plus 1 s pauses.
  for (int attempt = 0; attempt < settings.connectAttempts && !answered; ++attempt) {
    const int fd = ConnectControl(settings);
    if (fd >= 0) {
      answered = true;
      ::close(fd);  // nothing is sent on the check's connection
    }
    std::this_thread::sleep_for(settings.attemptPause);
  }
  if (!answered) {
    agent->Kill();
    return -4;
  }
  agentProcessId_ = agent->Pid();
  agentProcessHandle_ = std::move(agent);
  return 0;
}

int AgentProcessControl::Close(const AgentControlSettings &settings)
{
  std::lock_guard lock(mutex_);
  const int probe = NewControlSocket(settings.connectLimit);
  if (probe < 0)
    return -2;
  ::close(probe);

  const int fd = ConnectControl(settings);
  if (fd >= 0) {
    // The send's result is not checked; whether the agent ends is judged by the wait and the kill
    // that follow.
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, AGENT_SHUTDOWN_COMMAND, AGENT_SHUTDOWN_COMMAND_LENGTH, MSG_NOSIGNAL);
    ::close(fd);
    if (agentProcessHandle_) {
      // Give it the grace period to end by itself, then kill whatever is left.
      agentProcessHandle_->Wait(static_cast<int>(settings.shutdownGrace.count()));
      KillAgent();
    } else {
      // When no child was started here, the shutdown text is all there is, and the grace period is
      // simply slept.
      std::this_thread::sleep_for(settings.shutdownGrace);
    }
    return 0;
  }
  // The control port did not answer, so a child started here is killed at once without a grace
  // period.
  if (agentProcessHandle_) {
    KillAgent();
    return 0;
  }
  std::this_thread::sleep_for(settings.shutdownGrace);
  return 0;
}

}  // namespace kestrova
