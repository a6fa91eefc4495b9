// The party of MakeCall as text: an alias ("8002", "alice"), an address ("127.0.0.1",
// "host:1720", "ip$127.0.0.1:1720") or both ("8002@127.0.0.1:1720", "8002@ip$host:port").
#pragma once

#include <h323/transports.h>

struct H323PartyAddress {
  PString alias;                 // empty when only an address was given
  H323TransportAddress address;  // empty when only an alias was given (the gatekeeper finds it)
};

// Text with '@' is alias@address; text with '$', '.' or ':' is an address; anything else is
// an alias. An address without a port gets the signalling port 1720.
H323PartyAddress H323ParsePartyAddress(const PString& party);
