// phone: a headless telephone on the call engine, for tests and for people without a display.
// Prints every call event as one line: "<code> <name> <text>".
#include "line_output.h"
#include "number_card.h"
#include "phone_console.h"
#include "phone_options.h"
#include "phone_video_window.h"

#include <ptlib/plog.h>
#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>
#include <platform/gbk_text.h>
#include <videocapture/capture_source.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

#include <unistd.h>

namespace {

// Waits for SIGINT or SIGTERM, at most `seconds` when given.
void WaitForEnd(const std::optional<double>& seconds, const sigset_t& signals)
{
  if (!seconds) {
    int signal = 0;
    sigwait(&signals, &signal);
    return;
  }
  timespec timeout;
  timeout.tv_sec = static_cast<time_t>(*seconds);
  timeout.tv_nsec = static_cast<long>((*seconds - static_cast<double>(timeout.tv_sec)) * 1e9);
  while (sigtimedwait(&signals, nullptr, &timeout) < 0 && errno == EINTR) {
  }
}

// The number card as a .y4m file in the temporary folder, removed when the phone ends.
struct CardFile {
  std::string path;
  bool Create(const std::string& number, std::string& error)
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "phone-card-XXXXXX.y4m").string();
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) {
      error = "cannot create a file in " + std::filesystem::temp_directory_path().string();
      return false;
    }
    close(fd);
    path = pattern;
    return WriteNumberCardFile(path, number, error);
  }
  ~CardFile()
  {
    if (!path.empty())
      std::remove(path.c_str());
  }
};

}  // namespace

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      std::cout << PhoneUsage();
      return 0;
    }

  PhoneOptions options;
  std::string error;
  if (!ParsePhoneOptions(argc, argv, options, error)) {
    std::cerr << "phone: " << error << "\n" << PhoneUsage();
    return 2;
  }
  if (options.verbose)
    PLog::SetThreshold(PLogLevel::Trace);
  CardFile cardFile;
  if (options.videoIn == "card") {
    if (!cardFile.Create(options.number, error)) {
      std::cerr << "phone: --video-in card: " << error << std::endl;
      return 1;
    }
    options.videoIn = "y4m:" + cardFile.path;
  }

  // Every thread started from here on leaves these signals to WaitForEnd.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  AtomicLineBuffer lines(1);
  std::streambuf* previousBuffer = std::cout.rdbuf(&lines);

  MYH323Process process;

  if (!options.mic.empty())
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, ("wav:" + options.mic).c_str());
  if (!options.speaker.empty())
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, ("wav:" + options.speaker).c_str());

  int result = 0;
  {
    auto console = std::make_shared<PhoneConsole>(options, std::cout);
    const std::string& log = options.pictureLog;
    auto localWindow = std::make_shared<PhoneVideoWindow>("local", std::cout, "", log.empty() ? "" : log + ".local");
    auto remoteWindow =
        std::make_shared<PhoneVideoWindow>("remote", std::cout, options.videoOut, log.empty() ? "" : log + ".remote");
    auto endpoint = std::make_unique<SimpleH323EndPoint>();
    endpoint->SetEventReceiver(console);
    endpoint->SetVideoSinks(localWindow, remoteWindow);
    endpoint->videoEnabled = !options.noVideo;
    // The source is read when a video channel opens; a stalling one is named once the phone is
    // ready to call (below).
    endpoint->SetVideoInputDevice(options.videoIn == "test" ? PString(PFakeVideoInputDevice::DeviceName)
                                                            : PString(options.videoIn.c_str()));
    console->SetEndpoint(endpoint.get());
    if (options.rtpPortBase != 0)
      endpoint->SetRtpIpPorts(static_cast<WORD>(options.rtpPortBase), static_cast<WORD>(options.rtpPortMax));
    if (!options.discovery.empty())
      endpoint->SetGatekeeperDiscoveryAddress(H323TransportAddress(options.discovery.c_str()));
    if (options.rasWait)
      endpoint->SetGatekeeperRequestTimeouts(
          3, PTimeInterval(static_cast<PInt64>(std::max(1.0, std::round(*options.rasWait * 1000)))));

    // The call port is opened before the set-up (which then finds it open, or has no listener
    // of its own with a listen address): taken by another program, a second telephone most
    // often, it is the one thing to say.
    const EndpointParams block = BuildEndpointParams(options);
    const bool anyAddress = options.listenAddress.empty();
    const std::string listenOn = (anyAddress ? "*" : options.listenAddress) + ":" + std::to_string(options.listenPort);
    const bool portTaken =
        (options.listenPort != 0 || !anyAddress) && !endpoint->StartListener(H323TransportAddress(listenOn.c_str()));
    const BOOL registered = !portTaken && endpoint->Initialise(block);
    const bool listening = registered || !endpoint->GetListenerAddresses().empty();
    if (portTaken) {
      if (anyAddress)
        std::cerr << "phone: TCP port " << options.listenPort << " for calls is in use (is another telephone running?)"
                  << std::endl;
      else
        std::cerr << "phone: cannot take calls on TCP " << listenOn << " (in use, or not an address of this machine)"
                  << std::endl;
      result = 1;
    } else if (!listening) {
      std::cerr << "phone: the endpoint could not be set up" << std::endl;
      result = 1;
    } else {
      if (block.enableG726) {
        PStringArray unwanted;
        const H323Capabilities& table = endpoint->GetCapabilities();
        for (const std::string& format : UnwantedG726Formats(options))
          for (PINDEX i = 0; i < table.GetSize(); ++i)
            if (table[i].GetMediaFormat().GetName() == format.c_str())
              unwanted += table[i].GetFormatName();
        if (unwanted.GetSize() > 0)
          endpoint->RemoveCapabilities(unwanted);
      }
      // A stall counts from here, not from the program's start: how long the start and the
      // registration take does not move it into or out of the call.
      if (options.videoStall) {
        const auto ready = std::chrono::steady_clock::now();
        const auto after = [ready](double seconds) {
          return ready + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(seconds));
        };
        const auto [at, seconds] = *options.videoStall;
        endpoint->SetVideoInputDevice(
            PString(videocapture::StallingSourceName(options.videoIn, after(at), after(at + seconds)).c_str()));
      }
      if (!options.call.empty())
        endpoint->MakeCurrentCall(PString(Utf8ToGbk(options.call)));  // the panel's GBK, as typed

      WaitForEnd(options.exitAfter, signals);

      // One unregistration, waited for a short while: a gatekeeper that is gone does not hold
      // the end up.
      const bool wasRegistered = endpoint->IsRegisteredWithGatekeeper();
      if (!endpoint->EndRegistration() && wasRegistered)
        std::cerr << "phone: the gatekeeper did not confirm the unregistration within "
                  << std::chrono::duration<double>(SimpleH323EndPoint::EndingGatekeeperWait).count()
                  << " s; ending without it" << std::endl;
    }

    // Print what the ending reported, then let nothing reach the console any more.
    console->Drain(std::chrono::seconds(10));
    console->SetEndpoint(nullptr);
    console->Drain(std::chrono::seconds(10));
    endpoint->SetEventReceiver(nullptr);
    endpoint->SetVideoSinks(nullptr, nullptr);
    endpoint.reset();
  }

  std::cout.flush();
  std::cout.rdbuf(previousBuffer);
  return result;
}
