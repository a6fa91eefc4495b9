// H.261: the media format and the capability.
#include <engine/h261codec.h>

#include <h323/h245.h>
#include <h323/rtp.h>
#include <ptlib/video.h>
#include <videokit/video_codec.h>

#include <algorithm>
#include <cstring>

namespace {

// 90 kHz RTP clock, payload type 31, no jitter buffer.
const OpalMediaFormat H261MediaFormat(OPAL_H261, OpalMediaFormat::DefaultVideoSessionID, RTP_DataFrame::H261, FALSE,
                                      320000, 2000, 0, OpalMediaFormat::VideoTimeUnits);

}  // namespace

// An MPI of 0 means that picture size is not offered.
H323_H261Capability::H323_H261Capability(unsigned qcif, unsigned cif, BOOL temporalSpatialTradeOff, BOOL stillImage,
                                         unsigned maxRate, int rate)
    : qcifMPI(qcif),
      cifMPI(cif),
      temporalSpatialTradeOffCapability(temporalSpatialTradeOff),
      maxBitRate(maxRate),
      stillImageTransmission(stillImage),
      frameRate(rate)
{}

PObject::Comparison H323_H261Capability::Compare(const PObject &obj) const
{
  // The base comparison decides first. After it, two H.261 capabilities are equal when both offer
  // QCIF or both offer CIF.
  const Comparison result = H323Capability::Compare(obj);
  if (result != EqualTo)
    return result;

  const H323_H261Capability *other = dynamic_cast<const H323_H261Capability *>(&obj);
  // An object that compared equal but is not an H.261 capability raises an assertion and is
  // ordered as less.
  if (other == nullptr) {
    PAssertAlways(PInvalidCast);
    return LessThan;
  }

  if ((qcifMPI > 0 && other->qcifMPI > 0) || (cifMPI > 0 && other->cifMPI > 0))
    return EqualTo;
  // QCIF-only against CIF-only gives LessThan, and the reverse gives GreaterThan. A capability
  // with neither size offered gives GreaterThan.
  return qcifMPI > 0 ? LessThan : GreaterThan;
}

PObject *H323_H261Capability::Clone() const
{
  return new H323_H261Capability(*this);
}

unsigned H323_H261Capability::GetSubType() const
{
  return H245_VideoCapability::e_h261VideoCapability;
}

PString H323_H261Capability::GetFormatName() const
{
  // The name reflects which sizes are offered; with neither MPI set it is plain "H.261".
  if (qcifMPI > 0 && cifMPI > 0)
    return "H.261-(Q)CIF";
  if (qcifMPI > 0)
    return "H.261-QCIF";
  if (cifMPI > 0)
    return "H.261-CIF";
  return "H.261";
}

H323Codec *H323_H261Capability::CreateCodec(H323Codec::Direction direction) const
{
  // A capability offering both sizes has qcifMPI set, so it makes a QCIF codec, whose encoder
  // starts at 176 x 144.
  return new H323_H261Codec(direction, qcifMPI != 0, frameRate);
}

const OpalMediaFormat &H323_H261Capability::GetMediaFormat() const
{
  return H261MediaFormat;
}

BOOL H323_H261Capability::OnSendingPDU(H245_VideoCapability &pdu) const
{
  H245_H261VideoCapability &h261 = pdu.Select<H245_H261VideoCapability>(H245_VideoCapability::e_h261VideoCapability);
  // The optional fields go out only for the sizes offered; with neither, both are left absent.
  if (qcifMPI > 0) {
    h261.IncludeOptionalField(H245_H261VideoCapability::e_qcifMPI);
    h261.m_qcifMPI = qcifMPI;
  }
  if (cifMPI > 0) {
    h261.IncludeOptionalField(H245_H261VideoCapability::e_cifMPI);
    h261.m_cifMPI = cifMPI;
  }
  h261.m_temporalSpatialTradeOffCapability = temporalSpatialTradeOffCapability != 0;
  // maxBitRate is clamped to 1..19200 (units of 100 bit/s) on the way out.
  h261.m_maxBitRate = H245VideoBitRate(maxBitRate);
  h261.m_stillImageTransmission = stillImageTransmission != 0;
  return TRUE;
}

BOOL H323_H261Capability::OnSendingPDU(H245_VideoMode &pdu) const
{
  H245_H261VideoMode &mode = pdu.Select<H245_H261VideoMode>(H245_VideoMode::e_h261VideoMode);
  // The mode asks for CIF whenever CIF is offered, even when QCIF is offered too.
  mode.m_resolution.SetTag(cifMPI > 0 ? H245_H261VideoMode_resolution::e_cif : H245_H261VideoMode_resolution::e_qcif);
  mode.m_bitRate = H245VideoBitRate(maxBitRate);
  mode.m_stillImageTransmission = stillImageTransmission != 0;
  return TRUE;
}

BOOL H323_H261Capability::OnReceivedPDU(const H245_VideoCapability &pdu)
{
  // Any other tag gives FALSE and leaves every field as it was.
  if (pdu.GetTag() != H245_VideoCapability::e_h261VideoCapability)
    return FALSE;

  const H245_H261VideoCapability &h261 = pdu.GetAs<H245_H261VideoCapability>();
  // An absent MPI becomes 0, so that size counts as not offered in Compare, GetFormatName and
  // CreateCodec.
  qcifMPI =
      h261.HasOptionalField(H245_H261VideoCapability::e_qcifMPI) ? static_cast<unsigned>(h261.m_qcifMPI.GetValue()) : 0;
  cifMPI =
      h261.HasOptionalField(H245_H261VideoCapability::e_cifMPI) ? static_cast<unsigned>(h261.m_cifMPI.GetValue()) : 0;
  temporalSpatialTradeOffCapability = h261.m_temporalSpatialTradeOffCapability;
  // The value is kept as received, without clamping; it is clamped again only when sent.
  maxBitRate = static_cast<unsigned>(h261.m_maxBitRate.GetValue());
  stillImageTransmission = h261.m_stillImageTransmission;
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The codec

H323_H261Codec::H323_H261Codec(Direction dir, BOOL isQCIF, int rate)
    : H323_VideoKitCodec(OPAL_H261, dir, videokit::VideoCodecType::H261, !isQCIF, std::max(rate, 1), 0,
                         VideoRateControl::FloatingPoint, H261_REFRESH_PERIOD)
{
  // The starting quality, 9, lies within the starting bounds of 1..24.
  videoQuality = 9;
  videoQMin = 1;
  videoQMax = 24;
}

BOOL H323_H261Codec::WaitForNextPacket(bool morePackets)
{
  // With pacing on, the bit-rate schedule alone sets every gap. Without it, interPacketDelay is
  // waited only between packets of one picture, and a new picture's first packet goes at once.
  if (PacingOn())
    return rateControl.WaitUntilDue();
  return !morePackets || rateControl.Sleep(interPacketDelay);
}

BOOL H323_H261Codec::EncodeCapturedPicture()
{
  // The captured picture must be no larger than the encoder's input frame.
  std::memcpy(encoder->GetInputFrame(), capturedPicture.data(), capturedPicture.size());
  if (!EncodeInput(Now()))
    return FALSE;
  // The frame rate is at least 1 (the constructor clamps it), so the division is defined. At 10
  // frames/s with several packets queued the delay is 1000/10 - 10 = 90 ms, and with one packet it
  // is 30 ms. Above 100 frames/s the delay goes to 0 or below, and Sleep then waits nothing.
  interPacketDelay = encoder->PacketsQueued() > 1 ? 1000 / frameRate - 10 : 30;
  return TRUE;
}

BOOL H323_H261Codec::OnPictureDecoded(bool showable, VideoRepairClock::time_point now)
{
  // The size is set before the picture is written, so the channel learns of a new size first.
  SetDecodedFrameSize(static_cast<unsigned>(decoder->Width()), static_cast<unsigned>(decoder->Height()));
  // A held-back picture is not shown but still gives TRUE, so reception goes on. It is still
  // counted, and the update policy still runs.
  const BOOL shown = showable ? DisplayDecodedFrame() : TRUE;
  FastUpdatePolicy(now);
  ++decodedPictures;
  return shown;
}

void H323_H261Codec::SetDecodedFrameSize(unsigned width, unsigned height)
{
  // The render size is passed to the channel only when it changes.
  if (width == frameWidth && height == frameHeight)
    return;
  frameWidth = width;
  frameHeight = height;
  if (PVideoChannel *channel = VideoChannel())
    channel->SetRenderFrameSize(width, height);
}

BOOL H323_H261Codec::DisplayDecodedFrame()
{
  PVideoChannel *channel = VideoChannel();
  if (channel == nullptr)
    return TRUE;
  // A window that cannot show the picture (none, or too small) does not end reception; a
  // closed channel does.
  if (!RenderSizeAccepted(*channel))
    return channel->IsOpen();
  // A failed write ends reception only when the channel is closed.
  return WriteDecodedPicture(*channel) || channel->IsOpen();
}

void H323_H261Codec::FastUpdatePolicy(VideoRepairClock::time_point now)
{
  // Once on completing each of the pictures 1, 5, 9, 13 and 17, then every 10 s.
  if (decodedPictures < 20 && decodedPictures % 4 == 0)
    SendRefresh(H245_MiscellaneousCommand_type::e_videoFastUpdatePicture, now);
  RequestPeriodicUpdate(now);
}

void H323_H261Codec::SetTxQualityLevel(int qlevel)
{
  PWaitAndSignal lock(videoHandlerActive);
  // The level is clamped into the current bounds, under the same lock the bounds are set with. For
  // example, with bounds 1..24 a level of 30 becomes 24. An encoder that already exists gets the
  // new level at once.
  videoQuality = std::min(std::max(qlevel, videoQMin), videoQMax);
  if (encoder)
    encoder->SetQuality(videoQuality);
}

void H323_H261Codec::SetTxMinQuality(int qlevel)
{
  PWaitAndSignal lock(videoHandlerActive);
  // The lower bound stays within 1..videoQMax. The current quality is not clamped again until the
  // next SetTxQualityLevel.
  videoQMin = std::min(std::max(qlevel, 1), videoQMax);
}

void H323_H261Codec::SetTxMaxQuality(int qlevel)
{
  PWaitAndSignal lock(videoHandlerActive);
  // The upper bound stays within videoQMin..31, so the two bounds can never cross.
  videoQMax = std::max(std::min(qlevel, 31), videoQMin);
}
