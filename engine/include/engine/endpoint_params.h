// EndpointParams: the fixed-size block of endpoint settings that the main panel fills (from
// config.ini and the login) and SimpleH323EndPoint applies. A plain record: zero-fill it
// (EndpointParams params{};) before writing the fields, so that every field not written is 0 or
// an empty text.
//
// Texts are NUL-terminated GBK bytes within their field. SetParamText writes one bounded and
// terminated; ParamText reads one without running past the field even when it lacks its NUL.
#pragma once

#include <ptlib/pstring.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline constexpr int ENDPOINT_MAX_ALIASES = 10;
inline constexpr int ENDPOINT_ALIAS_SIZE = 64;
inline constexpr int ENDPOINT_MAX_LISTENERS = 4;

struct EndpointParams {
  std::int32_t aliasCount;                                  // valid entries in aliases, 0 to 10 (the panel sets 2)
  char aliases[ENDPOINT_MAX_ALIASES][ENDPOINT_ALIAS_SIZE];  // [0] number, [1] account password
  std::int32_t silenceDetection;                            // non-zero: adaptive silence detection
  std::int32_t disableFastStart;
  std::int32_t disableH245Tunneling;
  std::int32_t disableH245inSetup;
  std::int32_t enableH261;
  std::int32_t enableH263;
  std::int32_t enableG711A;
  std::int32_t enableG711U;
  std::int32_t enableG729A;
  std::int32_t enableG726;  // all four rates, 16 to 40 kbit/s
  std::int32_t autoAnswer;
  std::int32_t busyForwardParty;                       // a number; 0: no forward party (a busy line refuses)
  std::int32_t videoCIF;                               // 1: CIF offered first, 0: QCIF first
  std::int32_t listenerCount;                          // valid entries in listenerPorts, 1 to 4
  std::int32_t listenerPorts[ENDPOINT_MAX_LISTENERS];  // TCP call-signalling ports
  char gatekeeperPassword[64];                         // H.235 password; empty: none
  char gatekeeperAddress[128];                         // host or dotted address; empty: discovery
  char ringFile[260];                                  // ring sound file (played by the panel)
  std::int32_t videoFrameRate;                         // frames per second
  std::int32_t videoMaxBitRate;                        // units of 100 bit/s; 3200 or more puts H.261 first
  std::int32_t videoTxBitRate;                         // kbit/s, 0 for no limit
  std::int32_t videoTxQuality;                         // initial transmit quality level
};

static_assert(sizeof(EndpointParams) == 1184, "EndpointParams is a fixed-size record");
static_assert(offsetof(EndpointParams, aliases) == 4);
static_assert(offsetof(EndpointParams, silenceDetection) == 644);
static_assert(offsetof(EndpointParams, listenerCount) == 696);
static_assert(offsetof(EndpointParams, listenerPorts) == 700);
static_assert(offsetof(EndpointParams, gatekeeperPassword) == 716);
static_assert(offsetof(EndpointParams, gatekeeperAddress) == 780);
static_assert(offsetof(EndpointParams, ringFile) == 908);
static_assert(offsetof(EndpointParams, videoFrameRate) == 1168);
static_assert(offsetof(EndpointParams, videoTxQuality) == 1180);

// The text of a field, up to its NUL or the end of the field.
template <std::size_t N>
PString ParamText(const char (&field)[N])
{
  return PString(field, static_cast<PINDEX>(::strnlen(field, N)));
}

// Writes text into a field, cut to N - 1 bytes without splitting a GBK character.
void SetParamText(char* field, std::size_t size, std::string_view text);
template <std::size_t N>
void SetParamText(char (&field)[N], std::string_view text)
{
  SetParamText(field, N, text);
}
