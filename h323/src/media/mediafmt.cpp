// OpalMediaFormat and its registry.
// PLACEHOLDER BODIES: the media area replaces every body below.
#include <h323/mediafmt.h>

OpalMediaFormat::OpalMediaFormat(const char * n) : name(n) {}
OpalMediaFormat::OpalMediaFormat(const char * n, unsigned sid, BYTE pt, BOOL jitter, unsigned bw,
                                 PINDEX fs, unsigned ft, unsigned tu)
  : name(n), defaultSessionID(sid), rtpPayloadType(pt), needsJitterBuffer(jitter), bandwidth(bw),
    frameSize(fs), frameTime(ft), timeUnits(tu) {}
OpalMediaFormat::~OpalMediaFormat() {}
PStringList OpalMediaFormat::GetRegisteredNames() { return PStringList(); }
