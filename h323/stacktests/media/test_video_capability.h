// An H.261-like video capability for the tests (the engine brings the real ones): QCIF and
// CIF picture intervals and a bit rate, equal when both offer a common size.
#pragma once

#include <h323/h323caps.h>
#include <h323/h245.h>

class TestVideoCapability : public H323VideoCapability {
  PCLASSINFO(TestVideoCapability, H323VideoCapability);

 public:
  // A picture interval of 0 means that size is not offered.
  TestVideoCapability(unsigned qcif, unsigned cif, unsigned bitRate) : qcifMPI(qcif), cifMPI(cif), maxBitRate(bitRate)
  {}

  PObject *Clone() const override { return new TestVideoCapability(*this); }
  Comparison Compare(const PObject &obj) const override
  {
    // The base comparison decides first; only when it finds the two equal do the picture sizes
    // matter.
    Comparison result = H323Capability::Compare(obj);
    if (result != EqualTo)
      return result;
    const auto &other = dynamic_cast<const TestVideoCapability &>(obj);
    // Equal when both offer QCIF or both offer CIF. For example, (1, 0) against (0, 1) share no
    // size, so the first is LessThan because it offers QCIF, and the reverse is GreaterThan.
    if ((qcifMPI && other.qcifMPI) || (cifMPI && other.cifMPI))
      return EqualTo;
    return qcifMPI ? LessThan : GreaterThan;
  }
  unsigned GetSubType() const override { return H245_VideoCapability::e_h261VideoCapability; }
  PString GetFormatName() const override
  {
    return qcifMPI && cifMPI ? "H.261-(Q)CIF" : qcifMPI ? "H.261-QCIF" : cifMPI ? "H.261-CIF" : "H.261";
  }
  // No codec is made here; a subclass overrides this when a test needs one.
  H323Codec *CreateCodec(H323Codec::Direction) const override { return nullptr; }

  // Only the sizes that are offered become optional fields; trade-off and still-image are always
  // sent as false.
  BOOL OnSendingPDU(H245_VideoCapability &pdu) const override
  {
    auto &h261 = pdu.Select<H245_H261VideoCapability>(H245_VideoCapability::e_h261VideoCapability);
    if (qcifMPI) {
      h261.IncludeOptionalField(H245_H261VideoCapability::e_qcifMPI);
      h261.m_qcifMPI = qcifMPI;
    }
    if (cifMPI) {
      h261.IncludeOptionalField(H245_H261VideoCapability::e_cifMPI);
      h261.m_cifMPI = cifMPI;
    }
    h261.m_temporalSpatialTradeOffCapability = false;
    h261.m_maxBitRate = maxBitRate;
    h261.m_stillImageTransmission = false;
    return TRUE;
  }
  BOOL OnSendingPDU(H245_VideoMode &pdu) const override
  {
    auto &mode = pdu.Select<H245_H261VideoMode>(H245_VideoMode::e_h261VideoMode);
    // CIF is chosen whenever it is offered, else QCIF.
    mode.m_resolution.SetTag(cifMPI ? H245_H261VideoMode_resolution::e_cif : H245_H261VideoMode_resolution::e_qcif);
    mode.m_bitRate = maxBitRate;
    mode.m_stillImageTransmission = false;
    return TRUE;
  }
  BOOL OnReceivedPDU(const H245_VideoCapability &pdu) override
  {
    // Any other kind of video capability is refused and this object is left unchanged.
    if (pdu.GetTag() != H245_VideoCapability::e_h261VideoCapability)
      return FALSE;
    const auto &h261 = pdu.GetAs<H245_H261VideoCapability>();
    // An absent optional field reads as 0, so a size that was not offered stays not offered after
    // a round trip.
    qcifMPI = h261.HasOptionalField(H245_H261VideoCapability::e_qcifMPI)
                  ? static_cast<unsigned>(h261.m_qcifMPI.GetValue())
                  : 0;
    cifMPI =
        h261.HasOptionalField(H245_H261VideoCapability::e_cifMPI) ? static_cast<unsigned>(h261.m_cifMPI.GetValue()) : 0;
    maxBitRate = static_cast<unsigned>(h261.m_maxBitRate.GetValue());
    return TRUE;
  }
  using H323VideoCapability::OnReceivedPDU;
  using H323VideoCapability::OnSendingPDU;

  unsigned qcifMPI, cifMPI, maxBitRate;
};
