// Small helpers for building and reading H.225.0 and H.245 values.
#include "h323/h323pdu.h"

#include <charconv>
#include <cstring>
#include <random>

namespace {

// The dialable characters: the digits plus '#', '*' and ','.
constexpr char kDigits[] = "0123456789#*,";

bool AllOf(std::string_view s, const char* set)
{
  // strchr also finds the set's terminating NUL, so an embedded '\0' must be rejected explicitly.
  // Empty text passes here; callers check emptiness themselves.
  for (char c : s)
    if (!std::strchr(set, c) || c == '\0')
      return false;
  return true;
}

bool Ascii(std::string_view s)
{
  // The cast keeps bytes above 0x7f from reading as negative values where char is signed.
  for (char c : s)
    if (static_cast<unsigned char>(c) > 0x7f)
      return false;
  return true;
}

}  // namespace

void H323SetH225ProtocolIdentifier(PASN_ObjectId& id)
{
  id.SetValue(H225_ProtocolID);
}
void H323SetH245ProtocolIdentifier(PASN_ObjectId& id)
{
  id.SetValue(H245_ProtocolID);
}

bool H323SetAliasDialedDigits(H225_AliasAddress& alias, std::string_view digits)
{
  // Dialled digits must be 1 to 128 characters from kDigits.
  if (digits.empty() || digits.size() > 128 || !AllOf(digits, kDigits))
    return false;
  alias.Select<PASN_IA5String>(H225_AliasAddress::e_dialledDigits) = digits;
  return true;
}

bool H323SetAliasH323ID(H225_AliasAddress& alias, std::string_view utf8)
{
  PASN_BMPString id(utf8);
  // The limit of 1 to 256 is counted in BMP characters after conversion from UTF-8, so empty text
  // fails.
  if (id.GetSize() < 1 || id.GetSize() > 256)
    return false;
  alias.Select<PASN_BMPString>(H225_AliasAddress::e_h323_ID) = id;
  return true;
}

bool H323SetAliasUrlID(H225_AliasAddress& alias, std::string_view url)
{
  // URL and email aliases take 1 to 512 ASCII bytes.
  if (url.empty() || url.size() > 512 || !Ascii(url))
    return false;
  alias.Select<PASN_IA5String>(H225_AliasAddress::e_url_ID) = url;
  return true;
}

bool H323SetAliasEmailID(H225_AliasAddress& alias, std::string_view email)
{
  if (email.empty() || email.size() > 512 || !Ascii(email))
    return false;
  alias.Select<PASN_IA5String>(H225_AliasAddress::e_email_ID) = email;
  return true;
}

void H323SetAliasTransportID(H225_AliasAddress& alias, const H225_TransportAddress& address)
{
  alias.Select<H225_TransportAddress>(H225_AliasAddress::e_transportID) = address;
}

bool H323SetAliasPartyNumber(H225_AliasAddress& alias, std::string_view digits)
{
  if (digits.empty() || digits.size() > 128 || !AllOf(digits, kDigits))
    return false;
  auto& number = alias.Select<H225_PartyNumber>(H225_AliasAddress::e_partyNumber);
  auto& e164 = number.Select<H225_PublicPartyNumber>(H225_PartyNumber::e_e164Number);
  // The number is stored as a public E.164 number with an unknown type of number.
  e164.m_publicTypeOfNumber.SetTag(H225_PublicTypeOfNumber::e_unknown);
  e164.m_publicNumberDigits = digits;
  return true;
}

bool H323SetAliasAddress(H225_AliasAddress& alias, std::string_view name)
{
  // Text that fits the dialled-digits rules, such as "8002" or "12#", becomes dialledDigits.
  // Anything else, such as "alice", becomes an h323_ID, which fails only if it is empty or over
  // 256 characters.
  if (!name.empty() && name.size() <= 128 && AllOf(name, kDigits))
    return H323SetAliasDialedDigits(alias, name);
  return H323SetAliasH323ID(alias, name);
}

std::string H323GetAliasAddressString(const H225_AliasAddress& alias)
{
  // Unknown alternatives, and transport IDs that are not IPv4, give an empty string.
  switch (alias.GetTag()) {
    case H225_AliasAddress::e_dialledDigits:
    case H225_AliasAddress::e_url_ID:
    case H225_AliasAddress::e_email_ID:
      return alias.GetAs<PASN_IA5String>().GetValue();
    case H225_AliasAddress::e_h323_ID:
      return alias.GetAs<PASN_BMPString>().AsUtf8();
    case H225_AliasAddress::e_transportID:
      return H323TransportAddressToString(alias.GetAs<H225_TransportAddress>());
    case H225_AliasAddress::e_partyNumber: {
      const auto& number = alias.GetAs<H225_PartyNumber>();
      switch (number.GetTag()) {
        case H225_PartyNumber::e_e164Number:
        case H225_PartyNumber::e_privateNumber:
          if (number.GetTag() == H225_PartyNumber::e_e164Number)
            return number.GetAs<H225_PublicPartyNumber>().m_publicNumberDigits.GetValue();
          return number.GetAs<H225_PrivatePartyNumber>().m_privateNumberDigits.GetValue();
        case H225_PartyNumber::e_dataPartyNumber:
        case H225_PartyNumber::e_telexPartyNumber:
        case H225_PartyNumber::e_nationalStandardPartyNumber:
          return number.GetAs<PASN_IA5String>().GetValue();
      }
      return {};
    }
  }
  return {};
}

// ------------------------------------------------------------------------------------------------

namespace {
void SetOctets(PASN_OctetString& s, uint32_t ipv4)
{
  // Octets are written in network byte order: 0x7F000001 becomes 7F 00 00 01.
  const uint8_t b[4] = {uint8_t(ipv4 >> 24), uint8_t(ipv4 >> 16), uint8_t(ipv4 >> 8), uint8_t(ipv4)};
  s.SetValue(b, 4);
}
uint32_t GetOctets(const PASN_OctetString& s)
{
  // Reads the first four octets; both callers check for exactly four before calling.
  return uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3];
}
std::string Format(uint32_t ip, uint16_t port)
{
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." + std::to_string((ip >> 8) & 255) +
         "." + std::to_string(ip & 255) + ":" + std::to_string(port);
}
}  // namespace

bool H323ParseIPv4(std::string_view text, uint32_t& ipv4, uint16_t* port)
{
  uint32_t ip = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 4; ++i) {
    unsigned v;
    auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc() || r.ptr == p || v > 255 || r.ptr - p > 3)
      return false;
    ip = ip << 8 | v;
    p = r.ptr;
    if (i < 3) {
      if (p == end || *p != '.')
        return false;
      ++p;
    }
  }
  // A non-null port pointer makes ":port" mandatory, and the port must end the text. With a null
  // pointer, nothing may follow the fourth octet. ipv4 is written only on success.
  if (port) {
    if (p == end || *p != ':')
      return false;
    ++p;
    unsigned v;
    auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc() || r.ptr != end || v > 65535)
      return false;
    *port = uint16_t(v);
  } else if (p != end) {
    return false;
  }
  ipv4 = ip;
  return true;
}

void H323SetTransportAddress(H225_TransportAddress& address, uint32_t ipv4, uint16_t port)
{
  auto& ip = address.Select<H225_TransportAddress_ipAddress>(H225_TransportAddress::e_ipAddress);
  SetOctets(ip.m_ip, ipv4);
  ip.m_port = port;
}

void H323SetTransportAddress(H245_TransportAddress& address, uint32_t ipv4, uint16_t port)
{
  auto& unicast = address.Select<H245_UnicastAddress>(H245_TransportAddress::e_unicastAddress);
  auto& ip = unicast.Select<H245_UnicastAddress_iPAddress>(H245_UnicastAddress::e_iPAddress);
  SetOctets(ip.m_network, ipv4);
  ip.m_tsapIdentifier = port;
}

bool H323SetTransportAddress(H225_TransportAddress& address, std::string_view text)
{
  uint32_t ip;
  uint16_t port;
  if (!H323ParseIPv4(text, ip, &port))
    return false;
  H323SetTransportAddress(address, ip, port);
  return true;
}

bool H323SetTransportAddress(H245_TransportAddress& address, std::string_view text)
{
  uint32_t ip;
  uint16_t port;
  if (!H323ParseIPv4(text, ip, &port))
    return false;
  H323SetTransportAddress(address, ip, port);
  return true;
}

bool H323GetTransportAddress(const H225_TransportAddress& address, uint32_t& ipv4, uint16_t& port)
{
  // Only an IPv4 ipAddress of exactly four octets is accepted. Other alternatives return false and
  // leave ipv4 and port unchanged.
  if (address.GetTag() != H225_TransportAddress::e_ipAddress)
    return false;
  const auto& ip = address.GetAs<H225_TransportAddress_ipAddress>();
  if (ip.m_ip.GetSize() != 4)
    return false;
  ipv4 = GetOctets(ip.m_ip);
  // The port is narrowed to 16 bits.
  port = uint16_t(ip.m_port.GetValue());
  return true;
}

bool H323GetTransportAddress(const H245_TransportAddress& address, uint32_t& ipv4, uint16_t& port)
{
  if (address.GetTag() != H245_TransportAddress::e_unicastAddress)
    return false;
  const auto& unicast = address.GetAs<H245_UnicastAddress>();
  if (unicast.GetTag() != H245_UnicastAddress::e_iPAddress)
    return false;
  const auto& ip = unicast.GetAs<H245_UnicastAddress_iPAddress>();
  if (ip.m_network.GetSize() != 4)
    return false;
  ipv4 = GetOctets(ip.m_network);
  port = uint16_t(ip.m_tsapIdentifier.GetValue());
  return true;
}

std::string H323TransportAddressToString(const H225_TransportAddress& address)
{
  uint32_t ip;
  uint16_t port;
  return H323GetTransportAddress(address, ip, port) ? Format(ip, port) : std::string();
}

std::string H323TransportAddressToString(const H245_TransportAddress& address)
{
  uint32_t ip;
  uint16_t port;
  return H323GetTransportAddress(address, ip, port) ? Format(ip, port) : std::string();
}

// ------------------------------------------------------------------------------------------------

void H323NewGUID(PASN_OctetString& guid)
{
  // Each thread seeds its own engine once from eight random_device draws, so no locking is needed
  // and threads do not share a sequence.
  thread_local std::mt19937_64 engine{[] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }()};
  uint8_t b[16];
  // Two 64-bit draws fill the 16 bytes.
  for (int i = 0; i < 16; i += 8) {
    uint64_t r = engine();
    std::memcpy(b + i, &r, 8);
  }
  b[6] = uint8_t((b[6] & 0x0f) | 0x40);  // version 4 (random)
  b[8] = uint8_t((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  guid.SetValue(b, 16);
}

void H323NewCallIdentifier(H225_CallIdentifier& id)
{
  H323NewGUID(id.m_guid);
}

std::string H323GUIDToString(const PASN_OctetString& guid)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < guid.GetSize(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex layout for a 16-byte GUID.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      s += '-';
    s += digits[guid[i] >> 4];
    s += digits[guid[i] & 15];
  }
  return s;
}

// ------------------------------------------------------------------------------------------------

bool H245SetG726NonStandard(H245_NonStandardParameter& param, unsigned kbps)
{
  // Only 16, 24, 32 and 40 kbit/s can be represented. The data names the rate, for example
  // "G.726-32k" for 32.
  if (kbps != 16 && kbps != 24 && kbps != 32 && kbps != 40)
    return false;
  auto& h221 = param.m_nonStandardIdentifier.Select<H245_NonStandardIdentifier_h221NonStandard>(
      H245_NonStandardIdentifier::e_h221NonStandard);
  h221.m_t35CountryCode = H245_G726CountryCode;
  h221.m_t35Extension = H245_G726Extension;
  h221.m_manufacturerCode = H245_G726ManufacturerCode;
  param.m_data = "G.726-" + std::to_string(kbps) + "k";
  return true;
}

bool H245GetG726NonStandard(const H245_NonStandardParameter& param, unsigned& kbps)
{
  if (param.m_nonStandardIdentifier.GetTag() != H245_NonStandardIdentifier::e_h221NonStandard)
    return false;
  const auto& h221 = param.m_nonStandardIdentifier.GetAs<H245_NonStandardIdentifier_h221NonStandard>();
  // All three identifier fields must match the G.726 constants.
  if (h221.m_t35CountryCode != H245_G726CountryCode || h221.m_t35Extension != H245_G726Extension ||
      h221.m_manufacturerCode != H245_G726ManufacturerCode)
    return false;
  std::string name = param.m_data.AsString();
  // The data must equal one of the four names exactly. Anything else, such as "G.726-64k", returns
  // false and leaves kbps unchanged.
  for (unsigned rate : {16u, 24u, 32u, 40u}) {
    if (name == "G.726-" + std::to_string(rate) + "k") {
      kbps = rate;
      return true;
    }
  }
  return false;
}
