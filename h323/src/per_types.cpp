// Value classes of the ASN.1 types and the value-notation printer.
#include <charconv>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "h323/per.h"

// ------------------------------------------------------------------------------------------------
// PASN_BitString

PASN_BitString::PASN_BitString(unsigned bits, const uint8_t* data)
{
  // A null data pointer yields a zero-filled string of the given length. Otherwise the bytes are
  // copied, and SetData masks off any bits past the length.
  if (data)
    SetData(bits, data);
  else
    SetSize(bits);
}

void PASN_BitString::SetSize(unsigned bits)
{
  m_bits = bits;
  // Rounds up to whole octets, so 13 bits need (13 + 7) / 8 = 2 octets. Growing appends zero
  // octets and shrinking drops trailing ones.
  m_data.resize((bits + 7) / 8, 0);
  // Clears the unused low-order bits of the last octet so bits beyond the length read as zero
  // after a later grow. For 13 bits, 13 % 8 = 5 and the mask is 0xFF << 3 = 0xF8, which keeps the
  // five most significant bits.
  if (bits % 8)
    m_data.back() &= uint8_t(0xFF << (8 - bits % 8));
}

bool PASN_BitString::operator[](unsigned bit) const
{
  // Bit 0 is the most significant bit of octet 0. Any index at or past the length reads as false
  // instead of touching the buffer.
  return bit < m_bits && (m_data[bit / 8] & (0x80 >> (bit % 8)));
}

void PASN_BitString::Set(unsigned bit, bool value)
{
  // Writing past the end grows the string to bit + 1 bits, so Set(20, true) on an empty string
  // makes it 21 bits long with only bit 20 set.
  if (bit >= m_bits)
    SetSize(bit + 1);
  if (value)
    m_data[bit / 8] |= uint8_t(0x80 >> (bit % 8));
  else
    m_data[bit / 8] &= uint8_t(~(0x80 >> (bit % 8)));
}

void PASN_BitString::SetData(unsigned bits, const uint8_t* data)
{
  // Copies exactly the octets that hold the given number of bits, so the caller's buffer must be
  // at least that long. SetSize then records the length and zeroes the trailing bits.
  m_data.assign(data, data + (bits + 7) / 8);
  SetSize(bits);
}

// ------------------------------------------------------------------------------------------------
// PASN_ObjectId

bool PASN_ObjectId::SetValue(std::string_view dotted)
{
  // Arcs are parsed into a local vector so m_arcs stays unchanged when the text is rejected.
  std::vector<uint32_t> arcs;
  size_t pos = 0;
  // The <= lets the text after the last dot be parsed too. An empty input or a trailing dot leaves
  // an empty final piece, which the end == pos check rejects.
  while (pos <= dotted.size()) {
    size_t end = dotted.find('.', pos);
    if (end == std::string_view::npos)
      end = dotted.size();
    uint32_t v;
    auto res = std::from_chars(dotted.data() + pos, dotted.data() + end, v);
    // Rejects empty pieces such as those in "1..2", signs, non-digits and values that overflow
    // uint32_t. from_chars must consume the whole piece, so "1.2x" fails.
    if (res.ec != std::errc() || res.ptr != dotted.data() + end || end == pos)
      return false;
    arcs.push_back(v);
    pos = end + 1;
  }
  // At least two arcs are required, so "1" is rejected while "1.2" is accepted.
  if (arcs.size() < 2)
    return false;
  m_arcs = std::move(arcs);
  return true;
}

std::string PASN_ObjectId::AsString() const
{
  std::string s;
  // Joins the arcs with dots, the inverse of SetValue: arcs {1, 2, 3} become "1.2.3".
  for (size_t i = 0; i < m_arcs.size(); ++i) {
    if (i)
      s += '.';
    s += std::to_string(m_arcs[i]);
  }
  return s;
}

// ------------------------------------------------------------------------------------------------
// PASN_BMPString

void PASN_BMPString::SetValueUtf8(std::string_view s)
{
  // Decodes UTF-8 into 16-bit units. Reserving by byte count gives an upper bound, since each byte
  // sequence yields one unit.
  m_value.clear();
  m_value.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    uint32_t cp;
    size_t len;
    // The lead byte picks the sequence length and supplies its payload bits: 0xxxxxxx is 1 byte,
    // 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      // A stray continuation byte or an invalid lead byte becomes U+FFFD, and decoding resumes at
      // the next byte.
      m_value.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // A sequence is rejected if the input ends inside it or it holds a byte that is not 10xxxxxx.
    // Only one byte is skipped, so the following bytes are decoded afresh.
    bool ok = i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char d = s[i + k];
      // Each continuation byte adds six payload bits. For E2 82 AC this gives (0x2 << 6 | 0x02) <<
      // 6 | 0x2C = 0x20AC.
      if ((d & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      m_value.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // Code points above 0xFFFF and surrogate values cannot be held as a single BMP unit, so they
    // become U+FFFD.
    m_value.push_back(cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? u'\uFFFD' : char16_t(cp));
    i += len;
  }
}

// Encodes each unit as one to three UTF-8 bytes; the reserve is a lower bound. For example, 0xE9
// is below 0x800 and becomes C3 A9.
std::string PASN_BMPString::AsUtf8() const
{
  std::string s;
  s.reserve(m_value.size());
  for (char16_t ch : m_value) {
    uint32_t c = ch;
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | (c >> 6));
      s += char(0x80 | (c & 0x3F));
    } else {
      // Values of 0x800 and above take three bytes, so 0x20AC becomes E2 82 AC.
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// ------------------------------------------------------------------------------------------------
// PASN_Sequence

PASN_Sequence::PASN_Sequence(const PASN_Sequence& other)
    : m_options{other.m_options[0], other.m_options[1]},
      m_record(other.m_record ? std::make_unique<PER_ExtensionRecord>(*other.m_record) : nullptr)
{}

// Deep-copies the extension record so the two sequences never share one. A null record in the
// source clears the target's record.
PASN_Sequence& PASN_Sequence::operator=(const PASN_Sequence& other)
{
  if (this != &other) {
    m_options[0] = other.m_options[0];
    m_options[1] = other.m_options[1];
    m_record = other.m_record ? std::make_unique<PER_ExtensionRecord>(*other.m_record) : nullptr;
  }
  return *this;
}

// ------------------------------------------------------------------------------------------------
// PASN_Choice

namespace {
// Treats the descriptor's detail pointer as a PER_ChoiceInfo, so callers must pass only CHOICE
// descriptors.
const PER_ChoiceInfo& ChoiceInfo(const PER_TypeInfo* info)
{
  return *static_cast<const PER_ChoiceInfo*>(info->detail);
}
}  // namespace

// m_object is an untyped pointer, so the selected alternative is copied through its type's clone
// operation. A Null alternative has no object and stays null.
PASN_Choice::PASN_Choice(const PASN_Choice& other) : m_info(other.m_info), m_tag(other.m_tag)
{
  if (other.m_object)
    m_object = ChoiceInfo(m_info).alts[m_tag].type->ops->clone(other.m_object);
  if (other.m_unknown)
    m_unknown = std::make_unique<std::vector<uint8_t>>(*other.m_unknown);
}

// The copy is built first, so a throwing clone leaves this object untouched. The move assignment
// then releases the old alternative.
PASN_Choice& PASN_Choice::operator=(const PASN_Choice& other)
{
  if (this == &other)
    return *this;
  PASN_Choice copy(other);
  return *this = std::move(copy);
}

// Ownership of the alternative object moves across. The source is left with no object and NoTag,
// so clearing it does not destroy the moved object.
PASN_Choice::PASN_Choice(PASN_Choice&& other) noexcept
    : m_info(other.m_info), m_tag(other.m_tag), m_object(other.m_object), m_unknown(std::move(other.m_unknown))
{
  other.m_object = nullptr;
  other.m_tag = NoTag;
}

PASN_Choice& PASN_Choice::operator=(PASN_Choice&& other) noexcept
{
  if (this == &other)
    return *this;
  // The current alternative must be destroyed before m_info is overwritten, because Clear finds
  // the destroy operation through m_info and m_tag.
  Clear();
  m_info = other.m_info;
  m_tag = other.m_tag;
  m_object = other.m_object;
  m_unknown = std::move(other.m_unknown);
  other.m_object = nullptr;
  other.m_tag = NoTag;
  return *this;
}

void PASN_Choice::Clear()
{
  // Destroy is reached through the descriptor of the selected alternative, so m_tag must still
  // name it here. That is why the tag is reset only after the object.
  if (m_object)
    ChoiceInfo(m_info).alts[m_tag].type->ops->destroy(m_object);
  m_object = nullptr;
  m_unknown.reset();
  m_tag = NoTag;
}

bool PASN_Choice::SetTag(unsigned tag)
{
  const PER_ChoiceInfo& ci = ChoiceInfo(m_info);
  // An out-of-range tag is refused and leaves the current selection intact.
  if (tag >= ci.altCount)
    return false;
  Clear();
  m_tag = tag;
  const PER_TypeInfo& t = *ci.alts[tag].type;
  // Null alternatives get no object; Checked hands out a shared PASN_Null for them instead.
  if (t.kind != PER_Kind::Null)
    m_object = t.ops->create();
  return true;
}

unsigned PASN_Choice::GetAlternativeCount() const
{
  return ChoiceInfo(m_info).altCount;
}

// Tells "no selection" apart from a selected tag that IsValid does not accept.
const char* PASN_Choice::GetTagName() const
{
  if (m_tag == NoTag)
    return "<none>";
  if (!IsValid())
    return "<unknown>";
  return ChoiceInfo(m_info).alts[m_tag].name;
}

// Guards typed access. The requested ops must match those of the selected alternative's type,
// otherwise a PASN_UsageError is thrown rather than the object being reinterpreted.
void* PASN_Choice::Checked(const PER_ObjectOps* ops)
{
  if (!IsValid())
    throw PASN_UsageError(std::string("no known alternative selected in ") + m_info->name);
  const PER_TypeInfo& t = *ChoiceInfo(m_info).alts[m_tag].type;
  if (t.ops != ops)
    throw PASN_UsageError(std::string("alternative ") + GetTagName() + " of " + m_info->name + " read as another type");
  // A selected alternative with no object gets one function-local PASN_Null, shared by every such
  // call.
  if (!m_object) {
    static PASN_Null null;
    return &null;
  }
  return m_object;
}

// ------------------------------------------------------------------------------------------------
// Value notation

namespace {

void Indent(std::ostream& out, int n)
{
  for (int i = 0; i < n; ++i)
    out << "  ";
}

// Writes bytes in ASN.1 hstring form, so {0x0A, 0xFF} prints as '0AFF'H.
void PrintHex(std::ostream& out, const uint8_t* p, size_t n)
{
  static const char digits[] = "0123456789ABCDEF";
  out << '\'';
  for (size_t i = 0; i < n; ++i)
    out << digits[p[i] >> 4] << digits[p[i] & 15];
  out << "'H";
}

// Doubles embedded quotes and escapes bytes outside printable ASCII as \xNN. So a"b prints as
// "a""b" and a tab as \x09.
void PrintQuoted(std::ostream& out, const std::string& s)
{
  out << '"';
  for (unsigned char c : s) {
    if (c == '"')
      out << "\"\"";
    else if (c >= 0x20 && c < 0x7F)
      out << c;
    else {
      static const char digits[] = "0123456789ABCDEF";
      out << "\\x" << digits[c >> 4] << digits[c & 15];
    }
  }
  out << '"';
}

// Declared ahead because Print and PrintSequence call each other.
void Print(std::ostream& out, const void* obj, const PER_TypeInfo& t, int indent);

// Each field is found at its byte offset from the sequence object, and absent optional fields are
// skipped.
void PrintSequence(std::ostream& out, const void* obj, const PER_TypeInfo& t, int indent)
{
  auto& si = *static_cast<const PER_SequenceInfo*>(t.detail);
  auto& seq = *static_cast<const PASN_Sequence*>(obj);
  bool any = false;
  for (unsigned i = 0; i < si.fieldCount; ++i) {
    const PER_FieldInfo& f = si.fields[i];
    // A negative optionIndex marks a mandatory field, which is always printed.
    if (f.optionIndex >= 0 && !seq.HasOptionalField(f.optionIndex))
      continue;
    // The first printed item opens the brace and each later one is preceded by a comma, so no
    // trailing comma appears.
    out << (any ? ",\n" : "{\n");
    any = true;
    Indent(out, indent + 1);
    out << f.name << ' ';
    Print(out, static_cast<const char*>(obj) + f.offset, *f.type, indent + 1);
  }
  // Extensions held only as raw bytes are printed after the known fields, as ASN.1 comments with
  // their index and hex contents.
  if (const PER_ExtensionRecord* rec = seq.GetExtensionRecord()) {
    for (auto& u : rec->unknown) {
      out << (any ? ",\n" : "{\n");
      any = true;
      Indent(out, indent + 1);
      out << "-- unknown extension " << u.first << ": ";
      PrintHex(out, u.second.data(), u.second.size());
    }
  }
  // A sequence with nothing to print becomes "{ }" on one line.
  if (!any) {
    out << "{ }";
    return;
  }
  out << '\n';
  Indent(out, indent);
  out << '}';
}

// Dispatches on the descriptor kind and casts obj to that kind's value class, so obj must really
// be of the type t describes.
void Print(std::ostream& out, const void* obj, const PER_TypeInfo& t, int indent)
{
  switch (t.kind) {
    case PER_Kind::Null:
      out << "NULL";
      return;
    case PER_Kind::Boolean:
      out << (static_cast<const PASN_Boolean*>(obj)->GetValue() ? "TRUE" : "FALSE");
      return;
    case PER_Kind::Integer:
      out << static_cast<const PASN_Integer*>(obj)->GetValue();
      return;
    case PER_Kind::Enumerated: {
      auto& e = *static_cast<const PER_EnumInfo*>(t.detail);
      unsigned v = static_cast<const PASN_Enumeration*>(obj)->GetValue();
      // Prints the name whose value matches, or the bare number when no name matches.
      for (unsigned i = 0; i < e.count; ++i)
        if (unsigned(e.values[i]) == v) {
          out << e.names[i];
          return;
        }
      out << v;
      return;
    }
    case PER_Kind::BitString: {
      auto& b = *static_cast<const PASN_BitString*>(obj);
      out << '\'';
      // Bits print from bit 0 onward, so a 3-bit string with only bit 0 set prints as '100'B.
      for (unsigned i = 0; i < b.GetSize(); ++i)
        out << (b[i] ? '1' : '0');
      out << "'B";
      return;
    }
    case PER_Kind::OctetString: {
      auto& v = static_cast<const PASN_OctetString*>(obj)->GetValue();
      PrintHex(out, v.data(), v.size());
      return;
    }
    case PER_Kind::OpenType: {
      auto& v = static_cast<const PASN_OctetString*>(obj)->GetValue();
      PrintHex(out, v.data(), v.size());
      // When the descriptor names an inner type, the octets are decoded into a temporary value. On
      // success it is printed as a trailing comment; on failure only the hex remains. The
      // temporary is destroyed either way.
      if (t.detail) {
        auto& inner = *static_cast<const PER_TypeInfo*>(t.detail);
        void* value = inner.ops->create();
        if (PER_DecodeValue(value, inner, v.data(), v.size())) {
          out << "  -- ";
          if (inner.name && *inner.name)
            out << inner.name << ' ';
          Print(out, value, inner, indent);
        }
        inner.ops->destroy(value);
      }
      return;
    }
    case PER_Kind::ObjectId: {
      out << "{ ";
      // Arcs print space-separated inside braces, as { 1 2 3 }.
      for (uint32_t a : static_cast<const PASN_ObjectId*>(obj)->GetValue())
        out << a << ' ';
      out << '}';
      return;
    }
    case PER_Kind::KnownMultiplierString:
    case PER_Kind::GeneralString:
      PrintQuoted(out, static_cast<const PASN_OctetCharString*>(obj)->GetValue());
      return;
    case PER_Kind::BMPString:
      // BMP text is converted to UTF-8 first, so any non-ASCII character shows as \x escapes of
      // its UTF-8 bytes.
      PrintQuoted(out, static_cast<const PASN_BMPString*>(obj)->AsUtf8());
      return;
    case PER_Kind::Sequence:
      PrintSequence(out, obj, t, indent);
      return;
    case PER_Kind::Choice: {
      auto& c = *static_cast<const PASN_Choice*>(obj);
      auto& ci = *static_cast<const PER_ChoiceInfo*>(t.detail);
      // A valid alternative prints as name : value. NoTag prints as a comment, and any other tag
      // prints as a comment with its raw contents when they were kept.
      if (c.IsValid()) {
        out << c.GetTagName() << " : ";
        const PER_TypeInfo& at = *ci.alts[c.GetTag()].type;
        if (at.kind == PER_Kind::Null)
          out << "NULL";
        else
          Print(out, c.GetValuePointer(), at, indent);
      } else if (c.GetTag() == PASN_Choice::NoTag) {
        out << "-- no alternative";
      } else {
        out << "-- unknown alternative " << c.GetTag() << ": ";
        if (auto* raw = c.GetUnknownContents())
          PrintHex(out, raw->data(), raw->size());
      }
      return;
    }
    case PER_Kind::Array: {
      auto& ai = *static_cast<const PER_ArrayInfo*>(t.detail);
      // The array ops take a non-const pointer, hence the cast; the array is only printed here.
      void* arr = const_cast<void*>(obj);
      size_t n = ai.ops->size(arr);
      if (n == 0) {
        out << "{ }";
        return;
      }
      out << "{\n";
      for (size_t i = 0; i < n; ++i) {
        Indent(out, indent + 1);
        Print(out, ai.ops->at(arr, i), *ai.element, indent + 1);
        // Every element except the last is followed by a comma.
        out << (i + 1 < n ? ",\n" : "\n");
      }
      Indent(out, indent);
      out << '}';
      return;
    }
  }
}

}  // namespace

// The indent counts two-space levels, applied to nested lines and the closing brace.
void PER_PrintValue(std::ostream& out, const void* obj, const PER_TypeInfo& info, int indent)
{
  Print(out, obj, info, indent);
}

// Renders at indent level zero into a string.
std::string PER_ValueToString(const void* obj, const PER_TypeInfo& info)
{
  std::ostringstream s;
  Print(s, obj, info, 0);
  return s.str();
}
