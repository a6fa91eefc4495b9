// H.261 video: the media format "H.261" (RTP payload 31, 90 kHz) and the capability the endpoint
// offers and negotiates over H.245. The codec (encoder and decoder) is not part of this module
// yet: CreateCodec gives none, so no H.261 channel opens and calls go on with audio alone.
#pragma once

#include <h323/h323caps.h>

// The format's name.
#define OPAL_H261 "H.261"

class H323_H261Capability : public H323VideoCapability
{
    PCLASSINFO(H323_H261Capability, H323VideoCapability);
  public:
    // MPIs: minimum picture intervals, 0 = that size not offered. maxBitRate in 100 bit/s.
    // frameRate is handed to the codec and never sent.
    H323_H261Capability(unsigned qcifMPI, unsigned cifMPI, BOOL temporalSpatialTradeOff = FALSE,
                        BOOL stillImageTransmission = FALSE, unsigned maxBitRate = 850,
                        int frameRate = 25);

    // Equal when both offer QCIF or both offer CIF; otherwise the QCIF-only one is less.
    Comparison Compare(const PObject & obj) const override;
    PObject * Clone() const override;
    unsigned GetSubType() const override;          // h261VideoCapability
    // "H.261-(Q)CIF", "H.261-QCIF", "H.261-CIF", or "H.261" with neither size.
    PString GetFormatName() const override;
    H323Codec * CreateCodec(H323Codec::Direction direction) const override;
    const OpalMediaFormat & GetMediaFormat() const override;

    BOOL OnSendingPDU(H245_VideoMode & pdu) const override;
    BOOL OnSendingPDU(H245_VideoCapability & pdu) const override;
    // FALSE (and nothing changed) for another video choice.
    BOOL OnReceivedPDU(const H245_VideoCapability & pdu) override;
    using H323VideoCapability::OnSendingPDU;
    using H323VideoCapability::OnReceivedPDU;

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
