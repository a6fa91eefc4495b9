// The headless telephone's command line, and the EndpointParams block it gives.
#pragma once

#include <engine/endpoint_params.h>

#include <optional>
#include <string>
#include <vector>

struct PhoneOptions {
  std::string gatekeeper;            // HOST[:PORT]; empty: discovery
  std::string discovery;             // HOST:PORT where discovery asks; empty: the standard group
  std::string number;
  std::string password;
  int listenPort = 1720;
  // Codec names as given (g711a, g711u, g726-16, g726-24, g726-32, g726-40, g729a, h261, h263).
  std::vector<std::string> codecs = {"g711a", "g711u", "g729a", "g726-16", "g726-24", "g726-32",
                                     "g726-40"};
  bool noFastStart = false;
  bool noTunnelling = false;
  bool noH245InSetup = false;
  bool autoAnswer = false;
  std::string mic;                   // WAV file to record from
  std::string speaker;               // WAV file to play into
  std::string call;                  // number to dial at start
  bool answer = false;               // answer incoming calls as the user would
  std::optional<double> hangupAfter; // seconds after a call is connected
  std::string say;                   // chat text sent once a call is established (UTF-8)
  std::optional<double> exitAfter;   // seconds after start
};

// Parses argv; false with a message for anything it does not know or cannot read.
bool ParsePhoneOptions(int argc, const char * const * argv, PhoneOptions & options,
                       std::string & error);
std::string PhoneUsage();

// The block the options give: aliases number and password (GBK), the switches, auto-answer,
// listener, gatekeeper, the codec switches, and the LAN video profile.
EndpointParams BuildEndpointParams(const PhoneOptions & options);

// The G.726 media formats ("G.726-16k"...) the options leave out although G.726 is on.
std::vector<std::string> UnwantedG726Formats(const PhoneOptions & options);
