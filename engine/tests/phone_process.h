// Test helpers for end-to-end calls: a tools/phone process whose event lines are read back,
// free ports, temporary folders and WAV tone files.
#pragma once

#include "test_audio.h"

#include <platform/process.h>

#include "free_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine_test {

// One "<code> <name> [<text>]" line of the phone's output.
struct PhoneEventLine {
  int code = 0;
  std::string name;
  std::optional<std::string> text;  // UTF-8
};

// A running tools/phone (or any program whose output is read the same way), standard output
// and error going to files in a folder of its own.
class PhoneProcess {
 public:
  PhoneProcess(const std::string &program, const std::vector<std::string> &args, const std::string &folder);
  ~PhoneProcess();

  bool Started() const { return child_ != nullptr; }
  std::string Stdout() const;
  std::string Stderr() const;
  std::vector<PhoneEventLine> Events() const;
  std::vector<int> Codes() const;

  // Waits until the condition holds on the events so far; false on timeout.
  bool WaitFor(const std::function<bool(const std::vector<PhoneEventLine> &)> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Waits until the codes so far end with (or contain, in order) the given ones.
  bool WaitForCodes(const std::vector<int> &codes, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Waits until standard output has a line containing the text.
  bool WaitForOutput(const std::string &text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // The same on standard error, where the process log goes.
  bool WaitForLog(const std::string &text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  // Asks the process to end (SIGTERM) and waits for it; its exit code, or -1.
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits for the process to end by itself; its exit code, or -1.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  bool WaitForText(std::string (PhoneProcess::*read)() const, const std::string &text,
                   std::chrono::milliseconds timeout) const;

  std::unique_ptr<ChildProcess> child_;
  std::string stdoutPath_, stderrPath_;
};

// Starts the stand-in gatekeeper `program` on a free loopback port with the extra options, its
// output in `folder`, and reads the RAS address it prints ("127.0.0.1:port"); fails with its
// error output when it does not come up.
testing::AssertionResult StartGatekeeper(const std::string &program, const std::string &folder,
                                         std::unique_ptr<PhoneProcess> &gatekeeper, std::string &address,
                                         const std::vector<std::string> &extra = {});

// A port free on all interfaces for the socket type (SOCK_STREAM, SOCK_DGRAM) at the moment of
// the call.
using kestrova::testing::FreePort;

// A fresh folder under the test's temporary folder.
std::string MakeTempFolder(const std::string &name);

// Writes `seconds` of a sine tone (16-bit mono 8 kHz WAV).
bool WriteToneWav(const std::string &path, double frequency, double seconds, double amplitude);
using test_audio::ReadWav;
// How much of the sound is a tone at the frequency: over blocks of 100 ms that are not silent,
// the mean of the power at the frequency (Goertzel) relative to the block's power (near 1 for a
// pure tone at that frequency, near 0 when it is absent). soundBlocks receives the number of
// blocks that were not silent.
double ToneShare(const std::vector<short> &samples, double frequency, int &soundBlocks);

}  // namespace engine_test
