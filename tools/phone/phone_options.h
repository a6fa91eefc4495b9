// The headless telephone's command line, and the EndpointParams block it gives.
#pragma once

#include <engine/endpoint_params.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct PhoneOptions {
  std::string gatekeeper;  // HOST[:PORT]; empty: discovery
  std::string discovery;   // HOST:PORT where discovery asks; empty: the standard group
  std::string number;
  std::string password;
  int listenPort = 1720;
  // The one IPv4 address the call port is opened on (--listen ADDRESS:PORT); empty: every address.
  std::string listenAddress;
  // Codec names as given (g711a, g711u, g726-16, g726-24, g726-32, g726-40, g729a, h261, h263).
  std::vector<std::string> codecs = {"g711a", "g711u", "g729a", "g726-16", "g726-24", "g726-32", "g726-40"};
  bool noFastStart = false;
  bool noTunnelling = false;
  bool noH245InSetup = false;
  bool autoAnswer = false;
  std::string mic;                    // WAV file to record from
  std::string speaker;                // WAV file to play into
  std::string call;                   // number to dial at start
  bool answer = false;                // answer incoming calls as the user would
  std::optional<double> hangupAfter;  // seconds after a call is connected
  std::string say;                    // chat text sent once a call is established (UTF-8)
  std::optional<double> exitAfter;    // seconds after start
  // How long each of the three tries of a request to the gatekeeper waits for its answer; the
  // stack's 3 s when not given.
  std::optional<double> rasWait;
  // Video: the sending source ("test", "card": the number card, "y4m:FILE" or a camera
  // "/dev/videoN"), the .y4m file
  // that keeps the far end's pictures (empty: none), the bandwidth profile 1..5, the size
  // offered first, an optional quality level in place of the profile's, and video off.
  std::string videoIn = "test";
  std::string videoOut;
  int bandwidth = 5;
  bool videoCif = false;
  std::optional<int> videoQuality;
  bool noVideo = false;
  // The sending source (a file or a camera, not the test picture) sends nothing for the second
  // value's seconds from the first value's seconds after the start, as a camera that stalls.
  std::optional<std::pair<double, double>> videoStall;
  // Logs of the test pictures' numbers and times as the windows show them: PREFIX.local and
  // PREFIX.remote (the latency benchmark); empty: none.
  std::string pictureLog;
  // The stack's trace of RAS, Q.931 and H.245 messages on standard error.
  bool verbose = false;
  // RTP ports to use, first and last (0: the stack's range).
  int rtpPortBase = 0, rtpPortMax = 0;
};

// A bandwidth profile: frame rate, maximum bit rate (100 bit/s), transmit limit (kbit/s) and
// quality, for the profile numbers 1 ("56K") to 5 ("LAN 768").
struct BandwidthProfile {
  int frameRate, maxBitRate, txBitRate, txQuality;
};
BandwidthProfile GetBandwidthProfile(int bandwidth);

// Parses argv; false with a message for anything it does not know or cannot read.
bool ParsePhoneOptions(int argc, const char* const* argv, PhoneOptions& options, std::string& error);
std::string PhoneUsage();

// The block the options give: aliases number and password (GBK), the switches, auto-answer,
// listener (none with a listen address: the phone opens that one itself, as the block's
// listeners are on every address), gatekeeper, the codec switches, and the LAN video profile.
EndpointParams BuildEndpointParams(const PhoneOptions& options);

// The G.726 media formats ("G.726-16k"...) the options leave out although G.726 is on.
std::vector<std::string> UnwantedG726Formats(const PhoneOptions& options);
