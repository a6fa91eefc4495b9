// G.711 codecs on spandsp and the G.711 capability.
#include <h323/g711codec.h>
#include <h323/h323caps.h>
#include <h323/h245.h>

#include <spandsp.h>

// --- H323_G711Codec -----------------------------------------------------------------------

H323_G711Codec::H323_G711Codec(Law g711law, Direction dir)
    : H323StreamedAudioCodec(g711law == ALaw ? OPAL_G711_ALAW_64K : OPAL_G711_ULAW_64K, dir, SamplesPerFrame, 8),
      law(g711law),
      state(g711_init(nullptr, g711law == ALaw ? G711_ALAW : G711_ULAW))
{}

// The constructor passed nullptr to g711_init, so spandsp allocated this state itself and it is
// released here; each codec object owns exactly one state.
H323_G711Codec::~H323_G711Codec()
{
  g711_free(state);
}

// G.711 yields one byte per sample, so out must have room for count bytes; the state already
// carries the A-law or µ-law choice made in the constructor.
void H323_G711Codec::EncodeSamples(const short* samples, unsigned count, BYTE* out)
{
  g711_encode(state, out, samples, static_cast<int>(count));
}

// With one byte per sample the input byte count and the sample count are the same number, so count
// is passed straight through.
void H323_G711Codec::DecodeSamples(const BYTE* in, unsigned count, short* samples)
{
  g711_decode(state, samples, in, static_cast<int>(count));
}

// --- H323_G711Capability ------------------------------------------------------------------

H323_G711Capability::H323_G711Capability(Mode m, Speed s) : H323AudioCapability(240, 30), mode(m), speed(s) {}

// The copy keeps both mode and speed, so the clone reports the same subtype and format name.
PObject* H323_G711Capability::Clone() const
{
  return new H323_G711Capability(*this);
}

// Any speed other than At64k is treated as 56k here: for example mode ALaw with a 56k speed gives
// e_g711Alaw56k.
unsigned H323_G711Capability::GetSubType() const
{
  if (mode == ALaw)
    return speed == At64k ? H245_AudioCapability::e_g711Alaw64k : H245_AudioCapability::e_g711Alaw56k;
  return speed == At64k ? H245_AudioCapability::e_g711Ulaw64k : H245_AudioCapability::e_g711Ulaw56k;
}

// The trailing {sw} lets H323Capability::GetMediaFormat fall back to the name without it when no
// format is registered under the full name.
PString H323_G711Capability::GetFormatName() const
{
  // Only the 64 kbit/s forms have a codec; the 56k names exist for comparison only.
  if (mode == ALaw)
    return speed == At64k ? "G.711-ALaw-64k{sw}" : "G.711-ALaw-56k{sw}";
  return speed == At64k ? "G.711-uLaw-64k{sw}" : "G.711-uLaw-56k{sw}";
}

// Callers must handle a null result: a 56k capability can be compared and advertised but never
// yields a codec. Any mode other than ALaw selects µ-law.
H323Codec* H323_G711Capability::CreateCodec(H323Codec::Direction direction) const
{
  if (speed != At64k)
    return nullptr;
  return new H323_G711Codec(mode == ALaw ? H323_G711Codec::ALaw : H323_G711Codec::MuLaw, direction);
}
