// H.261 video: the media format "H.261" (RTP payload 31, 90 kHz), the capability the endpoint
// offers and negotiates over H.245, and the codec of an H.261 logical channel (RFC 4587
// payloads through the video codec kit).
#pragma once

#include <engine/video_codec_support.h>
#include <h323/codecs.h>
#include <h323/h323caps.h>

// The format's name.
#define OPAL_H261 "H.261"

class H323_H261Capability : public H323VideoCapability {
  PCLASSINFO(H323_H261Capability, H323VideoCapability);

 public:
  // MPIs: minimum picture intervals, 0 = that size not offered. maxBitRate in 100 bit/s.
  // frameRate is handed to the codec and never sent.
  H323_H261Capability(unsigned qcifMPI, unsigned cifMPI, BOOL temporalSpatialTradeOff = FALSE,
                      BOOL stillImageTransmission = FALSE, unsigned maxBitRate = 850, int frameRate = 25);

  // Equal when both offer QCIF or both offer CIF; otherwise the QCIF-only one is less.
  Comparison Compare(const PObject& obj) const override;
  PObject* Clone() const override;
  unsigned GetSubType() const override;  // h261VideoCapability
  // "H.261-(Q)CIF", "H.261-QCIF", "H.261-CIF", or "H.261" with neither size.
  PString GetFormatName() const override;
  H323Codec* CreateCodec(H323Codec::Direction direction) const override;
  const OpalMediaFormat& GetMediaFormat() const override;

  BOOL OnSendingPDU(H245_VideoMode& pdu) const override;
  BOOL OnSendingPDU(H245_VideoCapability& pdu) const override;
  // FALSE (and nothing changed) for another video choice.
  BOOL OnReceivedPDU(const H245_VideoCapability& pdu) override;
  using H323VideoCapability::OnReceivedPDU;
  using H323VideoCapability::OnSendingPDU;

  unsigned GetQCIFMPI() const { return qcifMPI; }
  unsigned GetCIFMPI() const { return cifMPI; }
  BOOL GetTemporalSpatialTradeOff() const { return temporalSpatialTradeOffCapability; }
  BOOL GetStillImageTransmission() const { return stillImageTransmission; }
  unsigned GetMaxBitRate() const { return maxBitRate; }
  int GetFrameRate() const { return frameRate; }

 protected:
  unsigned qcifMPI;
  unsigned cifMPI;
  BOOL temporalSpatialTradeOffCapability;
  unsigned maxBitRate;
  BOOL stillImageTransmission;
  int frameRate;
};

// H.261 has no intra pictures of its own schedule: without one now and then a picture damaged
// on the way would stay damaged.
inline constexpr std::chrono::milliseconds H261_REFRESH_PERIOD{3000};

// The codec of one H.261 logical channel. Sending: reads pictures from the video channel,
// hands out one RTP payload per Read (at most 1400 bytes; the picture's packets share its RTP
// timestamp, the last carries the marker), paced to the bit-rate limit; the first picture, one
// every H261_REFRESH_PERIOD and the answers to the far end's requests are intra. Receiving:
// decodes the payloads, writes each picture to the video channel, and asks the far end for
// whole pictures (FastUpdatePolicy, and after a loss).
class H323_H261Codec : public H323_VideoKitCodec {
  PCLASSINFO(H323_H261Codec, H323_VideoKitCodec);

 public:
  // isQCIF: 176 x 144 until the first picture gives the size, else 352 x 288. frameRate is
  // raised to 1.
  H323_H261Codec(Direction direction, BOOL isQCIF, int frameRate = 25);

  // Each makes the next picture (or the first one the rate of intra pictures allows) intra.
  void OnFastUpdatePicture() override { RequestIntra(); }
  void OnLostPartialPicture() override { RequestIntra(); }
  void OnLostPicture() override { RequestIntra(); }
  // Clamped to the quality bounds (the upper wins when they cross).
  void SetTxQualityLevel(int qlevel) override;
  void SetTxMinQuality(int qlevel) override;  // 1 .. upper bound
  void SetTxMaxQuality(int qlevel) override;  // lower bound .. 31

  // Read under the codec lock: the control thread may be setting it.
  int GetTxQualityLevel()
  {
    PWaitAndSignal lock(videoHandlerActive);
    return videoQuality;
  }

 protected:
  // Unpaced, the packets after a picture's first are spaced by interPacketDelay.
  BOOL WaitForNextPacket(bool morePackets) override;
  // Intra when the far end asked for a whole picture or the refresh period is over.
  BOOL EncodeCapturedPicture() override;
  // Shows the picture when it may be shown; the result of Write is the display's.
  BOOL OnPictureDecoded(bool showable, VideoRepairClock::time_point now) override;
  // Stores the decoded size and gives it to the video channel.
  void SetDecodedFrameSize(unsigned width, unsigned height);
  BOOL DisplayDecodedFrame();
  void FastUpdatePolicy(VideoRepairClock::time_point now);

  int interPacketDelay = 30;  // ms between the packets of a picture, unpaced
};
