// Small helpers for building and reading H.225.0 and H.245 values.
//
//   protocol identifiers   the versions this stack sends (H.225.0 v4, H.245 v7)
//   aliases                dialledDigits, h323-ID, url-ID, email-ID, transportID, partyNumber
//   transport addresses    IPv4 address + port in H.225.0 and H.245 form
//   identifiers            GUIDs for conference and call identifiers
//   G.726                  the non-standard audio capability for G.726 at 16/24/32/40 kbit/s
//
// Addresses are in host byte order (0x7f000001 is 127.0.0.1); texts are UTF-8 unless said.
#ifndef H323_H323PDU_H
#define H323_H323PDU_H

#include <cstdint>
#include <string>
#include <string_view>

#include "h323/h225.h"
#include "h323/h245.h"

inline constexpr char H225_ProtocolID[] = "0.0.8.2250.0.4";
inline constexpr char H245_ProtocolID[] = "0.0.8.245.0.7";
void H323SetH225ProtocolIdentifier(PASN_ObjectId& id);
void H323SetH245ProtocolIdentifier(PASN_ObjectId& id);

// Aliases. Each returns false (alias unchanged) when the text does not fit the alias form:
// dialledDigits 1..128 of "0123456789#*,", h323-ID 1..256 characters, url-ID and email-ID
// 1..512 ASCII characters, partyNumber 1..128 of "0123456789#*,".
bool H323SetAliasDialedDigits(H225_AliasAddress& alias, std::string_view digits);
bool H323SetAliasH323ID(H225_AliasAddress& alias, std::string_view utf8);
bool H323SetAliasUrlID(H225_AliasAddress& alias, std::string_view url);
bool H323SetAliasEmailID(H225_AliasAddress& alias, std::string_view email);
void H323SetAliasTransportID(H225_AliasAddress& alias, const H225_TransportAddress& address);
// partyNumber as an E.164 public number of unknown type.
bool H323SetAliasPartyNumber(H225_AliasAddress& alias, std::string_view digits);
// Digits-only names become dialledDigits, anything else an h323-ID.
bool H323SetAliasAddress(H225_AliasAddress& alias, std::string_view name);
// The text of an alias (digits, UTF-8 name, URL, e-mail, "ip:port", party number digits);
// empty for forms without a text.
std::string H323GetAliasAddressString(const H225_AliasAddress& alias);

// Transport addresses (ipAddress form).
void H323SetTransportAddress(H225_TransportAddress& address, uint32_t ipv4, uint16_t port);
void H323SetTransportAddress(H245_TransportAddress& address, uint32_t ipv4, uint16_t port);
// "a.b.c.d:port"; false for anything else.
bool H323SetTransportAddress(H225_TransportAddress& address, std::string_view text);
bool H323SetTransportAddress(H245_TransportAddress& address, std::string_view text);
// false when the address is not an IPv4 address.
bool H323GetTransportAddress(const H225_TransportAddress& address, uint32_t& ipv4, uint16_t& port);
bool H323GetTransportAddress(const H245_TransportAddress& address, uint32_t& ipv4, uint16_t& port);
std::string H323TransportAddressToString(const H225_TransportAddress& address);
std::string H323TransportAddressToString(const H245_TransportAddress& address);
bool H323ParseIPv4(std::string_view text, uint32_t& ipv4, uint16_t* port = nullptr);

// 16 random octets with the version-4 GUID marks (conferenceID, callIdentifier guid, ...).
void H323NewGUID(PASN_OctetString& guid);
void H323NewCallIdentifier(H225_CallIdentifier& id);
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in octet order.
std::string H323GUIDToString(const PASN_OctetString& guid);

// G.726 has no H.245 capability of its own; this stack offers it as a non-standard audio
// capability. Identifier: h221NonStandard with t35CountryCode 38 (0x26), t35Extension 0 and
// manufacturerCode 20310 (0x4F56, "OV"); data: the ASCII capability name of the rate,
// "G.726-16k", "G.726-24k", "G.726-32k" or "G.726-40k".
inline constexpr unsigned H245_G726CountryCode = 38;
inline constexpr unsigned H245_G726Extension = 0;
inline constexpr unsigned H245_G726ManufacturerCode = 0x4F56;
// false for a rate other than 16, 24, 32 or 40.
bool H245SetG726NonStandard(H245_NonStandardParameter& param, unsigned kbps);
// The rate when param is the G.726 identifier with a valid name.
bool H245GetG726NonStandard(const H245_NonStandardParameter& param, unsigned& kbps);
// As above on the nonStandard alternative of H245_AudioCapability or H245_AudioMode.
template <class AudioChoice>
bool H245SetG726(AudioChoice& audio, unsigned kbps)
{
  H245_NonStandardParameter param;
  if (!H245SetG726NonStandard(param, kbps))
    return false;
  audio.template Select<H245_NonStandardParameter>(AudioChoice::e_nonStandard) = param;
  return true;
}
template <class AudioChoice>
bool H245GetG726(const AudioChoice& audio, unsigned& kbps)
{
  return audio.GetTag() == AudioChoice::e_nonStandard &&
         H245GetG726NonStandard(audio.template GetAs<H245_NonStandardParameter>(), kbps);
}

#endif
