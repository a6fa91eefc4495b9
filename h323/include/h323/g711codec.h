// G.711 A-law and mu-law codecs (spandsp): one byte per sample, frames of 8 samples (1 ms),
// the frame in which H.245 counts G.711 audio per packet.
#pragma once

#include <h323/codecs.h>

struct g711_state_s;

class H323_G711Codec : public H323StreamedAudioCodec {
  PCLASSINFO(H323_G711Codec, H323StreamedAudioCodec);

 public:
  enum Law { ALaw, MuLaw };
  enum { SamplesPerFrame = 8 };

  H323_G711Codec(Law law, Direction direction);
  ~H323_G711Codec();

  Law GetLaw() const { return law; }

 protected:
  void EncodeSamples(const short* samples, unsigned count, BYTE* out) override;
  void DecodeSamples(const BYTE* in, unsigned count, short* samples) override;

 private:
  Law law;
  g711_state_s* state;
};
