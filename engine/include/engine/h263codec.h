// H.263 video: the media format "H.263" (RTP payload 34, 90 kHz), the capability the endpoint
// offers and negotiates over H.245, and the codec of an H.263 logical channel (RFC 2190
// payloads through the video codec kit).
#pragma once

#include <engine/video_codec_support.h>
#include <h323/codecs.h>
#include <h323/h323caps.h>

// The format's name.
#define OPAL_H263 "H.263"

class H323_H263Capability : public H323VideoCapability {
  PCLASSINFO(H323_H263Capability, H323VideoCapability);

 public:
  // Each MPI field becomes the MPI when it is non-zero, else minus the matching slow MPI (a
  // negative field is a slow MPI; 0: the size is not offered). maxBitRate in 100 bit/s;
  // frameRate is handed to the codec and never sent.
  H323_H263Capability(unsigned sqcifMPI, unsigned qcifMPI, unsigned cifMPI, unsigned cif4MPI, unsigned cif16MPI,
                      unsigned maxBitRate = 400, int frameRate = 25, BOOL unrestrictedVector = FALSE,
                      BOOL arithmeticCoding = FALSE, BOOL advancedPrediction = FALSE, BOOL pbFrames = FALSE,
                      BOOL temporalSpatialTradeOff = FALSE, unsigned hrd_B = 0, unsigned bppMaxKb = 0,
                      unsigned slowSqcifMPI = 0, unsigned slowQcifMPI = 0, unsigned slowCifMPI = 0,
                      unsigned slowCif4MPI = 0, unsigned slowCif16MPI = 0, BOOL errorCompensation = FALSE);

  // Equal when both offer one size with a (non-slow) MPI; otherwise less when this one offers
  // QCIF (non-slow).
  Comparison Compare(const PObject& obj) const override;
  PObject* Clone() const override;
  unsigned GetSubType() const override;  // h263VideoCapability
  // "H.263" followed by "-SQCIF", "-QCIF", "-CIF", "-CIF4", "-CIF16" for each size offered.
  PString GetFormatName() const override;
  H323Codec* CreateCodec(H323Codec::Direction direction) const override;
  const OpalMediaFormat& GetMediaFormat() const override;

  BOOL OnSendingPDU(H245_VideoMode& pdu) const override;
  BOOL OnSendingPDU(H245_VideoCapability& pdu) const override;
  // FALSE (and nothing changed) for another video choice; 4CIF and 16CIF are never taken.
  BOOL OnReceivedPDU(const H245_VideoCapability& pdu) override;
  using H323VideoCapability::OnReceivedPDU;
  using H323VideoCapability::OnSendingPDU;

  int GetSQCIFMPI() const { return sqcifMPI; }
  int GetQCIFMPI() const { return qcifMPI; }
  int GetCIFMPI() const { return cifMPI; }
  int GetCIF4MPI() const { return cif4MPI; }
  int GetCIF16MPI() const { return cif16MPI; }
  unsigned GetMaxBitRate() const { return maxBitRate; }
  int GetFrameRate() const { return frameRate; }
  BOOL GetTemporalSpatialTradeOff() const { return temporalSpatialTradeOffCapability; }
  int GetHrdB() const { return hrd_B; }
  int GetBppMaxKb() const { return bppMaxKb; }

 protected:
  // The option flags, errorCompensation and the enhancement layer (base bit rate not
  // constrained), alike in the capability and the mode.
  template <class Pdu>
  void SetCodingOptions(Pdu& pdu, unsigned enhancementLayerField) const;

  int sqcifMPI;
  int qcifMPI;
  int cifMPI;
  int cif4MPI;
  int cif16MPI;
  unsigned maxBitRate;
  int frameRate;
  BOOL unrestrictedVector;
  BOOL arithmeticCoding;
  BOOL advancedPrediction;
  BOOL pbFrames;
  BOOL temporalSpatialTradeOffCapability;
  int hrd_B;
  int bppMaxKb;
  BOOL errorCompensation;
};

// The codec of one H.263 logical channel. Sending: the first picture is a flat one (every byte
// 64), every fifth picture and the answers to the far end's requests are intra; one RTP
// payload per Read (at most 1400 bytes; the packets of a picture share its timestamp, the last
// carries the marker), paced to the bit-rate limit. Receiving: the first 17 completed pictures
// (only within HIDDEN_AT_MOST of the codec's making) are decoded but not shown while whole pictures
// are asked for (counts 0, 4, 8, 12, 16), then every 10 s and after a loss; a payload the
// decoder cannot use is dropped and reception goes on.
class H323_H263Codec : public H323_VideoKitCodec {
  PCLASSINFO(H323_H263Codec, H323_VideoKitCodec);

 public:
  // The MPIs choose the starting picture size (CIF when cifMPI is non-zero, else QCIF);
  // frameRate 0 means 25, and the rate is at least 1.
  H323_H263Codec(Direction direction, int sqcifMPI, int qcifMPI, int cifMPI, int cif4MPI, int cif16MPI,
                 unsigned maxBitRate, int frameRate);

  // Each makes the next picture (or the first one the rate of intra pictures allows) intra.
  void OnFastUpdatePicture() override { RequestIntra(); }
  void OnLostPartialPicture() override { RequestIntra(); }
  void OnLostPicture() override { RequestIntra(); }
  // The encoder's quantiser, clamped 1..31; taken when the encoder is made.
  void SetTxQualityLevel(int qlevel) override;

  // Read under the codec lock: the control thread may be setting it.
  int GetTxQualityLevel()
  {
    PWaitAndSignal lock(videoHandlerActive);
    return videoQuality;
  }
  unsigned GetEncodedPictures() const { return encodedPictures; }

  // Completed pictures that are decoded but not shown at the start of a stream, and the time
  // from the codec's making after which none is held back any more.
  enum { HiddenPictures = 17 };
  static constexpr std::chrono::milliseconds HIDDEN_AT_MOST{2000};

 protected:
  // The first picture is a flat one (every byte 64); every fifth goes out intra.
  BOOL EncodeCapturedPicture() override;
  BOOL OnPictureDecoded(bool showable, VideoRepairClock::time_point now) override;
  BOOL DisplayDecodedFrame();

  unsigned encodedPictures = 0;
};
