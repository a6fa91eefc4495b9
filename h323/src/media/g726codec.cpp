// G.726 codecs on spandsp and the G.726 non-standard capability.
#include <h323/g726codec.h>
#include <h323/h323caps.h>
#include <h323/h323pdu.h>

#include <spandsp.h>

namespace {

// Any other rate falls back to 32, e.g. 64 gives 32; the format name, bits per sample and spandsp
// bit rate all pass through this so they always agree.
unsigned ValidRate(unsigned kbps)
{
  return kbps == 16 || kbps == 24 || kbps == 32 || kbps == 40 ? kbps : 32;
}

}  // namespace

// --- H323_G726_Codec ----------------------------------------------------------------------

const char *H323_G726_Codec::GetFormatName(unsigned kbps)
{
  // ValidRate has already narrowed kbps, so the default branch is reached only for 32.
  switch (ValidRate(kbps)) {
    case 16:
      return OPAL_G726_16K;
    case 24:
      return OPAL_G726_24K;
    case 40:
      return OPAL_G726_40K;
    default:
      return OPAL_G726_32K;
  }
}

// Bits per sample come from the rate at 8000 samples a second, e.g. 40 kbit/s gives 5 bits;
// spandsp takes the rate in bit/s, so 40 becomes 40000.
H323_G726_Codec::H323_G726_Codec(unsigned kbps, Direction dir)
    : H323StreamedAudioCodec(GetFormatName(kbps), dir, SamplesPerFrame, ValidRate(kbps) / 8),
      // Right packing: the first code word in the low bits of the first octet, as RTP has it.
      state(g726_init(nullptr, static_cast<int>(ValidRate(kbps) * 1000), G726_ENCODING_LINEAR, G726_PACKING_RIGHT))
{}

// The state came from g726_init with nullptr, so spandsp allocated it and it is released here.
H323_G726_Codec::~H323_G726_Codec()
{
  g726_free(state);
}

// out needs count x bits / 8 bytes, e.g. 160 samples at 24 kbit/s (3 bits) fill 60 bytes.
void H323_G726_Codec::EncodeSamples(const short *samples, unsigned count, BYTE *out)
{
  g726_encode(state, out, samples, static_cast<int>(count));
}

// g726_decode counts input bytes, not samples: 80 samples at 16 kbit/s (2 bits) are 20 bytes.
void H323_G726_Codec::DecodeSamples(const BYTE *in, unsigned count, short *samples)
{
  // count samples come from count x bits / 8 bytes (a whole number for 8-sample frames).
  g726_decode(state, samples, in, static_cast<int>(count * bitsPerSample / 8));
}

// --- H323_G726_Capability -----------------------------------------------------------------

namespace {

// The kbit/s value is written into a non-standard parameter, whose encoded identifier and data
// become the comparison and matching keys of H323NonStandardAudioCapability.
H245_NonStandardParameter G726Parameter(H323_G726_Capability::Speeds speed)
{
  H245_NonStandardParameter param;
  H245SetG726NonStandard(param, H323_G726_Capability::GetKbps(speed));
  return param;
}

}  // namespace

// Unknown enum values map to 32, the same default ValidRate uses.
unsigned H323_G726_Capability::GetKbps(Speeds speed)
{
  switch (speed) {
    case e_40k:
      return 40;
    case e_24k:
      return 24;
    case e_16k:
      return 16;
    default:
      return 32;
  }
}

// The speed is encoded into the non-standard data before the base stores it, so capabilities of
// different speeds compare unequal.
H323_G726_Capability::H323_G726_Capability(Speeds s)
    : H323NonStandardAudioCapability(240, 30, G726Parameter(s)), speed(s)
{}

// The endpoint is not used; this only forwards the speed.
H323_G726_Capability::H323_G726_Capability(H323EndPoint &, Speeds s) : H323_G726_Capability(s) {}

// The copy keeps the speed and the stored non-standard identifier and data.
PObject *H323_G726_Capability::Clone() const
{
  return new H323_G726_Capability(*this);
}

// The codec's format name with {sw} appended; GetMediaFormat strips the suffix when no format
// carries the full name.
PString H323_G726_Capability::GetFormatName() const
{
  return PString(H323_G726_Codec::GetFormatName(GetKbps(speed))) + "{sw}";
}

// Unlike the G.711 capability, this never returns null: every speed has a codec.
H323Codec *H323_G726_Capability::CreateCodec(H323Codec::Direction direction) const
{
  return new H323_G726_Codec(GetKbps(speed), direction);
}
