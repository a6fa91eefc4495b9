// Command line of the headless telephone.
#include "phone_options.h"

#include <h323/mediafmt.h>
#include <platform/gbk_text.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char * const kKnownCodecs[] = {"g711a",   "g711u",   "g726-16", "g726-24", "g726-32",
                                     "g726-40", "g729a",   "h261",    "h263"};

const struct { const char * codec; const char * format; } kG726Formats[] = {
  {"g726-16", OPAL_G726_16K},
  {"g726-24", OPAL_G726_24K},
  {"g726-32", OPAL_G726_32K},
  {"g726-40", OPAL_G726_40K},
};

bool HasCodec(const PhoneOptions & options, std::string_view codec)
{
  return std::find(options.codecs.begin(), options.codecs.end(), codec) != options.codecs.end();
}

bool ParseSeconds(const char * text, double & seconds)
{
  char * end = nullptr;
  errno = 0;
  seconds = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(seconds) && seconds >= 0;
}

bool ParsePort(const char * text, int & port)
{
  char * end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 65535)
    return false;
  port = static_cast<int>(value);
  return true;
}

bool ParseCodecs(const std::string & list, std::vector<std::string> & codecs, std::string & error)
{
  codecs.clear();
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    if (std::find(std::begin(kKnownCodecs), std::end(kKnownCodecs), name) ==
        std::end(kKnownCodecs)) {
      error = "unknown codec \"" + name + "\"";
      return false;
    }
    if (std::find(codecs.begin(), codecs.end(), name) == codecs.end())
      codecs.push_back(name);
    start = comma + 1;
  }
  return true;
}

}  // namespace

std::string PhoneUsage()
{
  return "usage: phone [--gatekeeper HOST[:PORT] | --discovery HOST:PORT] [--number N]\n"
         "             [--password P] [--listen PORT] [--codecs LIST] [--no-fast-start]\n"
         "             [--no-tunnelling] [--no-h245-in-setup] [--auto-answer]\n"
         "             [--mic FILE] [--speaker FILE] [--call NUMBER] [--answer]\n"
         "             [--hangup-after SECONDS] [--say TEXT] [--exit-after SECONDS]\n"
         "  LIST: comma-separated from g711a, g711u, g726-16, g726-24, g726-32, g726-40,\n"
         "        g729a, h261, h263\n";
}

bool ParsePhoneOptions(int argc, const char * const * argv, PhoneOptions & options,
                       std::string & error)
{
  const struct { const char * name; std::string PhoneOptions::*field; } texts[] = {
    {"--gatekeeper", &PhoneOptions::gatekeeper}, {"--discovery", &PhoneOptions::discovery},
    {"--number", &PhoneOptions::number},         {"--password", &PhoneOptions::password},
    {"--mic", &PhoneOptions::mic},               {"--speaker", &PhoneOptions::speaker},
    {"--call", &PhoneOptions::call},             {"--say", &PhoneOptions::say},
  };
  const struct { const char * name; bool PhoneOptions::*field; } switches[] = {
    {"--no-fast-start", &PhoneOptions::noFastStart},
    {"--no-tunnelling", &PhoneOptions::noTunnelling},
    {"--no-h245-in-setup", &PhoneOptions::noH245InSetup},
    {"--auto-answer", &PhoneOptions::autoAnswer},
    {"--answer", &PhoneOptions::answer},
  };
  const struct { const char * name; std::optional<double> PhoneOptions::*field; } durations[] = {
    {"--hangup-after", &PhoneOptions::hangupAfter},
    {"--exit-after", &PhoneOptions::exitAfter},
  };

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto is = [&](const char * name) { return arg == name; };

    if (auto sw = std::find_if(std::begin(switches), std::end(switches),
                               [&](const auto & s) { return is(s.name); });
        sw != std::end(switches)) {
      options.*(sw->field) = true;
      continue;
    }

    // Every other option takes a value.
    if (i + 1 >= argc) {
      error = arg + " needs a value";
      return false;
    }
    const char * value = argv[++i];

    if (auto text = std::find_if(std::begin(texts), std::end(texts),
                                 [&](const auto & t) { return is(t.name); });
        text != std::end(texts))
      options.*(text->field) = value;
    else if (auto duration = std::find_if(std::begin(durations), std::end(durations),
                                          [&](const auto & d) { return is(d.name); });
             duration != std::end(durations)) {
      double seconds = 0;
      if (!ParseSeconds(value, seconds)) {
        error = arg + ": not a number of seconds: " + value;
        return false;
      }
      options.*(duration->field) = seconds;
    }
    else if (is("--listen")) {
      if (!ParsePort(value, options.listenPort)) {
        error = "--listen: not a port: " + std::string(value);
        return false;
      }
    }
    else if (is("--codecs")) {
      if (!ParseCodecs(value, options.codecs, error))
        return false;
    }
    else {
      error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

EndpointParams BuildEndpointParams(const PhoneOptions & options)
{
  EndpointParams block{};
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
  block.enableG726 = HasCodec(options, "g726-16") || HasCodec(options, "g726-24") ||
                     HasCodec(options, "g726-32") || HasCodec(options, "g726-40");
  block.autoAnswer = options.autoAnswer;
  block.listenerCount = 1;
  block.listenerPorts[0] = options.listenPort;
  SetParamText(block.gatekeeperAddress, options.gatekeeper);
  // The LAN profile.
  block.videoFrameRate = 25;
  block.videoMaxBitRate = 7040;
  block.videoTxBitRate = 704;
  block.videoTxQuality = 2;
  return block;
}

std::vector<std::string> UnwantedG726Formats(const PhoneOptions & options)
{
  std::vector<std::string> formats;
  for (const auto & row : kG726Formats)
    if (!HasCodec(options, row.codec))
      formats.push_back(row.format);
  return formats;
}
