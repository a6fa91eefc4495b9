// Media formats: the named description of an encoding (payload type, clock, frame size) that
// capabilities and codecs share. Formats register themselves by name when they are constructed,
// normally as static objects, and stay registered until they are destroyed.
#pragma once

#include <ptlib.h>

class OpalMediaFormat : public PObject
{
    PCLASSINFO(OpalMediaFormat, PObject);
  public:
    enum { DefaultAudioSessionID = 1, DefaultVideoSessionID = 2, DefaultDataSessionID = 3 };
    enum { AudioTimeUnits = 8, VideoTimeUnits = 90 };   // RTP clock ticks per millisecond

    // Looks a registered format up by name; an empty, invalid format when there is none.
    explicit OpalMediaFormat(const char * name = "");

    // Defines and registers a format. rtpPayloadType 96..127 are dynamic.
    OpalMediaFormat(const char * name,
                    unsigned defaultSessionID,
                    BYTE rtpPayloadType,
                    BOOL needsJitterBuffer,
                    unsigned bandwidth,        // bit/s
                    PINDEX frameSize,          // bytes per frame, 0 for variable
                    unsigned frameTime,        // RTP clock ticks per frame
                    unsigned timeUnits);       // RTP clock ticks per millisecond
    ~OpalMediaFormat();

    BOOL IsValid() const { return !name.IsEmpty(); }
    const PString & GetName() const { return name; }
    unsigned GetDefaultSessionID() const { return defaultSessionID; }
    BYTE GetPayloadType() const { return rtpPayloadType; }
    BOOL NeedsJitterBuffer() const { return needsJitterBuffer; }
    unsigned GetBandwidth() const { return bandwidth; }
    PINDEX GetFrameSize() const { return frameSize; }
    unsigned GetFrameTime() const { return frameTime; }
    unsigned GetTimeUnits() const { return timeUnits; }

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
#define OPAL_G726_16K      "G.726-16k"
#define OPAL_G726_24K      "G.726-24k"
#define OPAL_G726_32K      "G.726-32k"
#define OPAL_G726_40K      "G.726-40k"
#define OPAL_G729A         "G.729A"
