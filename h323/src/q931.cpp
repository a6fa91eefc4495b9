// Q.931 messages as H.225.0 uses them for call signalling.
#include "h323/q931.h"

#include <algorithm>
#include <sstream>

#include "h323/h225.h"

namespace {
// This octet must open every message Decode accepts, and Encode writes it first.
constexpr uint8_t kProtocolDiscriminator = 0x08;

// Prefixes the message with the offending octet offset and always returns false, so callers can
// return its result directly.
bool Fail(std::string* error, size_t offset, const std::string& what)
{
  if (error)
    *error = "octet " + std::to_string(offset) + ": " + what;
  return false;
}
}  // namespace

bool Q931::Decode(const uint8_t* d, size_t size, std::string* error)
{
  // The element list is rebuilt on each call. After a failure it holds the elements parsed before
  // the error.
  m_elements.clear();
  if (size < 3)
    return Fail(error, 0, "message shorter than its header");
  if (d[0] != kProtocolDiscriminator)
    return Fail(error, 0, "protocol discriminator is not Q.931");
  // Octet 1 holds the call reference length in its low four bits. The upper four bits must be
  // zero, and only lengths 0, 1 and 2 are accepted.
  size_t crLen = d[1] & 0x0f;
  if ((d[1] & 0xf0) != 0 || crLen > 2)
    return Fail(error, 1, "bad call reference length");
  if (size < 3 + crLen)
    return Fail(error, 2, "message shorter than its header");
  m_callReferenceLength = uint8_t(crLen);
  // The top bit of the first call reference octet is the direction flag. With length zero there is
  // no such octet and the flag is false.
  m_fromDestination = crLen > 0 && (d[2] & 0x80);
  m_callReference = 0;
  for (size_t i = 0; i < crLen; ++i)
    m_callReference = uint16_t(m_callReference << 8 | d[2 + i]);
  // Strips the flag bit from the assembled value, so octets 0x81 0x23 give 0x8123 and then 0x0123.
  m_callReference &= crLen == 1 ? 0x7f : 0x7fff;
  size_t pos = 2 + crLen;
  // The message type octet follows the call reference and is stored even when GetMessageTypeName
  // has no name for it.
  m_type = MsgTypes(d[pos++]);
  while (pos < size) {
    InformationElement ie;
    ie.id = d[pos];
    size_t at = pos++;
    // Single-octet elements carry no length or contents and are stored with empty data.
    if (ie.id & 0x80) {  // single-octet element
      m_elements.push_back(std::move(ie));
      continue;
    }
    size_t len;
    // The user-user element has a two-octet big-endian length and all others a one-octet length;
    // 0x01 0x2C means 300 octets.
    if (ie.id == UserUserIE) {
      if (size - pos < 2)
        return Fail(error, at, "element length missing");
      len = size_t(d[pos]) << 8 | d[pos + 1];
      pos += 2;
    } else {
      if (size - pos < 1)
        return Fail(error, at, "element length missing");
      len = d[pos++];
    }
    // Written as len > size - pos so the comparison cannot overflow; pos never exceeds size here.
    if (len > size - pos)
      return Fail(error, at, "element longer than the message");
    ie.data.assign(d + pos, d + pos + len);
    pos += len;
    m_elements.push_back(std::move(ie));
  }
  return true;
}

// Writes header, call reference, type and elements in their stored order. With a call reference
// length of zero, no reference octets follow.
std::vector<uint8_t> Q931::Encode() const
{
  std::vector<uint8_t> out;
  out.push_back(kProtocolDiscriminator);
  out.push_back(m_callReferenceLength);
  if (m_callReferenceLength == 2) {
    out.push_back(uint8_t((m_fromDestination ? 0x80 : 0) | (m_callReference >> 8)));
    out.push_back(uint8_t(m_callReference));
  } else if (m_callReferenceLength == 1) {
    out.push_back(uint8_t((m_fromDestination ? 0x80 : 0) | (m_callReference & 0x7f)));
  }
  out.push_back(m_type);
  for (const auto& ie : m_elements) {
    out.push_back(ie.id);
    if (ie.id & 0x80)
      continue;
    size_t len = ie.data.size();
    if (ie.id == UserUserIE) {
      // Contents longer than the length field can express are cut: at most 65535 octets for
      // user-user and 255 for the others, and only that many are copied.
      len = std::min<size_t>(len, 0xffff);
      out.push_back(uint8_t(len >> 8));
    } else {
      len = std::min<size_t>(len, 0xff);
    }
    out.push_back(uint8_t(len));
    out.insert(out.end(), ie.data.begin(), ie.data.begin() + ptrdiff_t(len));
  }
  return out;
}

// Any type octet not listed below gives "Unknown".
const char* Q931::GetMessageTypeName(uint8_t type)
{
  switch (type) {
    case AlertingMsg:
      return "Alerting";
    case CallProceedingMsg:
      return "CallProceeding";
    case ProgressMsg:
      return "Progress";
    case SetupMsg:
      return "Setup";
    case ConnectMsg:
      return "Connect";
    case SetupAckMsg:
      return "SetupAck";
    case ConnectAckMsg:
      return "ConnectAck";
    case ReleaseCompleteMsg:
      return "ReleaseComplete";
    case FacilityMsg:
      return "Facility";
    case NotifyMsg:
      return "Notify";
    case StatusEnquiryMsg:
      return "StatusEnquiry";
    case InformationMsg:
      return "Information";
    case StatusMsg:
      return "Status";
  }
  return "Unknown";
}

// Returns the first element with the id; later duplicates are reached only through the element
// list.
const Q931::InformationElement* Q931::FindIE(uint8_t id) const
{
  for (const auto& ie : m_elements)
    if (ie.id == id)
      return &ie;
  return nullptr;
}

const std::vector<uint8_t>* Q931::GetIE(uint8_t id) const
{
  const InformationElement* ie = FindIE(id);
  return ie ? &ie->data : nullptr;
}

// If an element with this id exists, its contents are replaced in place. Otherwise the new one
// goes before the first multi-octet element with a higher id, which keeps an ascending list in
// order. Single-octet elements are passed over by that search.
void Q931::SetIE(uint8_t id, std::vector<uint8_t> data)
{
  for (auto& ie : m_elements)
    if (ie.id == id) {
      ie.data = std::move(data);
      return;
    }
  auto it = std::find_if(m_elements.begin(), m_elements.end(),
                         [id](const InformationElement& ie) { return !(ie.id & 0x80) && ie.id > id; });
  m_elements.insert(it, InformationElement{id, std::move(data)});
}

void Q931::RemoveIE(uint8_t id)
{
  // Removes every element with the id, duplicates included.
  m_elements.erase(
      std::remove_if(m_elements.begin(), m_elements.end(), [id](const InformationElement& ie) { return ie.id == id; }),
      m_elements.end());
}

void Q931::SetBearerCapability(InformationTransferCapability capability, unsigned rate64kMultiplier,
                               unsigned userInfoLayer1)
{
  std::vector<uint8_t> d;
  // Octet 3 has its extension bit set and coding bits 00, with the capability in the low five
  // bits.
  d.push_back(uint8_t(0x80 | (capability & 0x1f)));  // ITU-T coding
  // A multiplier of 0 or 1 is written as plain 64 kbit/s. Larger values use the multirate code
  // plus a multiplier octet masked to seven bits, so 130 is written as 2.
  if (rate64kMultiplier <= 1) {
    d.push_back(0x90);  // circuit mode, 64 kbit/s
  } else {
    d.push_back(0x18);  // multirate, followed by the multiplier
    d.push_back(uint8_t(0x80 | (rate64kMultiplier & 0x7f)));
  }
  // Sets the extension bit and layer identifier 01, with the protocol in the low five bits.
  d.push_back(uint8_t(0xa0 | (userInfoLayer1 & 0x1f)));  // layer 1 identifier
  SetIE(BearerCapabilityIE, std::move(d));
}

bool Q931::GetBearerCapability(InformationTransferCapability& capability, unsigned& rate64kMultiplier,
                               unsigned& userInfoLayer1) const
{
  const auto* d = GetIE(BearerCapabilityIE);
  if (!d || d->size() < 2)
    return false;
  capability = InformationTransferCapability((*d)[0] & 0x1f);
  size_t pos = 1;
  // Advances while the previous octet's extension bit is clear. For 08 A2 90 A5 the scan stops at
  // 90, the octet after octet 3's group.
  while (pos < d->size() && !((*d)[pos - 1] & 0x80))
    ++pos;  // skip extension octets of 3
  if (pos >= d->size())
    return false;
  // The rate is the low five bits of octet 4. The code 0x18 means multirate and requires a
  // multiplier octet next.
  unsigned rate = (*d)[pos] & 0x1f;
  ++pos;
  rate64kMultiplier = 1;
  if (rate == 0x18) {
    if (pos >= d->size())
      return false;
    rate64kMultiplier = (*d)[pos++] & 0x7f;
  }
  userInfoLayer1 = 0;
  // The layer 1 octet is recognised by its identifier bits 01. When it is absent the result is 0
  // and the call still succeeds.
  if (pos < d->size() && ((*d)[pos] & 0x60) == 0x20)
    userInfoLayer1 = (*d)[pos] & 0x1f;
  return true;
}

void Q931::SetCause(uint8_t value, unsigned codingStandard, unsigned location)
{
  // Octet 3 packs coding standard and location with the extension bit set, and octet 4 holds the
  // cause value. Every field is masked, so out-of-range arguments are truncated.
  SetIE(CauseIE, {uint8_t(0x80 | (codingStandard & 3) << 5 | (location & 15)), uint8_t(0x80 | (value & 0x7f))});
}

Q931::CauseValues Q931::GetCause(unsigned* codingStandard, unsigned* location) const
{
  const auto* d = GetIE(CauseIE);
  // A missing element, or one shorter than two octets, reads as NoCause.
  if (!d || d->size() < 2)
    return NoCause;
  if (codingStandard)
    *codingStandard = ((*d)[0] >> 5) & 3;
  if (location)
    *location = (*d)[0] & 15;
  size_t pos = ((*d)[0] & 0x80) ? 1 : 2;  // octet 3a (recommendation) when not the last octet
  if (pos >= d->size())
    return NoCause;
  // Elements 80 90 give pos 1 and cause 0x10, while 00 82 90 skip octet 3a and also give 0x10.
  return CauseValues((*d)[pos] & 0x7f);
}

void Q931::SetDisplayName(std::string_view text)
{
  // Text beyond 255 bytes is cut to fit the one-octet length.
  SetIE(DisplayIE, std::vector<uint8_t>(text.begin(), text.begin() + ptrdiff_t(std::min<size_t>(text.size(), 255))));
}

std::string Q931::GetDisplayName() const
{
  const auto* d = GetIE(DisplayIE);
  if (!d)
    return {};
  std::string s(d->begin(), d->end());
  // Trailing NUL bytes in the element are dropped.
  while (!s.empty() && s.back() == '\0')
    s.pop_back();
  return s;
}

void Q931::SetCallingPartyNumber(std::string_view digits, unsigned plan, unsigned type, int presentation, int screening)
{
  std::vector<uint8_t> d;
  uint8_t first = uint8_t((type & 7) << 4 | (plan & 15));
  // When presentation and screening are both negative, octet 3a is omitted and octet 3 carries the
  // extension bit. Otherwise octet 3a is written, with a negative value treated as 0.
  if (presentation < 0 && screening < 0) {
    d.push_back(uint8_t(0x80 | first));
  } else {
    d.push_back(first);
    d.push_back(uint8_t(0x80 | (std::max(presentation, 0) & 3) << 5 | (std::max(screening, 0) & 3)));
  }
  // At most 253 digits are kept, so the two header octets plus digits fit in 255.
  d.insert(d.end(), digits.begin(), digits.begin() + ptrdiff_t(std::min<size_t>(digits.size(), 253)));
  SetIE(CallingPartyNumberIE, std::move(d));
}

void Q931::SetCalledPartyNumber(std::string_view digits, unsigned plan, unsigned type)
{
  std::vector<uint8_t> d;
  d.push_back(uint8_t(0x80 | (type & 7) << 4 | (plan & 15)));
  // At most 254 digits are kept, since only one header octet precedes them.
  d.insert(d.end(), digits.begin(), digits.begin() + ptrdiff_t(std::min<size_t>(digits.size(), 254)));
  SetIE(CalledPartyNumberIE, std::move(d));
}

bool Q931::GetNumber(uint8_t id, std::string& digits, unsigned* plan, unsigned* type, int* presentation,
                     int* screening) const
{
  const auto* d = GetIE(id);
  if (!d || d->empty())
    return false;
  if (plan)
    *plan = (*d)[0] & 15;
  if (type)
    *type = ((*d)[0] >> 4) & 7;
  if (presentation)
    *presentation = -1;
  if (screening)
    *screening = -1;
  size_t pos = 1;
  // A clear extension bit on octet 3 means octet 3a follows with presentation and screening. When
  // octet 3a is absent, those outputs stay -1.
  if (!((*d)[0] & 0x80)) {
    if (d->size() < 2)
      return false;
    if (presentation)
      *presentation = ((*d)[1] >> 5) & 3;
    if (screening)
      *screening = (*d)[1] & 3;
    pos = 2;
  }
  // All remaining octets are returned as digits without checking their values.
  digits.assign(d->begin() + ptrdiff_t(pos), d->end());
  return true;
}

bool Q931::GetCallingPartyNumber(std::string& digits, unsigned* plan, unsigned* type, int* presentation,
                                 int* screening) const
{
  return GetNumber(CallingPartyNumberIE, digits, plan, type, presentation, screening);
}

bool Q931::GetCalledPartyNumber(std::string& digits, unsigned* plan, unsigned* type) const
{
  return GetNumber(CalledPartyNumberIE, digits, plan, type, nullptr, nullptr);
}

void Q931::SetProgressIndicator(unsigned description, unsigned codingStandard, unsigned location)
{
  SetIE(ProgressIndicatorIE,
        {uint8_t(0x80 | (codingStandard & 3) << 5 | (location & 15)), uint8_t(0x80 | (description & 0x7f))});
}

bool Q931::GetProgressIndicator(unsigned& description, unsigned* codingStandard, unsigned* location) const
{
  const auto* d = GetIE(ProgressIndicatorIE);
  if (!d || d->size() < 2)
    return false;
  if (codingStandard)
    *codingStandard = ((*d)[0] >> 5) & 3;
  if (location)
    *location = (*d)[0] & 15;
  description = (*d)[1] & 0x7f;
  return true;
}

void Q931::SetCallState(unsigned state, unsigned codingStandard)
{
  // Coding standard goes in the top two bits and state in the low six, all in a single octet.
  SetIE(CallStateIE, {uint8_t((codingStandard & 3) << 6 | (state & 0x3f))});
}

bool Q931::GetCallState(unsigned& state) const
{
  const auto* d = GetIE(CallStateIE);
  if (!d || d->empty())
    return false;
  state = (*d)[0] & 0x3f;
  return true;
}

void Q931::SetNotificationIndicator(unsigned description)
{
  SetIE(NotificationIndicatorIE, {uint8_t(0x80 | (description & 0x7f))});
}

bool Q931::GetNotificationIndicator(unsigned& description) const
{
  const auto* d = GetIE(NotificationIndicatorIE);
  if (!d || d->empty())
    return false;
  description = (*d)[0] & 0x7f;
  return true;
}

// Prepends the discriminator octet to the payload. No size check is made here; Encode cuts
// anything beyond 65535 octets.
void Q931::SetUserUser(const std::vector<uint8_t>& h225, uint8_t protocolDiscriminator)
{
  std::vector<uint8_t> d;
  d.reserve(h225.size() + 1);
  d.push_back(protocolDiscriminator);
  d.insert(d.end(), h225.begin(), h225.end());
  SetIE(UserUserIE, std::move(d));
}

bool Q931::GetUserUser(std::vector<uint8_t>& h225, uint8_t* protocolDiscriminator) const
{
  const auto* d = GetIE(UserUserIE);
  if (!d || d->empty())
    return false;
  if (protocolDiscriminator)
    *protocolDiscriminator = (*d)[0];
  // Skips the discriminator octet, so an element holding only that octet yields an empty payload.
  h225.assign(d->begin() + 1, d->end());
  return true;
}

bool Q931::SetH225(const H225_H323_UserInformation& uuie, PER_Error* error)
{
  std::vector<uint8_t> bytes;
  if (!uuie.Encode(bytes, error))
    return false;
  // The discriminator octet counts toward the two-octet length, so the encoded payload may be at
  // most 65534 octets.
  if (bytes.size() + 1 > 0xffff) {
    if (error)
      *error = PER_Error{0, "H.225.0 payload too large for the user-user element", ""};
    return false;
  }
  SetUserUser(bytes);
  return true;
}

bool Q931::GetH225(H225_H323_UserInformation& uuie, PER_Error* error) const
{
  const auto* d = GetIE(UserUserIE);
  // Requires at least one payload octet after the discriminator; the discriminator's value is not
  // checked.
  if (!d || d->size() < 2) {
    if (error)
      *error = PER_Error{0, "no user-user element", ""};
    return false;
  }
  // Decoding starts just after the discriminator octet.
  return uuie.Decode(d->data() + 1, d->size() - 1, error);
}

// Prints the header line, then one line per element with known ids named. Hex contents are
// appended for every element except user-user, which is decoded separately at the end.
std::string Q931::AsString() const
{
  std::ostringstream s;
  s << "Q931 " << GetMessageTypeName(m_type) << " (0x" << std::hex << unsigned(m_type) << std::dec << ") callReference "
    << m_callReference << (m_fromDestination ? " from destination" : " from origin") << "\n";
  for (const auto& ie : m_elements) {
    s << "  IE 0x" << std::hex << unsigned(ie.id) << std::dec;
    switch (ie.id) {
      case BearerCapabilityIE:
        s << " BearerCapability";
        break;
      case CauseIE:
        // GetCause and the other getters read the first element with the id, so duplicates all
        // show the first one's value.
        s << " Cause " << unsigned(GetCause());
        break;
      case CallStateIE:
        s << " CallState";
        break;
      case ProgressIndicatorIE:
        s << " ProgressIndicator";
        break;
      case NotificationIndicatorIE:
        s << " NotificationIndicator";
        break;
      case DisplayIE:
        s << " Display \"" << GetDisplayName() << "\"";
        break;
      case CallingPartyNumberIE: {
        std::string n;
        GetCallingPartyNumber(n);
        s << " CallingPartyNumber \"" << n << "\"";
        break;
      }
      case CalledPartyNumberIE: {
        std::string n;
        GetCalledPartyNumber(n);
        s << " CalledPartyNumber \"" << n << "\"";
        break;
      }
      case UserUserIE:
        s << " UserUser";
        break;
      default:
        break;
    }
    s << " [" << ie.data.size() << " octets]";
    static const char digits[] = "0123456789ABCDEF";
    if (ie.id != UserUserIE && !ie.data.empty()) {
      s << " ";
      for (uint8_t b : ie.data)
        s << digits[b >> 4] << digits[b & 15];
    }
    s << "\n";
  }
  // A user-user element is decoded as H.225.0 and printed through the stream operator; if decoding
  // fails, the error text is printed instead.
  if (HasIE(UserUserIE)) {
    H225_H323_UserInformation uuie;
    PER_Error err;
    if (GetH225(uuie, &err))
      s << "H323-UserInformation ::= " << uuie << "\n";
    else
      s << "H323-UserInformation undecodable: " << err.ToString() << "\n";
  }
  return s.str();
}
