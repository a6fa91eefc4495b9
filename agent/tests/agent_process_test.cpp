// Start and stop of the agent program, with the brenlow stand-in copied into a program folder
// whose path has spaces, listening on a free control port.
#include "agent_process.h"

#include <kestrova/kestrova.h>
#include "eventually.h"
#include "free_port.h"
#include "loopback_guard.h"
#include "temp_folder.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef BRENLOW_PROGRAM
#error "BRENLOW_PROGRAM: path of the agent stand-in"
#endif

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::FreePort;
using testing::LoopbackOnly;
using testing::TempFolder;

// What the stand-in wrote about itself.
struct AgentLog {
  std::vector<std::string> lines;
  std::string Value(const std::string &key) const
  {
    for (const std::string &line : lines)
      if (line.rfind(key + "=", 0) == 0)
        return line.substr(key.size() + 1);
    return "";
  }
  bool Has(const std::string &line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  pid_t Pid() const { return static_cast<pid_t>(std::atoi(Value("pid").c_str())); }
};

bool ProcessExists(pid_t pid)
{
  // A zombie still has its entry; only a reaped process has none.
  return pid > 0 && std::filesystem::exists("/proc/" + std::to_string(pid));
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class AgentProcessTest : public ::testing::Test {
 protected:
  AgentProcessTest() : folder_("program folder with spaces")
  {
    std::filesystem::copy_file(BRENLOW_PROGRAM, folder_.File("brenlow"));
    settings_.programFolder = folder_.Path();
    settings_.controlPort = FreePort(SOCK_STREAM);
    // Short pauses but a window as long as the tests' patience: a sanitizer-built agent on a
    // loaded machine can take seconds to start listening. Open ends at the first answer.
    settings_.attemptPause = 200ms;
    settings_.connectAttempts = static_cast<int>(test_support::kPatience / settings_.attemptPause);
    // An agent that ends by itself is waited for however slow the machine; Close ends as soon
    // as it has. The tests of the grace itself set the real one.
    settings_.shutdownGrace = test_support::kPatience;
    settings_.destinationCheck = LoopbackOnly();
  }

  ~AgentProcessTest() override
  {
    if (control_.HasAgent())
      control_.Close(settings_);  // never leave a stand-in behind
  }

  // The configuration file the agent is started with; the stand-in reads its settings there.
  void WriteConfig(const std::string &mode, int lifetimeSeconds = 60)
  {
    folder_.Write("quelmin", "relay=on\r\ncontrol-port=" + std::to_string(settings_.controlPort) + "\r\nmode=" + mode +
                                 "\r\nlifetime=" + std::to_string(lifetimeSeconds) + "\r\n");
  }

  AgentLog ReadLog() const
  {
    AgentLog log;
    std::istringstream in(folder_.Read("brenlow.log"));
    for (std::string line; std::getline(in, line);)
      log.lines.push_back(line);
    return log;
  }

  // Waits until the log has the line (the stand-in writes it from its own process).
  bool WaitForLogLine(const std::string &line) const
  {
    return test_support::Eventually([&] { return ReadLog().Has(line); });
  }

  TempFolder folder_;
  AgentControlSettings settings_;
  AgentProcessControl control_;
};

TEST_F(AgentProcessTest, CleanStartAndStop)
{
  WriteConfig("normal");
  // A descriptor of ours that is not close-on-exec must not reach the agent.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);

  ASSERT_EQ(control_.Open(settings_), 0);
  ::close(leaked);
  ASSERT_TRUE(control_.HasAgent());
  AgentLog log = ReadLog();
  EXPECT_EQ(log.Value("argv[0]"), folder_.File("brenlow"));
  EXPECT_EQ(log.Value("argv[1]"), "-c");
  EXPECT_EQ(log.Value("argv[2]"), "quelmin");
  EXPECT_EQ(log.Value("argv[3]"), "");
  EXPECT_EQ(log.Value("cwd"), folder_.Path());
  EXPECT_EQ(log.Value("fds"), "0,1,2");
  EXPECT_EQ(log.Pid(), control_.AgentId());
  EXPECT_TRUE(log.Has("listening port=" + std::to_string(settings_.controlPort)));

  const pid_t pid = control_.AgentId();
  EXPECT_EQ(control_.Close(settings_), 0);
  log = ReadLog();
  EXPECT_TRUE(log.Has("shutdown"));
  EXPECT_TRUE(log.Has("exit"));
  EXPECT_FALSE(ProcessExists(pid));
  EXPECT_FALSE(control_.HasAgent());
  EXPECT_EQ(control_.AgentId(), 0);
}

TEST_F(AgentProcessTest, CommandLineIsAnArgumentVector)
{
  settings_.programFolder = "/opt/a folder; with \"quotes\"";
  EXPECT_EQ(AgentCommandLine(settings_),
            (std::vector<std::string>{"/opt/a folder; with \"quotes\"/brenlow", "-c", "quelmin"}));
}

TEST_F(AgentProcessTest, NeverListeningAgentGivesNoAnswerAndLeavesNoProcess)
{
  WriteConfig("never-listen");
  settings_.connectAttempts = 5;  // the real five attempts of one second
  settings_.attemptPause = 1000ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(control_.Open(settings_), AGENT_START_NO_ANSWER);
  EXPECT_GE(SecondsSince(start), 4.5);
  const AgentLog log = ReadLog();
  ASSERT_TRUE(log.Has("not listening"));
  EXPECT_FALSE(ProcessExists(log.Pid()));  // killed and reaped: no child, no zombie
  EXPECT_FALSE(control_.HasAgent());
}

TEST_F(AgentProcessTest, AgentIgnoringTheShutdownIsKilledAboutOneSecondLater)
{
  WriteConfig("ignore-shutdown");
  settings_.shutdownGrace = 1000ms;
  ASSERT_EQ(control_.Open(settings_), 0);
  const pid_t pid = control_.AgentId();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(control_.Close(settings_), 0);
  EXPECT_GE(SecondsSince(start), 0.9);  // the grace was given
  EXPECT_TRUE(ReadLog().Has("shutdown ignored"));
  EXPECT_FALSE(ProcessExists(pid));
  EXPECT_FALSE(control_.HasAgent());
}

TEST_F(AgentProcessTest, CloseTwiceIsHarmless)
{
  WriteConfig("normal");
  ASSERT_EQ(control_.Open(settings_), 0);
  EXPECT_EQ(control_.Close(settings_), 0);
  settings_.shutdownGrace = 100ms;  // nothing listens now: Close pauses for the grace
  EXPECT_EQ(control_.Close(settings_), 0);
  EXPECT_FALSE(control_.HasAgent());
}

TEST_F(AgentProcessTest, AgentThatEndedByItselfIsReapedAtOnce)
{
  WriteConfig("normal", 1);
  ASSERT_EQ(control_.Open(settings_), 0);
  const pid_t pid = control_.AgentId();
  ASSERT_TRUE(WaitForLogLine("lifetime over"));
  // A grace far beyond the test's patience: only a Close that does not wait for it returns.
  settings_.shutdownGrace = std::chrono::hours(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(control_.Close(settings_), 0);  // the control port is gone: no wait
  EXPECT_LT(SecondsSince(start), std::chrono::duration<double>(test_support::kPatience).count());
  EXPECT_FALSE(ProcessExists(pid));
  EXPECT_FALSE(control_.HasAgent());
}

TEST_F(AgentProcessTest, CloseWithoutAgentStillSendsTheCommandToTheControlPort)
{
  // Someone else listens on the control port: it gets the command and nothing is killed.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(settings_.controlPort);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    char buffer[64];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<size_t>(n));
    ::close(fd);
  });
  settings_.shutdownGrace = 100ms;  // no agent of ours: Close pauses for the grace
  EXPECT_EQ(control_.Close(settings_), 0);
  reader.join();
  ::close(listener);
  EXPECT_EQ(received, "zorqshutdown\r\n");
}

TEST_F(AgentProcessTest, CloseWithNothingListeningReturnsZero)
{
  settings_.shutdownGrace = 100ms;
  EXPECT_EQ(control_.Close(settings_), 0);
}

TEST_F(AgentProcessTest, NoSocketIsReportedBeforeAnyProcessIsTouched)
{
  WriteConfig("normal");
  // Allow no new descriptor: every number below the lowest free one is taken.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
  rlimit none = previous;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const int opened = control_.Open(settings_);
  const int closed = control_.Close(settings_);
  ::setrlimit(RLIMIT_NOFILE, &previous);
  EXPECT_EQ(opened, -3);
  EXPECT_EQ(closed, -2);
  EXPECT_FALSE(control_.HasAgent());
  EXPECT_FALSE(folder_.Exists("brenlow.log"));  // never started
}

TEST_F(AgentProcessTest, MissingProgramCannotBeStarted)
{
  settings_.programName = "no-such-agent";
  EXPECT_EQ(control_.Open(settings_), -1);
  EXPECT_FALSE(control_.HasAgent());
}

}  // namespace
}  // namespace kestrova
