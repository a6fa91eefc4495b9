// G.729 and G.729 Annex A in calls: the two audio capabilities (registered as "G.729{sw}" and
// "G.729A{sw}"; the endpoint offers only G.729A) and the codec both create, which drives the
// speech codec's single encoder and single decoder.
//
// The speech codec holds one encoder and one decoder per process, so at most one encoding and
// one decoding H323_G729ACodec own them at a time. A codec becomes the owner of its half when it
// is made while that half is free, or when it finds the half free at a later frame (the previous
// call's codec has gone meanwhile); becoming the owner re-initialises that half, so every call
// starts from a fresh state. A codec that does not own its half refuses its frames (an encoder's
// channel stops, a decoder plays silence) and leaves the owner alone.
#pragma once

#include <h323/h323caps.h>

// 10 ms frames: 80 samples of 16-bit PCM <-> 10 bytes.
class H323_G729ACodec : public H323FramedAudioCodec {
  PCLASSINFO(H323_G729ACodec, H323FramedAudioCodec);

 public:
  explicit H323_G729ACodec(Direction direction);
  ~H323_G729ACodec();

  // Encodes the base's 80 samples into 10 bytes; FALSE when this codec cannot own the encoder.
  BOOL EncodeFrame(BYTE* buffer, unsigned& length) override;
  // Decodes the first 10 bytes into the base's samples; FALSE for fewer than 10 bytes or when
  // this codec cannot own the decoder.
  BOOL DecodeFrame(const BYTE* buffer, unsigned length, unsigned& written) override;

  // TRUE while this codec owns its half of the speech codec.
  BOOL IsOwner() const;
};

// H.245 g729: 24 frames per packet received, 6 sent (60 ms of speech per RTP packet).
class H323_G729Capability : public H323AudioCapability {
  PCLASSINFO(H323_G729Capability, H323AudioCapability);

 public:
  H323_G729Capability();
  PObject* Clone() const override;
  unsigned GetSubType() const override;    // 10
  PString GetFormatName() const override;  // "G.729{sw}"
  H323Codec* CreateCodec(H323Codec::Direction direction) const override;
  const OpalMediaFormat& GetMediaFormat() const override;  // "G.729A"
};

// H.245 g729AnnexA, with the same frame counts.
class H323_G729ACapability : public H323AudioCapability {
  PCLASSINFO(H323_G729ACapability, H323AudioCapability);

 public:
  H323_G729ACapability();
  PObject* Clone() const override;
  unsigned GetSubType() const override;    // 11
  PString GetFormatName() const override;  // "G.729A{sw}"
  H323Codec* CreateCodec(H323Codec::Direction direction) const override;
  const OpalMediaFormat& GetMediaFormat() const override;  // "G.729A"
};
