// G.726 ADPCM codecs at 16, 24, 32 and 40 kbit/s (spandsp). Frames of 8 samples (1 ms) make a
// whole number of bytes at every rate (2, 3, 4 or 5). Code words are packed as RTP carries
// them: the first code word in the least significant bits of the first octet.
#pragma once

#include <h323/codecs.h>

struct g726_state_s;

class H323_G726_Codec : public H323StreamedAudioCodec {
  PCLASSINFO(H323_G726_Codec, H323StreamedAudioCodec);

 public:
  enum { SamplesPerFrame = 8 };

  // kbps: 16, 24, 32 or 40 (anything else is taken as 32).
  H323_G726_Codec(unsigned kbps, Direction direction);
  ~H323_G726_Codec();

  unsigned GetBitRate() const { return bitsPerSample * 8000; }
  // The media format name of a rate ("G.726-32k").
  static const char* GetFormatName(unsigned kbps);

 protected:
  void EncodeSamples(const short* samples, unsigned count, BYTE* out) override;
  void DecodeSamples(const BYTE* in, unsigned count, short* samples) override;

 private:
  g726_state_s* state;
};
