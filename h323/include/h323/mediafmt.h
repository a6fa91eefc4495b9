// Media formats: the named description of an encoding (payload type, clock, frame size) that
// capabilities and codecs share. Formats register themselves by name when they are constructed,
// normally as static objects, and stay registered until they are destroyed. The registry is
// thread-safe; a copy of a format is a plain value and never registers.
//
// The stack's own formats (always registered):
//   name              payload  bit/s  bytes/frame  samples/frame
//   G.711-uLaw-64k        0    64000        8            8
//   G.711-ALaw-64k        8    64000        8            8
//   G.726-16k            96    16000        2            8
//   G.726-24k            97    24000        3            8
//   G.726-32k            98    32000        4            8
//   G.726-40k            99    40000        5            8
//   G.729A               18     8000       10           80
// A G.711 or G.726 "frame" is 1 ms (8 samples), the unit in which H.245 counts audio frames per
// packet for G.711, so 20 frames per packet are 20 ms (160 bytes of G.711). G.726 has no static
// payload type that peers agree on (the old static 2 had two bit packings), so it uses dynamic
// types announced in the logical channel signalling.
#pragma once

#include <ptlib.h>

class OpalMediaFormat : public PObject {
  PCLASSINFO(OpalMediaFormat, PObject);

 public:
  enum { DefaultAudioSessionID = 1, DefaultVideoSessionID = 2, DefaultDataSessionID = 3 };
  enum { AudioTimeUnits = 8, VideoTimeUnits = 90 };  // RTP clock ticks per millisecond

  // Looks a registered format up by name; an empty, invalid format when there is none.
  explicit OpalMediaFormat(const char* name = "");

  // Defines and registers a format. rtpPayloadType 96..127 are dynamic. A name that is
  // already registered keeps its first definition (this object then stays unregistered).
  OpalMediaFormat(const char* name, unsigned defaultSessionID, BYTE rtpPayloadType, BOOL needsJitterBuffer,
                  unsigned bandwidth,   // bit/s
                  PINDEX frameSize,     // bytes per frame, 0 for variable
                  unsigned frameTime,   // RTP clock ticks per frame
                  unsigned timeUnits);  // RTP clock ticks per millisecond
  OpalMediaFormat(const OpalMediaFormat& other);
  OpalMediaFormat& operator=(const OpalMediaFormat& other);
  ~OpalMediaFormat();

  BOOL IsValid() const { return !name.IsEmpty(); }
  const PString& GetName() const { return name; }
  unsigned GetDefaultSessionID() const { return defaultSessionID; }
  BYTE GetPayloadType() const { return rtpPayloadType; }
  BOOL NeedsJitterBuffer() const { return needsJitterBuffer; }
  unsigned GetBandwidth() const { return bandwidth; }
  PINDEX GetFrameSize() const { return frameSize; }
  unsigned GetFrameTime() const { return frameTime; }
  unsigned GetTimeUnits() const { return timeUnits; }
  BOOL IsDynamicPayloadType() const { return rtpPayloadType >= 96 && rtpPayloadType <= 127; }

  // The names of all registered formats, in registration order.
  static PStringList GetRegisteredNames();

 private:
  PString name;
  unsigned defaultSessionID = 0;
  BYTE rtpPayloadType = 0;
  BOOL needsJitterBuffer = FALSE;
  unsigned bandwidth = 0;
  PINDEX frameSize = 0;
  unsigned frameTime = 0;
  unsigned timeUnits = 0;
  BOOL registered = FALSE;
};

// The stack's own formats.
#define OPAL_G711_ULAW_64K "G.711-uLaw-64k"
#define OPAL_G711_ALAW_64K "G.711-ALaw-64k"
#define OPAL_G726_16K "G.726-16k"
#define OPAL_G726_24K "G.726-24k"
#define OPAL_G726_32K "G.726-32k"
#define OPAL_G726_40K "G.726-40k"
#define OPAL_G729A "G.729A"
