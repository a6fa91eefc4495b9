// Texts crossing between the engine and the stack. The engine's chat and status texts and the
// files speak GBK (a call's party goes to the panel as UTF-8 data, call_party.h); the stack speaks
// UTF-8 (h323-IDs are BMP strings on the wire, and the stack converts them
// to and from UTF-8). Text that came from a far end may hold anything: its control characters
// (a newline that would start a forged event line, say) become spaces before it goes on.
#pragma once

#include <ptlib/pstring.h>

// A GBK text of ours (an alias, a party to dial) as the stack takes it.
PString GbkToStack(const PString& gbk);
// A text the stack gives (a far end's name, an address) as GBK, control characters replaced.
PString StackToGbk(const PString& utf8);
// A far end's GBK text (chat, which goes on the wire as GBK bytes) with control characters
// replaced.
PString PeerGbkText(const PString& gbk);
