// Parsing of the party text of MakeCall.
#include "call/party_address.h"

namespace {

BOOL LooksLikeAddress(const PString& text)
{
  return text.Find('$') != P_MAX_INDEX || text.Find('.') != P_MAX_INDEX || text.Find(':') != P_MAX_INDEX;
}

H323TransportAddress MakeAddress(const PString& text)
{
  if (text.IsEmpty())
    return H323TransportAddress();
  return H323TransportAddress(text, 1720);
}

}  // namespace

H323PartyAddress H323ParsePartyAddress(const PString& party)
{
  H323PartyAddress result;
  PString text = party.Trim();
  // Splits at the first '@'. "8002@" leaves an empty address and "@host" leaves an empty alias.
  PINDEX at = text.Find('@');
  if (at != P_MAX_INDEX) {
    result.alias = text.Left(at).Trim();
    result.address = MakeAddress(text.Mid(at + 1).Trim());
  } else if (LooksLikeAddress(text))
    result.address = MakeAddress(text);
  else
    result.alias = text;
  return result;
}
