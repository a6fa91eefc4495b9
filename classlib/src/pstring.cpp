// Byte strings and the string and byte containers.
#include <ptlib/pstring.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <cstdio>
#include <ostream>

namespace {

// Only these six ASCII bytes count as space, whatever locale is set.
bool IsAsciiSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// First byte of a GBK double-byte character: the byte after it belongs to the same character
// and may lie in the ASCII letter range, so the case operations must not touch it.
bool IsGbkLeadByte(char c)
{
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x81 && u <= 0xFE;
}

std::string MapAsciiCase(std::string_view in, bool upper)
{
  // Only ASCII letters change case. Bytes 0x80 and above are never altered.
  std::string out(in);
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    // Every byte from 0x81 to 0xFE also skips the byte after it, so "\x81a" keeps its 'a'. A lead
    // byte at the very end simply ends the loop.
    if (IsGbkLeadByte(c)) {
      ++i;  // keep the trail byte as it is
      continue;
    }
    if (upper && c >= 'a' && c <= 'z')
      out[i] = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

PObject::Comparison ToComparison(int r)
{
  // This maps any sign-carrying int to the three comparison values. Only the sign matters, not the
  // magnitude.
  return r < 0 ? PObject::LessThan : (r > 0 ? PObject::GreaterThan : PObject::EqualTo);
}

PObject::Comparison CompareBytewise(std::string_view a, std::string_view b)
{
  return ToComparison(a.compare(b));
}

// Clips the window [start, start + len) to [0, size); returns the first index and the count.
std::pair<size_t, size_t> ClipWindow(PINDEX start, PINDEX len, size_t size)
{
  // The arithmetic is done in 64 bits, so negative starts and huge lengths clamp instead of
  // wrapping. For example, start -2 and len 5 on size 10 give first 0 and count 3, and start 8 and
  // len 5 give first 8 and count 2.
  PInt64 first = start;
  PInt64 last = static_cast<PInt64>(start) + len;  // exclusive, cannot overflow in 64 bits
  first = std::clamp<PInt64>(first, 0, static_cast<PInt64>(size));
  // Clamping last to at least first makes a negative length produce a count of 0.
  last = std::clamp<PInt64>(last, first, static_cast<PInt64>(size));
  return {static_cast<size_t>(first), static_cast<size_t>(last - first)};
}

int DigitValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  // 99 is at least any allowed base (at most 36), so a non-digit always stops the digit loop.
  return 99;
}

// Parses [space][sign]digits; the magnitude saturates at the largest 64-bit value.
struct ParsedInteger {
  bool negative = false;
  PUInt64 magnitude = 0;
};

ParsedInteger ParseInteger(const std::string &s, unsigned base)
{
  ParsedInteger result;
  // An invalid base asserts and yields magnitude 0 with no sign, so every conversion then returns
  // 0.
  if (!PAssert(base >= 2 && base <= 36, PInvalidParameter))
    return result;
  size_t i = 0;
  while (i < s.size() && IsAsciiSpace(s[i]))
    ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    result.negative = s[i] == '-';
    ++i;
  }
  // "0x" is skipped only in base 16 and only when a hex digit follows. "0x" alone or "0xg"
  // therefore parses the '0' and stops at 'x', giving 0.
  if (base == 16 && i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      DigitValue(s[i + 2]) < 16)
    i += 2;
  for (; i < s.size(); ++i) {
    int d = DigitValue(s[i]);
    if (d >= static_cast<int>(base))
      break;
    // This checks for overflow before multiplying. Once the value is saturated, UINT64_MAX exceeds
    // (UINT64_MAX - d) / base for any base of 2 or more, so it stays at the maximum.
    if (result.magnitude > (UINT64_MAX - d) / base)
      result.magnitude = UINT64_MAX;
    else
      result.magnitude = result.magnitude * base + d;
  }
  return result;
}

template <typename T>
T ToSigned(const ParsedInteger &p)
{
  constexpr PUInt64 maxPositive = static_cast<PUInt64>(std::numeric_limits<T>::max());
  if (p.negative) {
    // A magnitude one past the maximum takes this branch and returns the exact minimum. For
    // example, "-9223372036854775808" becomes INT64_MIN, and any larger magnitude also clamps
    // there.
    if (p.magnitude > maxPositive)
      return std::numeric_limits<T>::min();
    // Here the magnitude fits in T, so negating after the cast cannot overflow.
    return -static_cast<T>(p.magnitude);
  }
  return p.magnitude > maxPositive ? std::numeric_limits<T>::max() : static_cast<T>(p.magnitude);
}

template <typename T>
T ToUnsigned(const ParsedInteger &p)
{
  // Any negative text clamps to 0 rather than wrapping, so "-5" gives 0.
  if (p.negative)
    return 0;
  return p.magnitude > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max() : static_cast<T>(p.magnitude);
}

template <typename T>
std::string DecimalText(T value)
{
  char buf[32];
  // to_chars ignores the locale, and 32 bytes hold any 64-bit value with its sign (at most 20
  // characters).
  auto r = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, r.ptr);
}

}  // namespace

// --- construction and assignment -----------------------------------------------------------

PString::PString(const char *cstr) : data_(cstr != nullptr ? cstr : "") {}

PString::PString(const char *bytes, PINDEX len)
{
  // A null pointer or a non-positive length gives an empty string. Embedded NUL bytes within len
  // are kept.
  if (bytes != nullptr && len > 0)
    data_.assign(bytes, static_cast<size_t>(len));
}

PString::~PString() = default;

PString &PString::operator=(const char *cstr)
{
  data_ = cstr != nullptr ? cstr : "";
  return *this;
}

PString &PString::operator=(const std::string &str)
{
  data_ = str;
  return *this;
}

PString &PString::operator=(char c)
{
  data_.assign(1, c);
  return *this;
}

PString &PString::operator=(short value)
{
  // Every narrower integer type widens to the 64-bit overloads, so all of them format the same
  // way.
  return *this = static_cast<long long>(value);
}
PString &PString::operator=(unsigned short value)
{
  return *this = static_cast<unsigned long long>(value);
}
PString &PString::operator=(int value)
{
  return *this = static_cast<long long>(value);
}
PString &PString::operator=(unsigned value)
{
  return *this = static_cast<unsigned long long>(value);
}
PString &PString::operator=(long value)
{
  return *this = static_cast<long long>(value);
}
PString &PString::operator=(unsigned long value)
{
  return *this = static_cast<unsigned long long>(value);
}

PString &PString::operator=(long long value)
{
  data_ = DecimalText(value);
  return *this;
}

PString &PString::operator=(unsigned long long value)
{
  data_ = DecimalText(value);
  return *this;
}

// --- size and access -------------------------------------------------------------------------

char PString::operator[](PINDEX index) const
{
  // Reads outside the string return '\0' instead of asserting.
  if (index < 0 || static_cast<size_t>(index) >= data_.size())
    return '\0';
  return data_[static_cast<size_t>(index)];
}

char &PString::operator[](PINDEX index)
{
  if (index < 0 || static_cast<size_t>(index) >= data_.size()) {
    // Reading s[s.GetLength()] on a non-const string must not change its length.
    thread_local char scratch;
    // The scratch byte is reset on each call and belongs to the thread, so a write through it is
    // discarded. It never reaches the string, and other threads cannot see it.
    scratch = '\0';
    return scratch;
  }
  return data_[static_cast<size_t>(index)];
}

char *PString::GetPointer(PINDEX minSize)
{
  // The buffer only grows, padded with NULs, and is never shortened. The pointer stays valid until
  // the string is next changed.
  if (minSize > 0 && data_.size() < static_cast<size_t>(minSize))
    data_.resize(static_cast<size_t>(minSize), '\0');
  return data_.data();
}

void PString::MakeMinimumSize()
{
  // After C text has been written into a GetPointer buffer, this cuts the length at the first NUL.
  // For example, GetPointer(16) followed by writing "abc" turns length 16 into 3.
  data_.resize(std::strlen(data_.c_str()));
}

BOOL PString::SetSize(PINDEX size)
{
  if (!PAssert(size >= 0, PInvalidParameter))
    return FALSE;
  data_.resize(static_cast<size_t>(size), '\0');
  return TRUE;
}

// --- concatenation -------------------------------------------------------------------------

PString &PString::operator+=(const PString &str)
{
  data_ += str.data_;
  return *this;
}

PString &PString::operator+=(const char *cstr)
{
  if (cstr != nullptr)
    data_ += cstr;
  return *this;
}

PString &PString::operator+=(char c)
{
  data_ += c;
  return *this;
}

PString &PString::operator&=(const PString &str)
{
  // A single space is added only when both sides are non-empty. "a" & "b" gives "a b", while "" &
  // "b" gives "b".
  if (!data_.empty() && !str.data_.empty())
    data_ += ' ';
  data_ += str.data_;
  return *this;
}

PString &PString::operator&=(const char *cstr)
{
  return *this &= PString(cstr);
}

PString operator+(const PString &a, const PString &b)
{
  return PString(a) += b;
}
PString operator+(const PString &a, const char *b)
{
  return PString(a) += b;
}
PString operator+(const char *a, const PString &b)
{
  return PString(a) += b;
}
PString operator+(const PString &a, char b)
{
  return PString(a) += b;
}
PString operator+(char a, const PString &b)
{
  return PString(a) += b;
}
PString operator&(const PString &a, const PString &b)
{
  return PString(a) &= b;
}
PString operator&(const PString &a, const char *b)
{
  return PString(a) &= b;
}
PString operator&(const char *a, const PString &b)
{
  return PString(a) &= b;
}

// --- comparison ----------------------------------------------------------------------------

PObject::Comparison PString::CompareViews(std::string_view a, std::string_view b) const
{
  // All ordering of two strings goes through this virtual hook, so Compare, CompareBytes and
  // NumCompare all take on a subclass's rule.
  return CompareBytewise(a, b);
}

PObject::Comparison PString::Compare(const PObject &obj) const
{
  const PString *other = dynamic_cast<const PString *>(&obj);
  // Against a non-string object, the comparison falls back to the base's address ordering.
  if (other == nullptr)
    return PObject::Compare(obj);
  return CompareViews(data_, other->data_);
}

PObject::Comparison PString::CompareBytes(const char *bytes, size_t len) const
{
  // A null pointer compares as the empty string, whatever len says.
  return CompareViews(data_, std::string_view(bytes != nullptr ? bytes : "", bytes ? len : 0));
}

PObject::Comparison PString::CompareCaseless(const PString &str) const
{
  // Both sides are lowercased here directly, so this is caseless even for a plain PString and does
  // not use the CompareViews hook.
  return CompareBytewise(MapAsciiCase(data_, false), MapAsciiCase(str.data_, false));
}

PObject::Comparison PString::NumCompare(const PString &str, PINDEX count, PINDEX offset) const
{
  // A negative count or offset yields LessThan without comparing anything.
  if (offset < 0 || count < 0)
    return LessThan;
  std::string_view mine(data_);
  mine = mine.substr(std::min(static_cast<size_t>(offset), mine.size()));
  // This compares count bytes of this string, starting at offset, against the first count bytes of
  // str. For example, "abcdef".NumCompare("cd", 2, 2) compares "cd" with "cd" and gives EqualTo.
  mine = mine.substr(0, static_cast<size_t>(count));
  std::string_view theirs = std::string_view(str.data_).substr(0, static_cast<size_t>(count));
  return CompareViews(mine, theirs);
}

PObject::Comparison PCaselessString::CompareViews(std::string_view a, std::string_view b) const
{
  // PCaselessString overrides the hook so that every comparison routed through CompareViews folds
  // ASCII case.
  return CompareBytewise(MapAsciiCase(a, false), MapAsciiCase(b, false));
}

PObject *PCaselessString::Clone() const
{
  return new PCaselessString(*this);
}

namespace {
size_t CStrLen(const char *s)
{
  return s != nullptr ? std::strlen(s) : 0;
}
}  // namespace

bool operator==(const PString &a, const PString &b)
{
  // The operators call Compare on the left operand, so a PCaselessString on the left makes the
  // comparison caseless.
  return a.Compare(b) == PObject::EqualTo;
}
bool operator!=(const PString &a, const PString &b)
{
  return a.Compare(b) != PObject::EqualTo;
}
bool operator<(const PString &a, const PString &b)
{
  return a.Compare(b) == PObject::LessThan;
}
bool operator>(const PString &a, const PString &b)
{
  return a.Compare(b) == PObject::GreaterThan;
}
bool operator<=(const PString &a, const PString &b)
{
  return a.Compare(b) != PObject::GreaterThan;
}
bool operator>=(const PString &a, const PString &b)
{
  return a.Compare(b) != PObject::LessThan;
}

bool operator==(const PString &a, const char *b)
{
  // The char* forms go through CompareBytes, which reaches the same CompareViews hook. A null
  // pointer counts as "".
  return a.CompareBytes(b, CStrLen(b)) == PObject::EqualTo;
}
bool operator!=(const PString &a, const char *b)
{
  return !(a == b);
}
bool operator<(const PString &a, const char *b)
{
  return a.CompareBytes(b, CStrLen(b)) == PObject::LessThan;
}
bool operator>(const PString &a, const char *b)
{
  return a.CompareBytes(b, CStrLen(b)) == PObject::GreaterThan;
}
bool operator<=(const PString &a, const char *b)
{
  return !(a > b);
}
bool operator>=(const PString &a, const char *b)
{
  return !(a < b);
}
bool operator==(const char *a, const PString &b)
{
  return b == a;
}
bool operator!=(const char *a, const PString &b)
{
  return b != a;
}
bool operator<(const char *a, const PString &b)
{
  // With the operands swapped, a < b is asked as b > a, so the PString's own rule still decides.
  return b > a;
}
bool operator>(const char *a, const PString &b)
{
  return b < a;
}
bool operator<=(const char *a, const PString &b)
{
  return b >= a;
}
bool operator>=(const char *a, const PString &b)
{
  return b <= a;
}

// --- searching -----------------------------------------------------------------------------

namespace {
PINDEX ToIndex(size_t pos)
{
  // std::string's npos and any position past P_MAX_INDEX both become P_MAX_INDEX, the "not found"
  // value.
  return pos == std::string::npos || pos > static_cast<size_t>(P_MAX_INDEX) ? P_MAX_INDEX : static_cast<PINDEX>(pos);
}
}  // namespace

PINDEX PString::Find(char ch, PINDEX offset) const
{
  if (offset < 0)
    offset = 0;
  return ToIndex(data_.find(ch, static_cast<size_t>(offset)));
}

PINDEX PString::Find(const char *cstr, PINDEX offset) const
{
  // An empty or null needle reports not found. std::string::find would instead match at the
  // offset.
  if (cstr == nullptr || *cstr == '\0')
    return P_MAX_INDEX;
  if (offset < 0)
    offset = 0;
  return ToIndex(data_.find(cstr, static_cast<size_t>(offset)));
}

PINDEX PString::FindLast(char ch, PINDEX offset) const
{
  // For FindLast, offset is the last start position considered. Offsets past the end search the
  // whole string, and a negative offset finds nothing.
  if (offset < 0)
    return P_MAX_INDEX;
  return ToIndex(data_.rfind(ch, static_cast<size_t>(offset)));
}

PINDEX PString::FindLast(const char *cstr, PINDEX offset) const
{
  if (cstr == nullptr || *cstr == '\0' || offset < 0)
    return P_MAX_INDEX;
  return ToIndex(data_.rfind(cstr, static_cast<size_t>(offset)));
}

PINDEX PString::FindOneOf(const char *chars, PINDEX offset) const
{
  if (chars == nullptr || *chars == '\0')
    return P_MAX_INDEX;
  if (offset < 0)
    offset = 0;
  return ToIndex(data_.find_first_of(chars, static_cast<size_t>(offset)));
}

void PString::Replace(const PString &target, const PString &subs, BOOL all, PINDEX offset)
{
  // An empty target is ignored; otherwise it would match at every position.
  if (target.IsEmpty())
    return;
  size_t pos = static_cast<size_t>(std::max(offset, 0));
  while ((pos = data_.find(target.data_, pos)) != std::string::npos) {
    data_.replace(pos, target.data_.size(), subs.data_);
    // The search resumes after the inserted text, so replacing "a" with "aa" in "aa" gives "aaaa"
    // instead of looping.
    pos += subs.data_.size();
    if (!all)
      break;
  }
}

void PString::Delete(PINDEX start, PINDEX len)
{
  auto [first, count] = ClipWindow(start, len, data_.size());
  // Out-of-range parts of the window are clipped, so deleting past the end removes only what
  // exists.
  data_.erase(first, count);
}

void PString::Splice(const char *cstr, PINDEX pos, PINDEX len)
{
  auto [first, count] = ClipWindow(pos, len, data_.size());
  // The clipped window is replaced by cstr. A pos at or past the end appends, and a null cstr just
  // deletes the window.
  data_.replace(first, count, cstr != nullptr ? cstr : "");
}

// --- sub-strings ---------------------------------------------------------------------------

PString PString::Left(PINDEX len) const
{
  auto [first, count] = ClipWindow(0, len, data_.size());
  return PString(data_.substr(first, count));
}

PString PString::Right(PINDEX len) const
{
  // A non-positive length gives an empty string, and a length beyond the size gives the whole
  // string.
  if (len <= 0)
    return PString();
  size_t n = std::min(static_cast<size_t>(len), data_.size());
  return PString(data_.substr(data_.size() - n));
}

PString PString::Mid(PINDEX start, PINDEX len) const
{
  auto [first, count] = ClipWindow(start, len, data_.size());
  return PString(data_.substr(first, count));
}

PString PString::LeftTrim() const
{
  size_t i = 0;
  while (i < data_.size() && IsAsciiSpace(data_[i]))
    ++i;
  return PString(data_.substr(i));
}

PString PString::RightTrim() const
{
  size_t n = data_.size();
  while (n > 0 && IsAsciiSpace(data_[n - 1]))
    --n;
  return PString(data_.substr(0, n));
}

PString PString::Trim() const
{
  // Each trim returns a new string and leaves this one untouched.
  return LeftTrim().RightTrim();
}

PString PString::ToUpper() const
{
  return PString(MapAsciiCase(data_, true));
}

PString PString::ToLower() const
{
  return PString(MapAsciiCase(data_, false));
}

PStringArray PString::Tokenise(const char *separators, BOOL onePerSeparator) const
{
  PStringArray tokens;
  std::string_view seps(separators != nullptr ? separators : "");
  // An empty string yields no tokens, even in onePerSeparator mode.
  if (data_.empty())
    return tokens;
  if (seps.empty()) {
    tokens.AppendString(*this);
    return tokens;
  }
  size_t start = 0;
  for (;;) {
    size_t pos = data_.find_first_of(seps, start);
    std::string token = data_.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    // With onePerSeparator, empty tokens are kept: "a,,b" split on "," gives "a", "", "b", and
    // "a," gives "a", "". Otherwise they are dropped, giving "a", "b".
    if (onePerSeparator || !token.empty())
      tokens.AppendString(PString(std::move(token)));
    if (pos == std::string::npos)
      break;
    start = pos + 1;
  }
  return tokens;
}

PStringArray PString::Lines() const
{
  PStringArray lines;
  size_t start = 0;
  while (start < data_.size()) {
    size_t pos = data_.find_first_of("\r\n", start);
    if (pos == std::string::npos) {
      lines.AppendString(PString(data_.substr(start)));
      break;
    }
    lines.AppendString(PString(data_.substr(start, pos - start)));
    start = pos + 1;
    // CRLF counts as one break, while a lone CR or LF is one break each. "a\r\nb\n" gives "a" and
    // "b" with no trailing empty line, and "a\n\nb" gives "a", "", "b".
    if (data_[pos] == '\r' && start < data_.size() && data_[start] == '\n')
      ++start;
  }
  return lines;
}

// --- numbers -------------------------------------------------------------------------------

long PString::AsInteger(unsigned base) const
{
  return ToSigned<long>(ParseInteger(data_, base));
}

PInt64 PString::AsInt64(unsigned base) const
{
  return ToSigned<PInt64>(ParseInteger(data_, base));
}

unsigned long PString::AsUnsigned(unsigned base) const
{
  return ToUnsigned<unsigned long>(ParseInteger(data_, base));
}

PUInt64 PString::AsUnsigned64(unsigned base) const
{
  return ToUnsigned<PUInt64>(ParseInteger(data_, base));
}

double PString::AsReal() const
{
  // The "C" locale, so that the decimal point is '.' whatever locale the program has set.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // Parsing stops at the first byte that cannot continue a number, and text with no number gives
  // 0.
  return strtod_l(data_.c_str(), nullptr, cLocale);
}

// --- formatting ----------------------------------------------------------------------------

PString &PString::vsprintf(const char *fmt, va_list args)
{
  if (fmt == nullptr)
    return *this;
  va_list copy;
  // The first attempt uses a copy, so that args can still be walked for the second pass.
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof(small), fmt, copy);
  va_end(copy);
  if (n < 0)
    return *this;
  // n excludes the terminator, so n < 256 means the whole output fit in the stack buffer.
  if (static_cast<size_t>(n) < sizeof(small)) {
    data_.append(small, static_cast<size_t>(n));
    return *this;
  }
  size_t old = data_.size();
  // There is room for n bytes plus the NUL that vsnprintf writes, and the NUL is trimmed
  // afterwards. Output is appended to the existing text, not written over it.
  data_.resize(old + static_cast<size_t>(n) + 1);
  std::vsnprintf(data_.data() + old, static_cast<size_t>(n) + 1, fmt, args);
  data_.resize(old + static_cast<size_t>(n));
  return *this;
}

PString &PString::sprintf(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vsprintf(fmt, args);
  va_end(args);
  return *this;
}

PString PString::pvsprintf(const char *fmt, va_list args)
{
  PString str;
  str.vsprintf(fmt, args);
  return str;
}

PString PString::psprintf(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  PString str = pvsprintf(fmt, args);
  va_end(args);
  return str;
}

PString pvsprintf(const char *fmt, va_list args)
{
  return PString::pvsprintf(fmt, args);
}

PString psprintf(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  PString str = PString::pvsprintf(fmt, args);
  va_end(args);
  return str;
}

PObject *PString::Clone() const
{
  return new PString(*this);
}

void PString::PrintOn(std::ostream &strm) const
{
  strm.write(data_.data(), static_cast<std::streamsize>(data_.size()));
}

std::ostream &operator<<(std::ostream &strm, const PString &str)
{
  str.PrintOn(strm);
  return strm;
}

// --- string containers ---------------------------------------------------------------------

PStringCollection::PStringCollection(PINDEX count, const char *const *cstrs)
{
  // A null array gives an empty collection, whatever count is.
  for (PINDEX i = 0; cstrs != nullptr && i < count; ++i)
    items_.emplace_back(cstrs[i]);
}

const PString &PStringCollection::operator[](PINDEX index) const
{
  static const PString empty;
  // An out-of-range index asserts and returns a shared empty string. GetAt instead returns an
  // empty copy without asserting.
  if (!PAssert(index >= 0 && static_cast<size_t>(index) < items_.size(), PInvalidArrayIndex))
    return empty;
  return items_[static_cast<size_t>(index)];
}

PString PStringCollection::GetAt(PINDEX index) const
{
  if (index < 0 || static_cast<size_t>(index) >= items_.size())
    return PString();
  return items_[static_cast<size_t>(index)];
}

PINDEX PStringCollection::AppendString(const PString &str)
{
  items_.push_back(str);
  return static_cast<PINDEX>(items_.size() - 1);
}

PINDEX PStringCollection::InsertAt(PINDEX index, const PString &str)
{
  // A negative index inserts at the front and one past the end appends. The returned index is
  // where the string actually landed.
  index = std::clamp<PINDEX>(index, 0, GetSize());
  items_.insert(items_.begin() + index, str);
  return index;
}

BOOL PStringCollection::RemoveAt(PINDEX index)
{
  if (index < 0 || static_cast<size_t>(index) >= items_.size())
    return FALSE;
  items_.erase(items_.begin() + index);
  return TRUE;
}

PINDEX PStringCollection::GetStringsIndex(const PString &str) const
{
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == str)
      return static_cast<PINDEX>(i);
  return P_MAX_INDEX;
}

PString PStringCollection::Join(const char *separator) const
{
  PString result;
  for (size_t i = 0; i < items_.size(); ++i) {
    // The separator goes only between items. A null separator adds nothing, because += skips null.
    if (i > 0)
      result += separator;
    result += items_[i];
  }
  return result;
}

void PStringCollection::PrintOn(std::ostream &strm) const
{
  strm << Join("\n");
}

BOOL PStringArray::SetSize(PINDEX newSize)
{
  if (!PAssert(newSize >= 0, PInvalidParameter))
    return FALSE;
  items_.resize(static_cast<size_t>(newSize));
  return TRUE;
}

PString &PStringArray::operator[](PINDEX index)
{
  // A negative index asserts and is treated as 0. An index past the end grows the array with empty
  // strings.
  if (!PAssert(index >= 0, PInvalidArrayIndex))
    index = 0;
  if (static_cast<size_t>(index) >= items_.size())
    items_.resize(static_cast<size_t>(index) + 1);
  return items_[static_cast<size_t>(index)];
}

BOOL PStringArray::SetAt(PINDEX index, const PString &str)
{
  if (index < 0)
    return FALSE;
  (*this)[index] = str;
  return TRUE;
}

// --- byte array ----------------------------------------------------------------------------

BOOL PBYTEArray::SetSize(PINDEX newSize)
{
  if (!PAssert(newSize >= 0, PInvalidParameter))
    return FALSE;
  bytes_.resize(static_cast<size_t>(newSize), 0);
  return TRUE;
}

BYTE *PBYTEArray::GetPointer(PINDEX minSize)
{
  // The buffer grows with zero bytes and is never shortened.
  if (minSize > 0 && bytes_.size() < static_cast<size_t>(minSize))
    bytes_.resize(static_cast<size_t>(minSize), 0);
  return bytes_.data();
}

BYTE PBYTEArray::operator[](PINDEX index) const
{
  // Reads outside the array give 0 and never grow it, unlike the non-const operator.
  if (index < 0 || static_cast<size_t>(index) >= bytes_.size())
    return 0;
  return bytes_[static_cast<size_t>(index)];
}

BYTE &PBYTEArray::operator[](PINDEX index)
{
  if (!PAssert(index >= 0, PInvalidArrayIndex))
    index = 0;
  // Writing past the end grows the array, padding it with zero bytes.
  if (static_cast<size_t>(index) >= bytes_.size())
    bytes_.resize(static_cast<size_t>(index) + 1, 0);
  return bytes_[static_cast<size_t>(index)];
}

PObject::Comparison PBYTEArray::Compare(const PObject &obj) const
{
  const PBYTEArray *other = dynamic_cast<const PBYTEArray *>(&obj);
  if (other == nullptr)
    return PObject::Compare(obj);
  std::string_view a(reinterpret_cast<const char *>(bytes_.data()), bytes_.size());
  std::string_view b(reinterpret_cast<const char *>(other->bytes_.data()), other->bytes_.size());
  // The bytes are compared unsigned in lexicographic order, and a shorter prefix sorts first.
  return CompareBytewise(a, b);
}

void PBYTEArray::PrintOn(std::ostream &strm) const
{
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i > 0)
      strm << ' ';
    // Each byte is printed as two lowercase hex digits, separated by spaces, so {0x0A, 0xFF}
    // prints "0a ff".
    strm << hex[bytes_[i] >> 4] << hex[bytes_[i] & 15];
  }
}
