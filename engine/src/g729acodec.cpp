// G.729 / G.729A capabilities, their registrations, and the codec on the speech codec's single
// encoder and decoder.
#include <engine/g729acodec.h>

#include <g729a/G729A.h>
#include <h323/h245.h>
#include <h323/rtp.h>

#include <mutex>

namespace {

// One owner slot per half of the speech codec. The lock is held while a frame is coded, so an
// initialisation never overlaps a frame.
struct OwnerSlot {
  // Serialises every initialisation, encode and decode of this half, and guards `owner`.
  std::mutex mutex;
  // The codec whose frames use this half's state; null while the half is free. It is only
  // compared, never dereferenced.
  const H323_G729ACodec *owner = nullptr;
};

// A function-local static is made on first use, so it exists even when a codec is built during
// static initialisation.
OwnerSlot &EncoderSlot()
{
  static OwnerSlot slot;
  return slot;
}

OwnerSlot &DecoderSlot()
{
  static OwnerSlot slot;
  return slot;
}

OwnerSlot &SlotOf(H323Codec::Direction direction)
{
  // Any direction other than Encoder maps to the decoder slot.
  return direction == H323Codec::Encoder ? EncoderSlot() : DecoderSlot();
}

// With the slot's lock held: takes a free slot (re-initialising that half); TRUE when the codec
// owns it.
bool ClaimLocked(OwnerSlot &slot, const H323_G729ACodec *codec, H323Codec::Direction direction)
{
  // A free half is re-initialised when it is claimed, so the new owner starts from fresh state
  // rather than the state the last owner left.
  if (slot.owner == nullptr) {
    slot.owner = codec;
    if (direction == H323Codec::Encoder)
      G729A_InitEncoder();
    else
      G729A_InitDecoder();
  }
  // A second codec of the same direction gets FALSE while the first one lives. It can claim the
  // slot on a later frame, once the first is destroyed.
  return slot.owner == codec;
}

const OpalMediaFormat &G729AFormat()
{
  static const OpalMediaFormat format(OPAL_G729A);
  return format;
}

// "G.729{sw}" and "G.729A{sw}", made when the program loads.
class G729CapabilityRegistration : public H323CapabilityRegistration {
 public:
  G729CapabilityRegistration() : H323CapabilityRegistration("G.729{sw}") {}
  H323Capability *Create(H323EndPoint &) const override { return new H323_G729Capability; }
};

class G729ACapabilityRegistration : public H323CapabilityRegistration {
 public:
  G729ACapabilityRegistration() : H323CapabilityRegistration("G.729A{sw}") {}
  H323Capability *Create(H323EndPoint &) const override { return new H323_G729ACapability; }
};

// These namespace-scope objects are built when the program loads, and building them registers the
// two names, which match GetFormatName.
const G729CapabilityRegistration g729CapabilityRegistration;
const G729ACapabilityRegistration g729ACapabilityRegistration;

// At 10 ms per G.729 frame, up to 24 frames (240 ms) are accepted per packet and 6 are sent.
constexpr unsigned kRxFramesInPacket = 24;
constexpr unsigned kTxFramesInPacket = 6;  // 60 ms of speech per RTP packet

}  // namespace

// ---------------------------------------------------------------------------------------------
// Codec

H323_G729ACodec::H323_G729ACodec(Direction dir) : H323FramedAudioCodec(OPAL_G729A, dir)
{
  // The constructor claims at once. If the slot is taken, the codec stays a non-owner and tries
  // again on each frame.
  OwnerSlot &slot = SlotOf(direction);
  std::lock_guard<std::mutex> lock(slot.mutex);
  ClaimLocked(slot, this, direction);
}

H323_G729ACodec::~H323_G729ACodec()
{
  // Both slots are checked. Since a codec only ever claims its own direction's slot, the other
  // check finds a different owner and leaves it alone.
  for (OwnerSlot *slot : {&EncoderSlot(), &DecoderSlot()}) {
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (slot->owner == this)
      slot->owner = nullptr;
  }
}

BOOL H323_G729ACodec::IsOwner() const
{
  OwnerSlot &slot = SlotOf(direction);
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.owner == this;
}

BOOL H323_G729ACodec::EncodeFrame(BYTE *buffer, unsigned &)
{
  // A call in the wrong direction, or a sample buffer shorter than one frame, fails before the
  // lock is taken.
  if (direction != Encoder || sampleBuffer.size() < static_cast<size_t>(G729A_FRAME_SAMPLES))
    return FALSE;
  OwnerSlot &slot = EncoderSlot();
  // The lock is held over the whole encode, so another codec's claim and re-initialisation cannot
  // fall in the middle of a frame.
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!ClaimLocked(slot, this, Encoder))
    return FALSE;
  G729A_EncodeFrame(sampleBuffer.data(), buffer);
  return TRUE;
}

BOOL H323_G729ACodec::DecodeFrame(const BYTE *buffer, unsigned length, unsigned &)
{
  // A payload shorter than one frame is refused. Only one frame's bytes are decoded per call.
  if (direction != Decoder || length < static_cast<unsigned>(G729A_FRAME_BYTES) ||
      sampleBuffer.size() < static_cast<size_t>(G729A_FRAME_SAMPLES))
    return FALSE;
  OwnerSlot &slot = DecoderSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!ClaimLocked(slot, this, Decoder))
    return FALSE;
  G729A_DecodeFrame(buffer, sampleBuffer.data(), 0);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Capabilities

H323_G729Capability::H323_G729Capability() : H323AudioCapability(kRxFramesInPacket, kTxFramesInPacket) {}

PObject *H323_G729Capability::Clone() const
{
  return new H323_G729Capability(*this);
}

unsigned H323_G729Capability::GetSubType() const
{
  // The two capabilities differ only in this subtype and in their name. Both make the same codec
  // and share one media format.
  return H245_AudioCapability::e_g729;
}

PString H323_G729Capability::GetFormatName() const
{
  return "G.729{sw}";
}

H323Codec *H323_G729Capability::CreateCodec(H323Codec::Direction direction) const
{
  return new H323_G729ACodec(direction);
}

const OpalMediaFormat &H323_G729Capability::GetMediaFormat() const
{
  return G729AFormat();
}

H323_G729ACapability::H323_G729ACapability() : H323AudioCapability(kRxFramesInPacket, kTxFramesInPacket) {}

PObject *H323_G729ACapability::Clone() const
{
  return new H323_G729ACapability(*this);
}

unsigned H323_G729ACapability::GetSubType() const
{
  return H245_AudioCapability::e_g729AnnexA;
}

PString H323_G729ACapability::GetFormatName() const
{
  return "G.729A{sw}";
}

H323Codec *H323_G729ACapability::CreateCodec(H323Codec::Direction direction) const
{
  return new H323_G729ACodec(direction);
}

const OpalMediaFormat &H323_G729ACapability::GetMediaFormat() const
{
  return G729AFormat();
}
