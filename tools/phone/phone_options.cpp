// Command line of the headless telephone.
#include "phone_options.h"

#include <h323/mediafmt.h>
#include <platform/gbk_text.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The only names --codecs accepts; ParseCodecs refuses any other.
const char* const kKnownCodecs[] = {"g711a",   "g711u", "g726-16", "g726-24", "g726-32",
                                    "g726-40", "g729a", "h261",    "h263"};

// The options with a value that are not plain texts or durations.
const char* const kValueOptions[] = {"--listen",        "--bandwidth",   "--video-size", "--rtp-ports",
                                     "--video-quality", "--video-stall", "--codecs"};

// Maps each G.726 codec name to its media format name, so UnwantedG726Formats can name the rates
// the user left out.
const struct {
  const char* codec;
  const char* format;
} kG726Formats[] = {
    {"g726-16", OPAL_G726_16K},
    {"g726-24", OPAL_G726_24K},
    {"g726-32", OPAL_G726_32K},
    {"g726-40", OPAL_G726_40K},
};

// True only for an exact, case-sensitive name in options.codecs.
bool HasCodec(const PhoneOptions& options, std::string_view codec)
{
  return std::find(options.codecs.begin(), options.codecs.end(), codec) != options.codecs.end();
}

bool ParseSeconds(const char* text, double& seconds)
{
  char* end = nullptr;
  errno = 0;
  seconds = std::strtod(text, &end);
  // The whole text must be a finite number, zero or more: "1.5" passes, while "1.5s", "", "inf",
  // "nan", "1e999" and "-1" fail.
  return errno == 0 && end != text && *end == '\0' && std::isfinite(seconds) && seconds >= 0;
}

bool ParsePort(const char* text, int& port)
{
  char* end = nullptr;
  errno = 0;
  // Base 10 over the whole text: "8080" gives 8080; "0x50", "80 " and "70000" fail; 0 is accepted
  // here.
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 65535)
    return false;
  port = static_cast<int>(value);
  return true;
}

// "PORT" or "ADDRESS:PORT" with a dotted IPv4 address.
bool ParseListen(const std::string& text, std::string& address, int& port)
{
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    // A bare port clears any address set by an earlier --listen, so the last --listen wins whole.
    address.clear();
    return ParsePort(text.c_str(), port);
  }
  address = text.substr(0, colon);
  in_addr parsed{};
  // Only a dotted IPv4 address passes inet_pton with AF_INET, so a host name or an IPv6 address is
  // refused.
  return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && ParsePort(text.c_str() + colon + 1, port);
}

bool ParseCodecs(const std::string& list, std::vector<std::string>& codecs, std::string& error)
{
  // Each --codecs replaces the whole list rather than adding to it.
  codecs.clear();
  size_t start = 0;
  // The loop runs while start <= size, so an empty part is still checked: for "g711a," the last
  // name is "", refused as an unknown codec, and an empty list fails the same way.
  while (start <= list.size()) {
    // With no further comma, the part runs to the end of the text.
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    if (std::find(std::begin(kKnownCodecs), std::end(kKnownCodecs), name) == std::end(kKnownCodecs)) {
      error = "unknown codec \"" + name + "\"";
      return false;
    }
    // A repeated name is kept once, where it first appeared: "h261,g711a,h261" gives h261, g711a.
    if (std::find(codecs.begin(), codecs.end(), name) == codecs.end())
      codecs.push_back(name);
    start = comma + 1;
  }
  return true;
}

// The profiles of the settings' "BandWidth" choice, 1 to 5.
const BandwidthProfile kBandwidthProfiles[5] = {
    {1, 10, 1, 12},      // 56K modem
    {5, 640, 64, 10},    // 128K ISDN
    {20, 3200, 320, 6},  // 512K ADSL
    {25, 3200, 320, 4},  // LAN (384)
    {25, 7040, 704, 2},  // LAN (768)
};

// Both bounds are inclusive: ParseInt("31", 1, 31, v) sets v to 31, while "0" fails and leaves
// value unchanged.
bool ParseInt(const char* text, int low, int high, int& value)
{
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || number < low || number > high)
    return false;
  value = static_cast<int>(number);
  return true;
}

}  // namespace

BandwidthProfile GetBandwidthProfile(int bandwidth)
{
  // An out-of-range profile is clamped, not refused: 0 gives the first profile and 9 the fifth.
  return kBandwidthProfiles[std::clamp(bandwidth - 1, 0, 4)];
}

std::string PhoneUsage()
{
  return "usage: phone [--gatekeeper HOST[:PORT] | --discovery HOST:PORT] [--number N]\n"
         "             [--password P] [--listen [ADDRESS:]PORT] [--codecs LIST]\n"
         "             [--no-fast-start] [--no-tunnelling] [--no-h245-in-setup] [--auto-answer]\n"
         "             [--mic FILE] [--speaker FILE] [--call NUMBER] [--answer]\n"
         "             [--hangup-after SECONDS] [--say TEXT] [--exit-after SECONDS]\n"
         "             [--video-in test|card|y4m:FILE|/dev/videoN] [--video-out FILE.y4m]\n"
         "             [--bandwidth 1..5] [--video-size qcif|cif] [--video-quality 1..31]\n"
         "             [--no-video] [--rtp-ports FIRST-LAST] [--picture-log PREFIX]\n"
         "             [--video-stall AT,SECONDS] [--ras-wait SECONDS] [--verbose]\n"
         "  LIST: comma-separated from g711a, g711u, g726-16, g726-24, g726-32, g726-40,\n"
         "        g729a, h261, h263\n"
         "  --listen: the call port, on every address or on the one IPv4 ADDRESS only\n"
         "  --video-in card: the phone's number drawn over a pattern of its own, not the test\n"
         "        picture\n"
         "  --video-stall: the file or camera sends nothing for SECONDS from AT seconds\n"
         "        after the phone is registered, before its call (a camera that stalls)\n"
         "  --ras-wait: how long each of the three tries of a request to the gatekeeper\n"
         "        waits for its answer (3 s by default)\n"
         "  --verbose: the stack's trace, a line per RAS, Q.931 and H.245 message, on stderr\n"
         "  bandwidth: 1 56K, 2 128K ISDN, 3 512K ADSL, 4 LAN (384), 5 LAN (768, default)\n";
}

// Arguments are read left to right, and a later option of the same kind overwrites an earlier one.
// At the first bad argument it returns false with error set, leaving options partly filled.
bool ParsePhoneOptions(int argc, const char* const* argv, PhoneOptions& options, std::string& error)
{
  // These options store their value as given, through a pointer to the member they fill.
  const struct {
    const char* name;
    std::string PhoneOptions::*field;
  } texts[] = {
      {"--gatekeeper", &PhoneOptions::gatekeeper},
      {"--discovery", &PhoneOptions::discovery},
      {"--number", &PhoneOptions::number},
      {"--password", &PhoneOptions::password},
      {"--mic", &PhoneOptions::mic},
      {"--speaker", &PhoneOptions::speaker},
      {"--call", &PhoneOptions::call},
      {"--say", &PhoneOptions::say},
      {"--video-in", &PhoneOptions::videoIn},
      {"--video-out", &PhoneOptions::videoOut},
      {"--picture-log", &PhoneOptions::pictureLog},
  };
  // Flags with no value; each sets its member to true, and nothing sets one back to false.
  const struct {
    const char* name;
    bool PhoneOptions::*field;
  } switches[] = {
      {"--no-fast-start", &PhoneOptions::noFastStart},
      {"--no-tunnelling", &PhoneOptions::noTunnelling},
      {"--no-h245-in-setup", &PhoneOptions::noH245InSetup},
      {"--auto-answer", &PhoneOptions::autoAnswer},
      {"--answer", &PhoneOptions::answer},
      {"--no-video", &PhoneOptions::noVideo},
      {"--verbose", &PhoneOptions::verbose},
  };
  // Options whose value must pass ParseSeconds.
  const struct {
    const char* name;
    std::optional<double> PhoneOptions::*field;
  } durations[] = {
      {"--hangup-after", &PhoneOptions::hangupAfter},
      {"--exit-after", &PhoneOptions::exitAfter},
      {"--ras-wait", &PhoneOptions::rasWait},
  };

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto is = [&](const char* name) { return arg == name; };

    // Switches are matched first because they take no value.
    if (auto sw = std::find_if(std::begin(switches), std::end(switches), [&](const auto& s) { return is(s.name); });
        sw != std::end(switches)) {
      options.*(sw->field) = true;
      continue;
    }

    // Every other option takes a value; a name the phone does not know is refused as such.
    const bool known =
        std::any_of(std::begin(texts), std::end(texts), [&](const auto& t) { return is(t.name); }) ||
        std::any_of(std::begin(durations), std::end(durations), [&](const auto& d) { return is(d.name); }) ||
        std::any_of(std::begin(kValueOptions), std::end(kValueOptions), [&](const char* name) { return is(name); });
    // Checked before the value, so an unknown name at the end is reported as unknown rather than
    // as needing a value.
    if (!known) {
      error = "unknown option " + arg;
      return false;
    }
    if (i + 1 >= argc) {
      error = arg + " needs a value";
      return false;
    }
    // The next argument is taken as the value whatever it looks like: "--say --verbose" sets the
    // text "--verbose".
    const char* value = argv[++i];

    if (auto text = std::find_if(std::begin(texts), std::end(texts), [&](const auto& t) { return is(t.name); });
        text != std::end(texts))
      options.*(text->field) = value;
    else if (auto duration =
                 std::find_if(std::begin(durations), std::end(durations), [&](const auto& d) { return is(d.name); });
             duration != std::end(durations)) {
      double seconds = 0;
      if (!ParseSeconds(value, seconds)) {
        error = arg + ": not a number of seconds: " + value;
        return false;
      }
      options.*(duration->field) = seconds;
    } else if (is("--listen")) {
      if (!ParseListen(value, options.listenAddress, options.listenPort)) {
        error = "--listen: not a PORT or an IPv4 ADDRESS:PORT: " + std::string(value);
        return false;
      }
    } else if (is("--bandwidth")) {
      if (!ParseInt(value, 1, 5, options.bandwidth)) {
        error = "--bandwidth: not a profile 1 to 5: " + std::string(value);
        return false;
      }
    } else if (is("--video-size")) {
      if (std::string_view(value) != "qcif" && std::string_view(value) != "cif") {
        error = "--video-size: qcif or cif, not " + std::string(value);
        return false;
      }
      // Only lowercase "qcif" or "cif" pass, and videoCif is true just for "cif".
      options.videoCif = std::string_view(value) == "cif";
    } else if (is("--rtp-ports")) {
      const std::string range = value;
      const size_t dash = range.find('-');
      // The first dash splits the range: "5000-5003" sets 5000 and 5003, the narrowest span
      // accepted, while "5000-5002", "0-10" and "5000" fail. Both ports are written before the
      // span checks, so a refused range can leave them set.
      if (dash == std::string::npos || !ParsePort(range.substr(0, dash).c_str(), options.rtpPortBase) ||
          !ParsePort(range.substr(dash + 1).c_str(), options.rtpPortMax) || options.rtpPortBase == 0 ||
          options.rtpPortMax < options.rtpPortBase + 3) {
        error = "--rtp-ports: not a range FIRST-LAST of at least 4 ports: " + range;
        return false;
      }
    } else if (is("--video-quality")) {
      int quality = 0;
      if (!ParseInt(value, 1, 31, quality)) {
        error = "--video-quality: not a level 1 to 31: " + std::string(value);
        return false;
      }
      options.videoQuality = quality;
    } else if (is("--video-stall")) {
      const std::string span = value;
      // Both halves are plain durations: "10,2.5" stalls for 2.5 s, starting 10 s in.
      const size_t comma = span.find(',');
      double at = 0, seconds = 0;
      if (comma == std::string::npos || !ParseSeconds(span.substr(0, comma).c_str(), at) ||
          !ParseSeconds(span.substr(comma + 1).c_str(), seconds)) {
        error = "--video-stall: not AT,SECONDS: " + span;
        return false;
      }
      options.videoStall = std::pair{at, seconds};
    } else if (is("--codecs")) {
      // ParseCodecs fills in error itself, naming the codec it refused.
      if (!ParseCodecs(value, options.codecs, error))
        return false;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  // Checked after every argument is read, so --video-stall and --video-in may come in either
  // order.
  if (options.videoStall && options.videoIn == "test") {
    error = "--video-stall: the test picture does not stall (--video-in y4m:FILE or a camera)";
    return false;
  }
  return true;
}

EndpointParams BuildEndpointParams(const PhoneOptions& options)
{
  EndpointParams block{};
  // Always two aliases, the number and the password, each converted from UTF-8 to GBK even when
  // empty.
  block.aliasCount = 2;
  SetParamText(block.aliases[0], Utf8ToGbk(options.number));
  SetParamText(block.aliases[1], Utf8ToGbk(options.password));
  block.disableFastStart = options.noFastStart;
  block.disableH245Tunneling = options.noTunnelling;
  block.disableH245inSetup = options.noH245InSetup;
  block.enableH261 = HasCodec(options, "h261");
  block.enableH263 = HasCodec(options, "h263");
  block.enableG711A = HasCodec(options, "g711a");
  block.enableG711U = HasCodec(options, "g711u");
  block.enableG729A = HasCodec(options, "g729a");
  // One switch covers every G.726 rate; main later removes the rates not asked for, using
  // UnwantedG726Formats.
  block.enableG726 = HasCodec(options, "g726-16") || HasCodec(options, "g726-24") || HasCodec(options, "g726-32") ||
                     HasCodec(options, "g726-40");
  block.autoAnswer = options.autoAnswer;
  // With a listen address the block asks for no listener of its own, because main opens the
  // listener on that address before Initialise.
  block.listenerCount = options.listenAddress.empty() ? 1 : 0;
  block.listenerPorts[0] = options.listenPort;
  SetParamText(block.gatekeeperAddress, options.gatekeeper);
  block.videoCIF = options.videoCif;
  const BandwidthProfile profile = GetBandwidthProfile(options.bandwidth);
  block.videoFrameRate = profile.frameRate;
  block.videoMaxBitRate = profile.maxBitRate;
  block.videoTxBitRate = profile.txBitRate;
  // An explicit --video-quality overrides the profile's quality; frame rate and bit rates come
  // only from the profile.
  block.videoTxQuality = options.videoQuality.value_or(profile.txQuality);
  return block;
}

// With --codecs g711a,g726-32 this returns the 16K, 24K and 40K formats, each in kG726Formats
// order.
std::vector<std::string> UnwantedG726Formats(const PhoneOptions& options)
{
  std::vector<std::string> formats;
  for (const auto& row : kG726Formats)
    if (!HasCodec(options, row.codec))
      formats.push_back(row.format);
  return formats;
}
