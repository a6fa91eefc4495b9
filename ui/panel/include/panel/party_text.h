// The other party's number as the panel takes it from a call's event.
#pragma once

#include <engine/call_party.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace panel {

// The longest number the panel considers, in bytes.
inline constexpr std::size_t kPartyNumberLimit = 127;

// `utf8` cut to at most maxBytes, never inside a character.
std::string Utf8Truncate(std::string_view utf8, std::size_t maxBytes);

// The party's number cut to kPartyNumberLimit bytes that way, in GBK as the number directory
// and the call history hold numbers.
std::string PartyNumberOf(const CallParty& party);

}  // namespace panel
