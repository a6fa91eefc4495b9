// End-to-end helpers: phone processes, ports, folders, WAV tones.
#include "phone_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

namespace engine_test {

namespace {

// Reads the whole file as bytes; a file that cannot be opened, such as one the process has not
// created yet, yields empty text, so the polling waits simply try again.
std::string ReadFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when run occurs in codes as one contiguous stretch, in order, and always true for an empty
// run; for codes {4, 1, 2}, run {1, 2} matches from index 1 but {2, 1} does not. The bound,
// written as an addition, skips the loop when run is longer than codes.
bool Contains(const std::vector<int> &codes, const std::vector<int> &run)
{
  if (run.empty())
    return true;
  for (size_t i = 0; i + run.size() <= codes.size(); ++i)
    if (std::equal(run.begin(), run.end(), codes.begin() + static_cast<long>(i)))
      return true;
  return false;
}

}  // namespace

// The program is passed as $0 and its arguments as $@, so the shell neither splits nor expands
// them, and exec leaves the program itself as the child that Terminate and Kill reach.
PhoneProcess::PhoneProcess(const std::string &program, const std::vector<std::string> &args, const std::string &folder)
    : stdoutPath_(folder + "/stdout.txt"), stderrPath_(folder + "/stderr.txt")
{
  // The shell only sets up the two output files, then becomes the program.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >'" + stdoutPath_ + "' 2>'" + stderrPath_ + "'",
                                   program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string error;
  child_ = ChildProcess::Start(argv, folder, &error);
  // A failed start leaves child_ null and records only a non-fatal failure with the reason;
  // Started() then reports false and Stop and Wait return -1.
  EXPECT_NE(child_, nullptr) << error;
}

// A process still running gets Terminate and 30 seconds to exit before it is killed, so no phone
// outlives its test.
PhoneProcess::~PhoneProcess()
{
  if (child_ && child_->IsRunning()) {
    child_->Terminate();
    if (!child_->Wait(30000))
      child_->Kill();
  }
}

std::string PhoneProcess::Stdout() const
{
  return ReadFile(stdoutPath_);
}

std::string PhoneProcess::Stderr() const
{
  return ReadFile(stderrPath_);
}

// Rereads all of standard output on each call. A line counts only when it starts with digits
// directly followed by a space and its next word begins with PHONE_EVENT_ or is UNKNOWN; the text
// is everything after the second space. "6 PHONE_EVENT_CHAT_TEXT hi there" gives code 6 and text
// "hi there", "3 PHONE_EVENT_CLEARED" gives no text, and "RAS on ..." is skipped.
std::vector<PhoneEventLine> PhoneProcess::Events() const
{
  std::vector<PhoneEventLine> events;
  std::istringstream lines(Stdout());
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || space == 0 || line.find_first_not_of("0123456789") != space)
      continue;
    const size_t nameEnd = line.find(' ', space + 1);
    PhoneEventLine event;
    event.name = line.substr(space + 1, nameEnd == std::string::npos ? std::string::npos : nameEnd - space - 1);
    if (event.name.rfind("PHONE_EVENT_", 0) != 0 && event.name != "UNKNOWN")
      continue;
    event.code = std::stoi(line.substr(0, space));
    if (nameEnd != std::string::npos)
      event.text = line.substr(nameEnd + 1);
    events.push_back(event);
  }
  return events;
}

std::vector<int> PhoneProcess::Codes() const
{
  std::vector<int> codes;
  for (const PhoneEventLine &event : Events())
    codes.push_back(event.code);
  return codes;
}

// Polls every 50 ms and checks the condition before the deadline, so even a zero timeout checks it
// once.
bool PhoneProcess::WaitFor(const std::function<bool(const std::vector<PhoneEventLine> &)> &condition,
                           std::chrono::milliseconds timeout) const
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition(Events()))
      return true;
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Matches the codes as a contiguous run anywhere in the output, not only at its end; an empty list
// is satisfied at once.
bool PhoneProcess::WaitForCodes(const std::vector<int> &codes, std::chrono::milliseconds timeout) const
{
  return WaitFor(
      [&](const std::vector<PhoneEventLine> &events) {
        std::vector<int> seen;
        for (const auto &e : events)
          seen.push_back(e.code);
        return Contains(seen, codes);
      },
      timeout);
}

bool PhoneProcess::WaitForOutput(const std::string &text, std::chrono::milliseconds timeout) const
{
  return WaitForText(&PhoneProcess::Stdout, text, timeout);
}

bool PhoneProcess::WaitForLog(const std::string &text, std::chrono::milliseconds timeout) const
{
  return WaitForText(&PhoneProcess::Stderr, text, timeout);
}

bool PhoneProcess::WaitForText(std::string (PhoneProcess::*read)() const, const std::string &text,
                               std::chrono::milliseconds timeout) const
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if ((this->*read)().find(text) != std::string::npos)
      return true;
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int PhoneProcess::Stop(std::chrono::milliseconds timeout)
{
  if (!child_)
    return -1;
  child_->Terminate();
  return Wait(timeout);
}

int PhoneProcess::Wait(std::chrono::milliseconds timeout)
{
  if (!child_)
    return -1;
  if (!child_->Wait(static_cast<int>(timeout.count()))) {
    child_->Kill();
    return -1;
  }
  return child_->ExitCode();
}

testing::AssertionResult StartGatekeeper(const std::string &program, const std::string &folder,
                                         std::unique_ptr<PhoneProcess> &gatekeeper, std::string &address,
                                         const std::vector<std::string> &extra)
{
  std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  gatekeeper = std::make_unique<PhoneProcess>(program, args, folder);
  if (!gatekeeper->WaitForOutput("RAS on 127.0.0.1:", std::chrono::seconds(30)))
    return testing::AssertionFailure() << "the gatekeeper did not start: " << gatekeeper->Stderr();
  const std::string out = gatekeeper->Stdout();
  const size_t start = out.find("RAS on ") + 7;
  address = out.substr(start, out.find(',', start) - start);
  return testing::AssertionSuccess();
}

// The process id keeps parallel test runs apart, and removing the path first clears what an
// earlier run with the same id left.
std::string MakeTempFolder(const std::string &name)
{
  const std::string path = testing::TempDir() + "engine-" + name + "-" + std::to_string(::getpid());
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

bool WriteToneWav(const std::string &path, double frequency, double seconds, double amplitude)
{
  return test_audio::WriteWav(path, test_audio::Tone(frequency, amplitude, static_cast<size_t>(seconds * 8000)));
}

// Goertzel over 800-sample blocks, 100 ms at 8 kHz, ignoring a trailing partial block; blocks with
// RMS under 200 count as silence. For a pure tone of amplitude A at the frequency, power is about
// (A·400) squared and energy 400·A squared, so 2·power/800/energy is 1; each share is capped at 1,
// and no sound blocks gives 0.
double ToneShare(const std::vector<short> &samples, double frequency, int &soundBlocks)
{
  constexpr size_t kBlock = 800;
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / 8000);
  double shareSum = 0;
  soundBlocks = 0;
  for (size_t start = 0; start + kBlock <= samples.size(); start += kBlock) {
    double energy = 0, s1 = 0, s2 = 0;
    for (size_t i = start; i < start + kBlock; ++i) {
      const double x = samples[i];
      energy += x * x;
      const double s0 = x + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    if (energy / kBlock < 200.0 * 200.0)
      continue;
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    shareSum += std::min(1.0, 2 * power / kBlock / energy);
    ++soundBlocks;
  }
  return soundBlocks > 0 ? shareSum / soundBlocks : 0;
}

}  // namespace engine_test
