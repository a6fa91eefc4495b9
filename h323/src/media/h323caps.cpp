// Capability base classes: ordering, media format, and the audio, non-standard audio and video
// forms of the H.245 capability, data type and mode PDUs.
#include <h323/h323caps.h>
#include <h323/h245.h>

#include <algorithm>

// --- H323Capability -----------------------------------------------------------------------

H323Capability::H323Capability() {}

// Ordering uses only main type, then subtype; two different classes with the same pair, e.g. two
// G.711 A-law 64k capabilities, compare EqualTo. A non-capability argument fails the assertion and
// counts as LessThan.
PObject::Comparison H323Capability::Compare(const PObject &obj) const
{
  const H323Capability *other = dynamic_cast<const H323Capability *>(&obj);
  if (!PAssert(other != nullptr, PInvalidCast))
    return LessThan;
  if (GetMainType() != other->GetMainType())
    return GetMainType() < other->GetMainType() ? LessThan : GreaterThan;
  unsigned mine = GetSubType();
  unsigned theirs = other->GetSubType();
  if (mine != theirs)
    return mine < theirs ? LessThan : GreaterThan;
  return EqualTo;
}

// The base class claims no session; zero is returned unless a subclass overrides this.
unsigned H323Capability::GetDefaultSessionID() const
{
  return 0;
}

// Only the direction is recorded, always with a TRUE result; tags outside the twelve listed leave
// e_NoDirection. Subclasses call this first and then check their own alternative.
BOOL H323Capability::OnReceivedPDU(const H245_Capability &pdu)
{
  switch (pdu.GetTag()) {
    case H245_Capability::e_receiveVideoCapability:
    case H245_Capability::e_receiveAudioCapability:
    case H245_Capability::e_receiveDataApplicationCapability:
    case H245_Capability::e_receiveUserInputCapability:
      capabilityDirection = e_Receive;
      break;
    case H245_Capability::e_transmitVideoCapability:
    case H245_Capability::e_transmitAudioCapability:
    case H245_Capability::e_transmitDataApplicationCapability:
    case H245_Capability::e_transmitUserInputCapability:
      capabilityDirection = e_Transmit;
      break;
    case H245_Capability::e_receiveAndTransmitVideoCapability:
    case H245_Capability::e_receiveAndTransmitAudioCapability:
    case H245_Capability::e_receiveAndTransmitDataApplicationCapability:
    case H245_Capability::e_receiveAndTransmitUserInputCapability:
      capabilityDirection = e_ReceiveAndTransmit;
      break;
    default:
      capabilityDirection = e_NoDirection;
      break;
  }
  return TRUE;
}

// The resolved format is cached only when valid, so an unknown name is looked up again on every
// call. Three names are tried in turn: for "G.711-ALaw-64k{sw}" that is the full name, then
// "G.711-ALaw-64k", then "G.711". The dash search uses the unstripped name.
const OpalMediaFormat &H323Capability::GetMediaFormat() const
{
  if (!mediaFormat.IsValid()) {
    PString name = GetFormatName();
    mediaFormat = OpalMediaFormat(name);
    if (!mediaFormat.IsValid() && name.GetLength() > 4 && name.Right(4) == "{sw}")
      mediaFormat = OpalMediaFormat(name.Left(name.GetLength() - 4));
    PINDEX dash = name.Find('-');
    if (!mediaFormat.IsValid() && dash != P_MAX_INDEX)
      mediaFormat = OpalMediaFormat(name.Left(dash));
  }
  return mediaFormat;
}

// --- H323AudioCapability ------------------------------------------------------------------

namespace {

// The AudioCapability alternatives that are a plain frame count.
bool IsFrameCountAlternative(unsigned tag)
{
  // Only these alternatives hold a bare integer, so the send and receive paths read or write a
  // frame count only for them.
  switch (tag) {
    case H245_AudioCapability::e_g711Alaw64k:
    case H245_AudioCapability::e_g711Alaw56k:
    case H245_AudioCapability::e_g711Ulaw64k:
    case H245_AudioCapability::e_g711Ulaw56k:
    case H245_AudioCapability::e_g722_64k:
    case H245_AudioCapability::e_g722_56k:
    case H245_AudioCapability::e_g722_48k:
    case H245_AudioCapability::e_g728:
    case H245_AudioCapability::e_g729:
    case H245_AudioCapability::e_g729AnnexA:
    case H245_AudioCapability::e_g729wAnnexB:
    case H245_AudioCapability::e_g729AnnexAwAnnexB:
      return true;
    default:
      return false;
  }
}

}  // namespace

// rx is the frame count advertised for receiving, tx the count used when describing what is sent.
H323AudioCapability::H323AudioCapability(unsigned rx, unsigned tx) : rxFramesInPacket(rx), txFramesInPacket(tx) {}

// Only the alternatives whose index differs between the two choices are mapped, e.g.
// e_genericAudioCapability becomes e_genericAudioMode.
unsigned H323AudioCapability::AudioModeTagOf(unsigned tag)
{
  switch (tag) {
    case H245_AudioCapability::e_g7231:
      return H245_AudioMode::e_g7231;
    case H245_AudioCapability::e_g728:
      return H245_AudioMode::e_g728;
    case H245_AudioCapability::e_g729:
      return H245_AudioMode::e_g729;
    case H245_AudioCapability::e_g729AnnexA:
      return H245_AudioMode::e_g729AnnexA;
    case H245_AudioCapability::e_is11172AudioCapability:
      return H245_AudioMode::e_is11172AudioMode;
    case H245_AudioCapability::e_is13818AudioCapability:
      return H245_AudioMode::e_is13818AudioMode;
    case H245_AudioCapability::e_g7231AnnexCCapability:
      return H245_AudioMode::e_g7231AnnexCMode;
    case H245_AudioCapability::e_genericAudioCapability:
      return H245_AudioMode::e_genericAudioMode;
    default:
      // nonStandard, the G.711 and G.722 forms, G.729 with Annex B, GSM, G.729 extensions
      // and VBD sit at the same index in both.
      return tag;
  }
}

// A plain capability is always advertised as a receive capability, so it carries the receive frame
// count.
BOOL H323AudioCapability::OnSendingPDU(H245_Capability &pdu) const
{
  return OnSendingPDU(pdu.Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability), rxFramesInPacket);
}

// A data type carries the transmit frame count.
BOOL H323AudioCapability::OnSendingPDU(H245_DataType &pdu) const
{
  return OnSendingPDU(pdu.Select<H245_AudioCapability>(H245_DataType::e_audioData), txFramesInPacket);
}

// A mode element holds an AudioMode, which has no frame count.
BOOL H323AudioCapability::OnSendingPDU(H245_ModeElement &pdu) const
{
  return OnSendingPDU(pdu.m_type.Select<H245_AudioMode>(H245_ModeElementType::e_audioMode));
}

// Fails if the PDU does not accept the subtype as a tag. The frame count is clamped to 1..256,
// e.g. 0 becomes 1 and 300 becomes 256.
BOOL H323AudioCapability::OnSendingPDU(H245_AudioCapability &pdu, unsigned packetSize) const
{
  unsigned tag = GetSubType();
  if (!pdu.SetTag(tag))
    return FALSE;
  if (IsFrameCountAlternative(tag))
    pdu.GetAs<PASN_Integer>() = std::clamp(packetSize, 1u, 256u);
  return TRUE;
}

// The subtype is translated because AudioMode and AudioCapability number some alternatives
// differently.
BOOL H323AudioCapability::OnSendingPDU(H245_AudioMode &pdu) const
{
  return pdu.SetTag(AudioModeTagOf(GetSubType()));
}

// Direction is recorded before the alternative is checked; receive and receive-and-transmit update
// the receive count, transmit updates the transmit count, and any non-audio tag gives FALSE.
BOOL H323AudioCapability::OnReceivedPDU(const H245_Capability &pdu)
{
  H323Capability::OnReceivedPDU(pdu);
  switch (pdu.GetTag()) {
    case H245_Capability::e_receiveAudioCapability:
    case H245_Capability::e_receiveAndTransmitAudioCapability:
      return OnReceivedPDU(pdu.GetAs<H245_AudioCapability>(), rxFramesInPacket);
    case H245_Capability::e_transmitAudioCapability:
      return OnReceivedPDU(pdu.GetAs<H245_AudioCapability>(), txFramesInPacket);
    default:
      return FALSE;
  }
}

// receiver selects which stored frame count the remote value overwrites.
BOOL H323AudioCapability::OnReceivedPDU(const H245_DataType &pdu, BOOL receiver)
{
  if (pdu.GetTag() != H245_DataType::e_audioData)
    return FALSE;
  return OnReceivedPDU(pdu.GetAs<H245_AudioCapability>(), receiver ? rxFramesInPacket : txFramesInPacket);
}

// A different alternative gives FALSE and leaves packetSize unchanged; otherwise the remote count,
// clamped to 1..256, replaces the stored one, e.g. a remote 0 becomes 1.
BOOL H323AudioCapability::OnReceivedPDU(const H245_AudioCapability &pdu, unsigned &packetSize)
{
  if (pdu.GetTag() != GetSubType())
    return FALSE;
  if (IsFrameCountAlternative(pdu.GetTag()))
    packetSize = static_cast<unsigned>(std::clamp<int64_t>(pdu.GetAs<PASN_Integer>().GetValue(), 1, 256));
  return TRUE;
}

// --- H323NonStandardAudioCapability -------------------------------------------------------

H323NonStandardAudioCapability::H323NonStandardAudioCapability(unsigned rx, unsigned tx, const std::vector<BYTE> &id,
                                                               const std::vector<BYTE> &data)
    : H323AudioCapability(rx, tx), nonStandardIdentifier(id), nonStandardData(data)
{}

// The identifier is stored in its encoded form and the data as raw octets, the same forms IsMatch
// and Compare use.
H323NonStandardAudioCapability::H323NonStandardAudioCapability(unsigned rx, unsigned tx,
                                                               const H245_NonStandardParameter &param)
    : H323AudioCapability(rx, tx),
      nonStandardIdentifier(param.m_nonStandardIdentifier.Encode()),
      nonStandardData(param.m_data.GetValue())
{}

// Base ordering ties are broken by identifier bytes, then data bytes, comparing the vectors
// lexicographically; an object of another class with the same subtype counts as LessThan.
PObject::Comparison H323NonStandardAudioCapability::Compare(const PObject &obj) const
{
  Comparison result = H323Capability::Compare(obj);
  if (result != EqualTo)
    return result;
  const auto *other = dynamic_cast<const H323NonStandardAudioCapability *>(&obj);
  if (other == nullptr)
    return LessThan;
  if (nonStandardIdentifier != other->nonStandardIdentifier)
    return nonStandardIdentifier < other->nonStandardIdentifier ? LessThan : GreaterThan;
  if (nonStandardData != other->nonStandardData)
    return nonStandardData < other->nonStandardData ? LessThan : GreaterThan;
  return EqualTo;
}

// Every non-standard audio capability shares this one subtype, which is why Compare needs the
// identifier and data as further keys.
unsigned H323NonStandardAudioCapability::GetSubType() const
{
  return H245_AudioCapability::e_nonStandard;
}

// Fails when the stored identifier bytes do not decode back into an identifier.
BOOL H323NonStandardAudioCapability::SetParameter(H245_NonStandardParameter &param) const
{
  if (!param.m_nonStandardIdentifier.Decode(nonStandardIdentifier))
    return FALSE;
  param.m_data = nonStandardData;
  return TRUE;
}

// A match needs both identifier and data equal byte for byte.
BOOL H323NonStandardAudioCapability::IsMatch(const H245_NonStandardParameter &param) const
{
  return param.m_nonStandardIdentifier.Encode() == nonStandardIdentifier && param.m_data.GetValue() == nonStandardData;
}

// The frame count is ignored: the non-standard alternative carries none.
BOOL H323NonStandardAudioCapability::OnSendingPDU(H245_AudioCapability &pdu, unsigned) const
{
  return SetParameter(pdu.Select<H245_NonStandardParameter>(H245_AudioCapability::e_nonStandard));
}

BOOL H323NonStandardAudioCapability::OnSendingPDU(H245_AudioMode &pdu) const
{
  return SetParameter(pdu.Select<H245_NonStandardParameter>(H245_AudioMode::e_nonStandard));
}

// packetSize is never changed; only a byte-exact match of identifier and data succeeds.
BOOL H323NonStandardAudioCapability::OnReceivedPDU(const H245_AudioCapability &pdu, unsigned &)
{
  return pdu.GetTag() == H245_AudioCapability::e_nonStandard && IsMatch(pdu.GetAs<H245_NonStandardParameter>());
}

// --- H323VideoCapability ------------------------------------------------------------------

BOOL H323VideoCapability::OnSendingPDU(H245_Capability &pdu) const
{
  // Like audio, video is advertised only as a receive capability.
  return OnSendingPDU(pdu.Select<H245_VideoCapability>(H245_Capability::e_receiveVideoCapability));
}

BOOL H323VideoCapability::OnSendingPDU(H245_DataType &pdu) const
{
  return OnSendingPDU(pdu.Select<H245_VideoCapability>(H245_DataType::e_videoData));
}

BOOL H323VideoCapability::OnSendingPDU(H245_ModeElement &pdu) const
{
  return OnSendingPDU(pdu.m_type.Select<H245_VideoMode>(H245_ModeElementType::e_videoMode));
}

// Any of the three video tags is accepted regardless of direction; other tags give FALSE after the
// direction is recorded.
BOOL H323VideoCapability::OnReceivedPDU(const H245_Capability &pdu)
{
  H323Capability::OnReceivedPDU(pdu);
  switch (pdu.GetTag()) {
    case H245_Capability::e_receiveVideoCapability:
    case H245_Capability::e_transmitVideoCapability:
    case H245_Capability::e_receiveAndTransmitVideoCapability:
      return OnReceivedPDU(pdu.GetAs<H245_VideoCapability>());
    default:
      return FALSE;
  }
}

// The receiver flag is ignored, since video keeps no frame counts.
BOOL H323VideoCapability::OnReceivedPDU(const H245_DataType &pdu, BOOL)
{
  if (pdu.GetTag() != H245_DataType::e_videoData)
    return FALSE;
  return OnReceivedPDU(pdu.GetAs<H245_VideoCapability>());
}
