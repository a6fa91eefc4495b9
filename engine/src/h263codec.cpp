// H.263: the media format and the capability.
#include <engine/h263codec.h>

#include <h323/h245.h>
#include <h323/rtp.h>
#include <ptlib/video.h>
#include <videokit/video_codec.h>

#include <algorithm>
#include <cstring>

namespace {

// 90 kHz RTP clock, payload type 34, no jitter buffer.
const OpalMediaFormat H263MediaFormat(OPAL_H263, OpalMediaFormat::DefaultVideoSessionID, RTP_DataFrame::H263, FALSE,
                                      320000, 2000, 0, OpalMediaFormat::VideoTimeUnits);

// Folds a size's MPI and slow MPI into one signed value: a positive value is the MPI, a negative
// one is minus the slow MPI, and 0 means the size is not offered. For example, mpi 0 with slowMpi
// 2 gives -2, and a nonzero mpi wins over any slow MPI.
int MpiField(unsigned mpi, unsigned slowMpi)
{
  return mpi != 0 ? static_cast<int>(mpi) : -static_cast<int>(slowMpi);
}

// A received size: its MPI, else minus its slow MPI, else 0.
int ReceivedMpi(const H245_H263VideoCapability &pdu, unsigned field, const PASN_Integer &mpi, unsigned slowField,
                const PASN_Integer &slowMpi)
{
  // The normal MPI field is checked first, so a PDU carrying both gives the positive value. This
  // reads back the same signed encoding that MpiField builds and OnSendingPDU sends.
  if (pdu.HasOptionalField(field))
    return static_cast<int>(mpi.GetValue());
  if (pdu.HasOptionalField(slowField))
    return -static_cast<int>(slowMpi.GetValue());
  return 0;
}

}  // namespace

// Each size's MPI and slow MPI become one signed member through MpiField. The other arguments are
// stored as given, with hrdB and bppMax turned into int.
H323_H263Capability::H323_H263Capability(unsigned sqcif, unsigned qcif, unsigned cif, unsigned cif4, unsigned cif16,
                                         unsigned maxRate, int rate, BOOL unrestricted, BOOL arithmetic,
                                         BOOL prediction, BOOL pb, BOOL temporalSpatialTradeOff, unsigned hrdB,
                                         unsigned bppMax, unsigned slowSqcif, unsigned slowQcif, unsigned slowCif,
                                         unsigned slowCif4, unsigned slowCif16, BOOL errorComp)
    : sqcifMPI(MpiField(sqcif, slowSqcif)),
      qcifMPI(MpiField(qcif, slowQcif)),
      cifMPI(MpiField(cif, slowCif)),
      cif4MPI(MpiField(cif4, slowCif4)),
      cif16MPI(MpiField(cif16, slowCif16)),
      maxBitRate(maxRate),
      frameRate(rate),
      unrestrictedVector(unrestricted),
      arithmeticCoding(arithmetic),
      advancedPrediction(prediction),
      pbFrames(pb),
      temporalSpatialTradeOffCapability(temporalSpatialTradeOff),
      hrd_B(static_cast<int>(hrdB)),
      bppMaxKb(static_cast<int>(bppMax)),
      errorCompensation(errorComp)
{}

// Both OnSendingPDU overloads use this, since the capability and the video mode PDUs have the same
// coding-option members. The enhancement layer info is always included, and its base bit rate is
// marked unconstrained.
template <class Pdu>
void H323_H263Capability::SetCodingOptions(Pdu &pdu, unsigned enhancementLayerField) const
{
  pdu.m_unrestrictedVector = unrestrictedVector != 0;
  pdu.m_arithmeticCoding = arithmeticCoding != 0;
  pdu.m_advancedPrediction = advancedPrediction != 0;
  pdu.m_pbFrames = pbFrames != 0;
  pdu.m_errorCompensation = errorCompensation != 0;
  pdu.IncludeOptionalField(enhancementLayerField);
  pdu.m_enhancementLayerInfo.m_baseBitRateConstrained = false;
}

PObject::Comparison H323_H263Capability::Compare(const PObject &obj) const
{
  const Comparison result = H323Capability::Compare(obj);
  if (result != EqualTo)
    return result;

  // A capability that passes the base comparison but is not of this class asserts, and is then
  // ordered LessThan.
  const H323_H263Capability *other = dynamic_cast<const H323_H263Capability *>(&obj);
  if (other == nullptr) {
    PAssertAlways(PInvalidCast);
    return LessThan;
  }

  // Slow MPIs (negative) never match.
  if ((sqcifMPI > 0 && other->sqcifMPI > 0) || (qcifMPI > 0 && other->qcifMPI > 0) ||
      (cifMPI > 0 && other->cifMPI > 0) || (cif4MPI > 0 && other->cif4MPI > 0) || (cif16MPI > 0 && other->cif16MPI > 0))
    return EqualTo;
  // No size has a positive MPI on both sides, so the order depends only on this side's QCIF. For
  // example, if this offers only CIF (cifMPI 1) and the other only QCIF, this qcifMPI is 0 and the
  // result is GreaterThan.
  return qcifMPI > 0 ? LessThan : GreaterThan;
}

PObject *H323_H263Capability::Clone() const
{
  return new H323_H263Capability(*this);
}

unsigned H323_H263Capability::GetSubType() const
{
  return H245_VideoCapability::e_h263VideoCapability;
}

// A suffix is added for every nonzero size, slow ones included. For example, QCIF MPI 1 with CIF
// slow MPI 2 gives "H.263-QCIF-CIF".
PString H323_H263Capability::GetFormatName() const
{
  PString name = "H.263";
  if (sqcifMPI != 0)
    name += "-SQCIF";
  if (qcifMPI != 0)
    name += "-QCIF";
  if (cifMPI != 0)
    name += "-CIF";
  if (cif4MPI != 0)
    name += "-CIF4";
  if (cif16MPI != 0)
    name += "-CIF16";
  return name;
}

H323Codec *H323_H263Capability::CreateCodec(H323Codec::Direction direction) const
{
  // The codec is handed all five signed MPIs, the bit rate and the frame rate; its constructor
  // uses only cifMPI and the rate.
  return new H323_H263Codec(direction, sqcifMPI, qcifMPI, cifMPI, cif4MPI, cif16MPI, maxBitRate, frameRate);
}

const OpalMediaFormat &H323_H263Capability::GetMediaFormat() const
{
  return H263MediaFormat;
}

BOOL H323_H263Capability::OnSendingPDU(H245_VideoCapability &pdu) const
{
  using Cap = H245_H263VideoCapability;
  Cap &h263 = pdu.Select<Cap>(H245_VideoCapability::e_h263VideoCapability);

  SetCodingOptions(h263, Cap::e_enhancementLayerInfo);
  h263.m_maxBitRate = H245VideoBitRate(maxBitRate);
  // The value is kept, the addition itself is not sent.
  h263.RemoveOptionalField(Cap::e_errorCompensation);

  // The table holds references into h263, so an assignment through a const entry still writes into
  // the PDU. This lets one loop serve each kind of field.
  const struct {
    int value;
    unsigned field;
    PASN_Integer &mpi;
    unsigned slowField;
    PASN_Integer &slowMpi;
  } sizes[] = {
      {sqcifMPI, Cap::e_sqcifMPI, h263.m_sqcifMPI, Cap::e_slowSqcifMPI, h263.m_slowSqcifMPI},
      {qcifMPI, Cap::e_qcifMPI, h263.m_qcifMPI, Cap::e_slowQcifMPI, h263.m_slowQcifMPI},
      {cifMPI, Cap::e_cifMPI, h263.m_cifMPI, Cap::e_slowCifMPI, h263.m_slowCifMPI},
      {cif4MPI, Cap::e_cif4MPI, h263.m_cif4MPI, Cap::e_slowCif4MPI, h263.m_slowCif4MPI},
      {cif16MPI, Cap::e_cif16MPI, h263.m_cif16MPI, Cap::e_slowCif16MPI, h263.m_slowCif16MPI},
  };
  // Positive MPIs fill the normal fields before the trade-off flag, and negative ones fill the
  // slow fields after it. Sizes at 0 are left out.
  for (const auto &size : sizes) {
    if (size.value > 0) {
      h263.IncludeOptionalField(size.field);
      size.mpi = size.value;
    }
  }

  h263.m_temporalSpatialTradeOffCapability = temporalSpatialTradeOffCapability != 0;

  for (const auto &size : sizes) {
    if (size.value < 0) {
      h263.IncludeOptionalField(size.slowField);
      // The magnitude is sent; for example, cifMPI -2 sends slowCifMPI 2.
      size.slowMpi = -size.value;
    }
  }
  return TRUE;
}

BOOL H323_H263Capability::OnSendingPDU(H245_VideoMode &pdu) const
{
  using Resolution = H245_H263VideoMode_resolution;
  H245_H263VideoMode &mode = pdu.Select<H245_H263VideoMode>(H245_VideoMode::e_h263VideoMode);
  // Only one resolution can be named: the largest nonzero size wins, slow ones included. With no
  // size set, SQCIF is still chosen.
  if (cif16MPI != 0)
    mode.m_resolution.SetTag(Resolution::e_cif16);
  else if (cif4MPI != 0)
    mode.m_resolution.SetTag(Resolution::e_cif4);
  else if (cifMPI != 0)
    mode.m_resolution.SetTag(Resolution::e_cif);
  else if (qcifMPI != 0)
    mode.m_resolution.SetTag(Resolution::e_qcif);
  else
    mode.m_resolution.SetTag(Resolution::e_sqcif);
  mode.m_bitRate = H245VideoBitRate(maxBitRate);
  SetCodingOptions(mode, H245_H263VideoMode::e_enhancementLayerInfo);
  return TRUE;
}

BOOL H323_H263Capability::OnReceivedPDU(const H245_VideoCapability &pdu)
{
  using Cap = H245_H263VideoCapability;
  // Any other kind of video capability is refused, and no member is changed.
  if (pdu.GetTag() != H245_VideoCapability::e_h263VideoCapability)
    return FALSE;

  const Cap &h263 = pdu.GetAs<Cap>();
  sqcifMPI = ReceivedMpi(h263, Cap::e_sqcifMPI, h263.m_sqcifMPI, Cap::e_slowSqcifMPI, h263.m_slowSqcifMPI);
  qcifMPI = ReceivedMpi(h263, Cap::e_qcifMPI, h263.m_qcifMPI, Cap::e_slowQcifMPI, h263.m_slowQcifMPI);
  cifMPI = ReceivedMpi(h263, Cap::e_cifMPI, h263.m_cifMPI, Cap::e_slowCifMPI, h263.m_slowCifMPI);
  // 4CIF and 16CIF pictures are never sent or shown.
  cif4MPI = 0;
  cif16MPI = 0;

  maxBitRate = static_cast<unsigned>(h263.m_maxBitRate.GetValue());
  unrestrictedVector = h263.m_unrestrictedVector;
  arithmeticCoding = h263.m_arithmeticCoding;
  advancedPrediction = h263.m_advancedPrediction;
  pbFrames = h263.m_pbFrames;
  temporalSpatialTradeOffCapability = h263.m_temporalSpatialTradeOffCapability;
  hrd_B = static_cast<int>(h263.m_hrd_B.GetValue());
  bppMaxKb = static_cast<int>(h263.m_bppMaxKb.GetValue());
  errorCompensation = h263.m_errorCompensation;
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The codec

H323_H263Codec::H323_H263Codec(Direction dir, int, int, int cifMPI, int, int, unsigned, int rate)
    : H323_VideoKitCodec(OPAL_H263, dir, videokit::VideoCodecType::H263, cifMPI != 0,
                         rate == 0 ? 25 : std::max(rate, 1), 5, VideoRateControl::WholeKilobits)
{
  // The starting quality lies inside the 1 to 31 range that SetTxQualityLevel keeps.
  videoQuality = 16;
}

void H323_H263Codec::SetTxQualityLevel(int qlevel)
{
  PWaitAndSignal lock(videoHandlerActive);
  // Out-of-range levels are pulled to the nearest bound, so 0 becomes 1 and 40 becomes 31. The
  // change is made while videoHandlerActive is held.
  videoQuality = std::clamp(qlevel, 1, 31);
}

BOOL H323_H263Codec::EncodeCapturedPicture()
{
  BYTE *input = encoder->GetInputFrame();
  // The first picture of a channel is a flat one.
  if (encodedPictures == 0)
    std::memset(input, 64, capturedPicture.size());
  else
    std::memcpy(input, capturedPicture.data(), capturedPicture.size());
  // encodedPictures counts only pictures that EncodeInput took, so if the first encode fails the
  // next picture is flat as well.
  if (!EncodeInput(Now()))
    return FALSE;
  ++encodedPictures;
  return TRUE;
}

BOOL H323_H263Codec::OnPictureDecoded(bool showable, VideoRepairClock::time_point now)
{
  frameWidth = static_cast<unsigned>(decoder->Width());
  frameHeight = static_cast<unsigned>(decoder->Height());
  // The first pictures are held back while whole pictures are asked for, but only early in the
  // channel's life: at a picture a second, or after a lost start, they would keep the far
  // picture away for long.
  const bool hidden = decodedPictures < HiddenPictures && now - createdAt < HIDDEN_AT_MOST;
  if (!hidden) {
    if (showable)
      DisplayDecodedFrame();
  } else if (decodedPictures % 4 == 0)
    SendRefresh(H245_MiscellaneousCommand_type::e_videoFastUpdatePicture, now);
  // This runs for every decoded picture, hidden or shown.
  RequestPeriodicUpdate(now);
  ++decodedPictures;
  return TRUE;
}

BOOL H323_H263Codec::DisplayDecodedFrame()
{
  PVideoChannel *channel = VideoChannel();
  // A missing channel or a refused size drops the picture but still reports success, so it does
  // not count as a decode failure.
  if (channel == nullptr || !RenderSizeAccepted(*channel))
    return TRUE;
  return WriteDecodedPicture(*channel);
}
