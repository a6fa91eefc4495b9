// The other party's number as the panel takes it from a call's event.
#include "panel/party_text.h"

#include <platform/gbk_text.h>

namespace panel {

std::string Utf8Truncate(std::string_view utf8, std::size_t maxBytes)
{
  if (utf8.size() <= maxBytes)
    return std::string(utf8);
  std::size_t length = maxBytes;
  // Back up over continuation bytes (10xxxxxx) to the start of the character the cut is in.
  while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
    --length;
  return std::string(utf8.substr(0, length));
}

std::string PartyNumberOf(const CallParty& party)
{
  return Utf8ToGbk(Utf8Truncate(party.number, kPartyNumberLimit));
}

}  // namespace panel
