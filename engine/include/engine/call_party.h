// The other party of a call as data: the call it belongs to, its number and its name, in UTF-8,
// and how the engine makes one out of what the stack says about the far end.
#pragma once

#include <string>
#include <string_view>

struct CallParty {
  std::string callId;  // the call's token: which call the event is about
  std::string number;  // the party's number (empty: not known)
  std::string name;    // the party as the stack names it: its alias, and its address in brackets
                       // when the stack knows it (empty: not known)

  bool operator==(const CallParty&) const = default;
};

// The number in a party's name: between the first and the second space when there are two or
// more, before the space when there is one, else the whole name; then white space is removed at
// both ends, then leading '(' and trailing ')', then leading '[' and trailing ']'.
std::string PartyNumber(std::string_view name);

// The party of call `callToken` as the stack names it (`stackName`: UTF-8 from the stack; bytes
// that are not UTF-8, such as a display name a far end sent in GBK, are read as GBK). Control
// characters become spaces, so no far end can start a line of its own in whatever prints it.
CallParty PartyFromStack(std::string_view callToken, std::string_view stackName);
