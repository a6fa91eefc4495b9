// H.261: the media format and the capability.
#include <engine/h261codec.h>

#include <h323/h245.h>
#include <h323/rtp.h>

#include <algorithm>

namespace {

// 90 kHz RTP clock, payload type 31, no jitter buffer.
const OpalMediaFormat H261MediaFormat(OPAL_H261, OpalMediaFormat::DefaultVideoSessionID,
                                      RTP_DataFrame::H261, FALSE, 320000, 2000, 0,
                                      OpalMediaFormat::VideoTimeUnits);

// maxBitRate and bitRate of H.245 run from 1 to 19200 (units of 100 bit/s).
unsigned H245BitRate(unsigned bitRate)
{
  return std::clamp(bitRate, 1u, 19200u);
}

}  // namespace

H323_H261Capability::H323_H261Capability(unsigned qcif, unsigned cif, BOOL temporalSpatialTradeOff,
                                         BOOL stillImage, unsigned maxRate, int rate)
  : qcifMPI(qcif),
    cifMPI(cif),
    temporalSpatialTradeOffCapability(temporalSpatialTradeOff),
    maxBitRate(maxRate),
    stillImageTransmission(stillImage),
    frameRate(rate)
{
}

PObject::Comparison H323_H261Capability::Compare(const PObject & obj) const
{
  const Comparison result = H323Capability::Compare(obj);
  if (result != EqualTo)
    return result;

  const H323_H261Capability * other = dynamic_cast<const H323_H261Capability *>(&obj);
  if (other == nullptr) {
    PAssertAlways(PInvalidCast);
    return LessThan;
  }

  if ((qcifMPI > 0 && other->qcifMPI > 0) || (cifMPI > 0 && other->cifMPI > 0))
    return EqualTo;
  return qcifMPI > 0 ? LessThan : GreaterThan;
}

PObject * H323_H261Capability::Clone() const
{
  return new H323_H261Capability(*this);
}

unsigned H323_H261Capability::GetSubType() const
{
  return H245_VideoCapability::e_h261VideoCapability;
}

PString H323_H261Capability::GetFormatName() const
{
  if (qcifMPI > 0 && cifMPI > 0)
    return "H.261-(Q)CIF";
  if (qcifMPI > 0)
    return "H.261-QCIF";
  if (cifMPI > 0)
    return "H.261-CIF";
  return "H.261";
}

H323Codec * H323_H261Capability::CreateCodec(H323Codec::Direction) const
{
  return nullptr;
}

const OpalMediaFormat & H323_H261Capability::GetMediaFormat() const
{
  return H261MediaFormat;
}

BOOL H323_H261Capability::OnSendingPDU(H245_VideoCapability & pdu) const
{
  H245_H261VideoCapability & h261 =
      pdu.Select<H245_H261VideoCapability>(H245_VideoCapability::e_h261VideoCapability);
  if (qcifMPI > 0) {
    h261.IncludeOptionalField(H245_H261VideoCapability::e_qcifMPI);
    h261.m_qcifMPI = qcifMPI;
  }
  if (cifMPI > 0) {
    h261.IncludeOptionalField(H245_H261VideoCapability::e_cifMPI);
    h261.m_cifMPI = cifMPI;
  }
  h261.m_temporalSpatialTradeOffCapability = temporalSpatialTradeOffCapability != 0;
  h261.m_maxBitRate = H245BitRate(maxBitRate);
  h261.m_stillImageTransmission = stillImageTransmission != 0;
  return TRUE;
}

BOOL H323_H261Capability::OnSendingPDU(H245_VideoMode & pdu) const
{
  H245_H261VideoMode & mode = pdu.Select<H245_H261VideoMode>(H245_VideoMode::e_h261VideoMode);
  mode.m_resolution.SetTag(cifMPI > 0 ? H245_H261VideoMode_resolution::e_cif
                                      : H245_H261VideoMode_resolution::e_qcif);
  mode.m_bitRate = H245BitRate(maxBitRate);
  mode.m_stillImageTransmission = stillImageTransmission != 0;
  return TRUE;
}

BOOL H323_H261Capability::OnReceivedPDU(const H245_VideoCapability & pdu)
{
  if (pdu.GetTag() != H245_VideoCapability::e_h261VideoCapability)
    return FALSE;

  const H245_H261VideoCapability & h261 = pdu.GetAs<H245_H261VideoCapability>();
  qcifMPI = h261.HasOptionalField(H245_H261VideoCapability::e_qcifMPI)
                ? static_cast<unsigned>(h261.m_qcifMPI.GetValue()) : 0;
  cifMPI = h261.HasOptionalField(H245_H261VideoCapability::e_cifMPI)
               ? static_cast<unsigned>(h261.m_cifMPI.GetValue()) : 0;
  temporalSpatialTradeOffCapability = h261.m_temporalSpatialTradeOffCapability;
  maxBitRate = static_cast<unsigned>(h261.m_maxBitRate.GetValue());
  stillImageTransmission = h261.m_stillImageTransmission;
  return TRUE;
}
