// Tests of starting programs: arguments, folders, descriptors, exit codes, ending and reaping.
#include "platform/process.h"

#include <gtest/gtest.h>

#include "eventually.h"
#include "temp_folder.h"

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Path of the helper program, set by the build; its first argument picks a mode: report, exit,
// sleep, ignore-term or until.
const std::string kChild = PLATFORM_TEST_CHILD;

// The report of test_child's "report" mode: every "name=value" line, in order.
std::vector<std::pair<std::string, std::string>> ReadReport(const std::string& path)
{
  std::vector<std::pair<std::string, std::string>> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // A line without '=' gives npos, and npos + 1 wraps to 0, so both name and value are then the
    // whole line.
    std::size_t equals = line.find('=');
    lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return lines;
}

// Order and repeats are kept, so the "arg" lines can be compared with argv element by element.
std::vector<std::string> Values(const std::vector<std::pair<std::string, std::string>>& report, const std::string& name)
{
  std::vector<std::string> values;
  for (const auto& [key, value] : report)
    if (key == name)
      values.push_back(value);
  return values;
}

bool WaitForFile(const std::string& path)
{
  return test_support::Eventually([&] { return std::filesystem::exists(path); });
}

// True once no process (not even a zombie) has this pid.
bool ProcessGone(pid_t pid)
{
  // Linux keeps /proc/<pid> while a zombie remains, so its absence shows the child was reaped.
  return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

bool WaitUntilGone(pid_t pid)
{
  return test_support::Eventually([&] { return ProcessGone(pid); });
}

// The child reports its working folder as the system resolves it, so the expected path is resolved
// too; an empty string means resolving failed.
std::string RealPath(const std::string& path)
{
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

TEST(ChildProcess, ArgumentsFolderAndDescriptorsAreExactlyAsGiven)
{
  TempFolder temp;
  // A program and a working folder whose paths hold spaces.
  std::filesystem::create_directory(temp / "program folder");
  std::filesystem::create_directory(temp / "work folder");
  std::string program = temp / "program folder/child program";
  std::filesystem::copy_file(kChild, program);
  std::string report = temp / "report.txt";

  // Descriptors a careless start would hand down.
  int leakedFile = open("/dev/null", O_RDONLY);
  int leakedPipe[2];
  ASSERT_EQ(pipe(leakedPipe), 0);
  ASSERT_GE(leakedFile, 3);

  // The empty argument, the shell characters and the spaces must all arrive unchanged, which they
  // would not if a shell split or expanded the line.
  std::vector<std::string> argv = {program,      "report",   report,       "two words", "",
                                   "$(echo no)", "'quoted'", "semi;colon", "*",         "\xC4\xE3\xBA\xC3"};
  std::string error;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(argv, temp / "work folder", &error);
  ASSERT_TRUE(child) << error;
  EXPECT_GT(child->Pid(), 0);
  ASSERT_TRUE(child->Wait(30000));
  EXPECT_EQ(child->ExitCode(), 0);
  close(leakedFile);
  close(leakedPipe[0]);
  close(leakedPipe[1]);

  auto lines = ReadReport(report);
  EXPECT_EQ(Values(lines, "arg"), argv);
  EXPECT_EQ(Values(lines, "cwd"), std::vector<std::string>{RealPath(temp / "work folder")});
  // Only standard input, output and error may reach the child; the file and pipe opened above must
  // not.
  for (const std::string& fd : Values(lines, "fd"))
    EXPECT_LE(std::stoi(fd), 2) << "descriptor " << fd << " was handed down";
}

TEST(ChildProcess, RelativeProgramPathIsTakenFromTheCallersFolder)
{
  TempFolder temp;
  std::filesystem::create_directory(temp / "bin");
  std::filesystem::create_directory(temp / "work");
  std::filesystem::copy_file(kChild, temp / "bin/child");
  std::string saved = std::filesystem::current_path();
  // The relative program name is looked up from the caller's folder, not from the child's working
  // folder.
  std::filesystem::current_path(temp / "bin");
  std::string error;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start({"child", "report", temp / "r.txt"}, temp / "work", &error);
  // The folder is restored before any assertion can return early and leave the process inside the
  // temporary folder.
  std::filesystem::current_path(saved);
  ASSERT_TRUE(child) << error;
  ASSERT_TRUE(child->Wait(30000));
  EXPECT_EQ(Values(ReadReport(temp / "r.txt"), "cwd"), std::vector<std::string>{RealPath(temp / "work")});
}

TEST(ChildProcess, StartFailuresAreReported)
{
  TempFolder temp;
  std::string error;
  EXPECT_FALSE(ChildProcess::Start({}, "", &error));
  EXPECT_FALSE(error.empty());

  error.clear();
  EXPECT_FALSE(ChildProcess::Start({temp / "no such program"}, "", &error));
  EXPECT_NE(error.find("no such program"), std::string::npos) << error;

  error.clear();
  EXPECT_FALSE(ChildProcess::Start({kChild, "exit", "0"}, temp / "no such folder", &error));
  EXPECT_NE(error.find("no such folder"), std::string::npos) << error;

  std::ofstream(temp / "not executable") << "#!/bin/sh\n";
  // A script without the execute bit is refused, and a null error pointer is allowed.
  EXPECT_FALSE(ChildProcess::Start({temp / "not executable"}, "", nullptr));
}

TEST(ChildProcess, ExitCodeIsKeptAndTheChildIsReaped)
{
  std::unique_ptr<ChildProcess> child = ChildProcess::Start({kChild, "exit", "7"}, "/", nullptr);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Wait(-1));
  EXPECT_EQ(child->ExitCode(), 7);
  EXPECT_EQ(child->TermSignal(), 0);
  EXPECT_FALSE(child->IsRunning());
  EXPECT_TRUE(ProcessGone(child->Pid())) << "left a zombie";
  // After the child ended there is nothing left to signal, so Terminate reports false.
  EXPECT_FALSE(child->Terminate());
}

TEST(ChildProcess, WaitTimesOutThenTerminateEndsTheChild)
{
  std::unique_ptr<ChildProcess> child = ChildProcess::Start({kChild, "sleep", "60000"}, "", nullptr);
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->Wait(100));
  EXPECT_TRUE(child->IsRunning());
  EXPECT_TRUE(child->Terminate());
  ASSERT_TRUE(child->Wait(30000));
  EXPECT_EQ(child->TermSignal(), SIGTERM);
  // A child ended by a signal has no exit code, which reads as -1.
  EXPECT_EQ(child->ExitCode(), -1);
  EXPECT_TRUE(ProcessGone(child->Pid())) << "left a zombie";
}

TEST(ChildProcess, KillEndsAChildThatIgnoresTerminate)
{
  TempFolder temp;
  std::unique_ptr<ChildProcess> child =
      ChildProcess::Start({kChild, "ignore-term", temp / "ready", "60000"}, "", nullptr);
  ASSERT_TRUE(child);
  // Waiting for the ready file makes sure the child ignores SIGTERM before it is sent, so the test
  // really needs Kill.
  ASSERT_TRUE(WaitForFile(temp / "ready"));
  EXPECT_TRUE(child->Terminate());
  EXPECT_FALSE(child->Wait(300));
  EXPECT_TRUE(child->Kill());
  // Kill waits for the end itself, since the child is reported gone right after it returns.
  EXPECT_FALSE(child->IsRunning());
  EXPECT_EQ(child->TermSignal(), SIGKILL);
  EXPECT_TRUE(ProcessGone(child->Pid())) << "left a zombie";
  EXPECT_TRUE(child->Kill()) << "killing an ended child is no failure";
}

TEST(ChildProcess, SignalsIgnoredHereAreDefaultInTheChild)
{
  // SIGTERM is ignored only while Start runs; ignored dispositions survive exec, so the child
  // dying from SIGTERM shows Start reset it.
  auto old = std::signal(SIGTERM, SIG_IGN);
  std::unique_ptr<ChildProcess> child = ChildProcess::Start({kChild, "sleep", "60000"}, "", nullptr);
  std::signal(SIGTERM, old);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->Terminate());
  ASSERT_TRUE(child->Wait(30000));
  EXPECT_EQ(child->TermSignal(), SIGTERM);
}

TEST(ChildProcess, ChildStillRunningWhenForgottenIsReapedWhenItEnds)
{
  // The child ends when the test makes the file, not after a time of its own.
  TempFolder temp;
  pid_t pid;
  {
    std::unique_ptr<ChildProcess> child = ChildProcess::Start({kChild, "until", temp / "end"}, "", nullptr);
    ASSERT_TRUE(child);
    pid = child->Pid();
  }
  // Destroying the object must neither kill the child nor wait for it.
  EXPECT_FALSE(ProcessGone(pid)) << "the child was ended with its object";
  std::ofstream(temp / "end").close();
  EXPECT_TRUE(WaitUntilGone(pid)) << "left a zombie";
}

TEST(DetachedProcess, RunsInItsOwnSessionWithoutOurDescriptorsAndIsReaped)
{
  TempFolder temp;
  int leaked = open("/dev/null", O_RDONLY);
  std::string report = temp / "detached.txt";
  std::string error;
  ASSERT_TRUE(StartDetachedProcess({kChild, "report", report, "an argument"}, temp.Path(), &error)) << error;
  close(leaked);
  ASSERT_TRUE(WaitForFile(report));
  auto lines = ReadReport(report);
  ASSERT_EQ(Values(lines, "pid").size(), 1u);
  pid_t pid = std::stoi(Values(lines, "pid")[0]);
  // A session id equal to the process id means the child leads a session of its own.
  EXPECT_EQ(Values(lines, "sid"), Values(lines, "pid")) << "not in a session of its own";
  EXPECT_EQ(Values(lines, "arg").back(), "an argument");
  EXPECT_EQ(Values(lines, "cwd"), std::vector<std::string>{RealPath(temp.Path())});
  for (const std::string& fd : Values(lines, "fd"))
    EXPECT_LE(std::stoi(fd), 2) << "descriptor " << fd << " was handed down";
  EXPECT_TRUE(WaitUntilGone(pid)) << "left a zombie";
}

TEST(DetachedProcess, StartFailureIsReported)
{
  std::string error;
  EXPECT_FALSE(StartDetachedProcess({"/nonexistent/update.exe"}, "", &error));
  // The error message must name the program that could not be started.
  EXPECT_NE(error.find("update.exe"), std::string::npos) << error;
}

}  // namespace
