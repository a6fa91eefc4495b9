// The generic aligned-PER encoder and decoder: walks the descriptor tables of the generated types.
#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "h323/per.h"

namespace {

// Each SEQUENCE, CHOICE and SEQUENCE OF raises ctx.depth on entry and lowers it on success.
// Passing this limit stops the recursion through self-referential types on both the encode and the
// decode side.
constexpr unsigned kMaxDepth = 64;             // nesting of constructed values (recursive types)
// DecodeArray uses this as the item limit when an element can take zero bits, since the remaining
// input cannot bound the count then. It also caps the total item count at 16 times this value.
constexpr size_t kMaxZeroSizeItems = 1 << 16;  // cap for SEQUENCE OF items that may take no bits
// The PER fragment unit: a length of 16K or more is sent as 1 to 4 multiples of this, and another
// length always follows it.
constexpr size_t k16K = 16384;

// Example: range 5 gives bit_width(4) = 3 bits. Range 1 (or 0) gives 0 bits, because at most one
// value is possible.
unsigned BitsForRange(uint64_t range)
{  // bits for the values 0..range-1
  return range <= 1 ? 0 : unsigned(std::bit_width(range - 1));
}

// Examples: 0 and 255 give 1, 256 gives 2. The result stops at 8, which is enough for any 64-bit
// value.
unsigned OctetsFor(uint64_t value)
{  // octets of value as a non-negative binary integer, >= 1
  unsigned n = 1;
  while (n < 8 && (value >> (8 * n)) != 0)
    ++n;
  return n;
}

// Finds the smallest n with -2^(8n-1) <= value <= 2^(8n-1)-1, e.g. 127 gives 1, 128 gives 2, -128
// gives 1 and -129 gives 2. The loop stops at 8 without testing it, since every int64 fits in
// eight octets.
unsigned OctetsForSigned(int64_t value)
{  // octets of value in two's complement, >= 1
  unsigned n = 1;
  while (n < 8) {
    int64_t lo = -(int64_t(1) << (8 * n - 1));
    int64_t hi = (int64_t(1) << (8 * n - 1)) - 1;
    if (value >= lo && value <= hi)
      break;
    ++n;
  }
  return n;
}

// ------------------------------------------------------------------------------------------------

class Writer {
 public:
  // The bit position starts at the current end of buf, so encoding appends after whatever the
  // vector already holds.
  explicit Writer(std::vector<uint8_t>& buf) : m_buf(buf), m_bit(buf.size() * 8) {}

  // Writes the low n bits of value, most significant first, filling each octet from its high bit
  // down. Bits are ORed in, which relies on the zero fill from Ensure. Example: at bit 5,
  // PutBits(0b1011, 4) takes 3 bits (101) into bits 5..7, then the last 1 into the top bit of the
  // next octet.
  void PutBits(uint64_t value, unsigned n)
  {
    if (n == 0)
      return;
    Ensure(m_bit + n);
    while (n > 0) {
      size_t byte = m_bit >> 3;
      unsigned used = m_bit & 7;
      unsigned room = 8 - used;
      unsigned take = n < room ? n : room;
      // Picks the next take bits just below the ones already written.
      uint8_t bits = uint8_t((value >> (n - take)) & ((1u << take) - 1));
      m_buf[byte] |= uint8_t(bits << (room - take));
      m_bit += take;
      n -= take;
    }
  }
  void PutBit(bool b) { PutBits(b ? 1 : 0, 1); }
  // Rounds the position up to a multiple of 8. The skipped bits stay zero, and Ensure makes the
  // buffer reach the new position even if nothing else is written.
  void Align()
  {
    m_bit = (m_bit + 7) & ~size_t(7);
    Ensure(m_bit);
  }
  // memcpy writes at m_bit/8, so the position must already be a multiple of 8. PutOctetBits
  // handles the other case.
  void PutOctets(const uint8_t* data, size_t n)
  {  // octet-aligned position
    if (n == 0)
      return;
    Ensure(m_bit + 8 * n);
    std::memcpy(&m_buf[m_bit >> 3], data, n);
    m_bit += 8 * n;
  }
  // At an unaligned position each octet goes through PutBits, so it straddles two buffer octets.
  void PutOctetBits(const uint8_t* data, size_t n)
  {  // any position
    if ((m_bit & 7) == 0)
      return PutOctets(data, n);
    for (size_t i = 0; i < n; ++i)
      PutBits(data[i], 8);
  }
  size_t Bit() const { return m_bit; }
  std::vector<uint8_t>& Buffer() { return m_buf; }
  // Moves the write position without clearing bits already written past it. EncodeOpen shrinks the
  // buffer before rewinding, because PutBits only ORs.
  void SetBit(size_t bit) { m_bit = bit; }

 private:
  // Grows the buffer in steps (zero-filled); the caller trims it to the written length at the end.
  void Ensure(size_t bits)
  {
    // Growing to at least twice the size plus 64 keeps long runs of small writes from resizing at
    // every call.
    size_t bytes = (bits + 7) >> 3;
    if (bytes > m_buf.size())
      m_buf.resize(std::max(bytes, m_buf.size() * 2 + 64), 0);
  }
  std::vector<uint8_t>& m_buf;
  size_t m_bit;
};

class Reader {
 public:
  // base is the absolute bit offset of data[0] within the outermost input. Error reports add it,
  // so a sub-reader over open-type contents still reports positions in the whole message.
  Reader(const uint8_t* data, size_t size, size_t base) : m_data(data), m_end(size * 8), m_base(base) {}

  // Reads n bits MSB-first. With fewer than n bits left it returns false and leaves both the
  // position and value unchanged. Callers pass at most 64 bits.
  bool GetBits(unsigned n, uint64_t& value)
  {
    if (n > m_end - m_bit)
      return false;
    uint64_t v = 0;
    while (n > 0) {
      size_t byte = m_bit >> 3;
      unsigned used = m_bit & 7;
      unsigned room = 8 - used;
      unsigned take = n < room ? n : room;
      unsigned bits = (m_data[byte] >> (room - take)) & ((1u << take) - 1);
      v = (v << take) | bits;
      m_bit += take;
      n -= take;
    }
    value = v;
    return true;
  }
  bool GetBit(bool& b)
  {
    uint64_t v = 0;
    if (!GetBits(1, v))
      return false;
    b = v != 0;
    return true;
  }
  // Fails without moving if the padding would pass the end of the input.
  bool Align()
  {
    size_t aligned = (m_bit + 7) & ~size_t(7);
    if (aligned > m_end)
      return false;
    m_bit = aligned;
    return true;
  }
  // n octets at an octet-aligned position
  bool GetOctets(size_t n, const uint8_t*& p)
  {
    // The count is tested as remaining/8, which cannot overflow the way 8*n could. The returned p
    // points into the input without copying, so it is valid only as long as the input is.
    if (n > (m_end - m_bit) / 8)
      return false;
    p = m_data + (m_bit >> 3);
    m_bit += 8 * n;
    return true;
  }
  bool GetOctetBits(size_t n, uint8_t* out)
  {  // any position
    // The whole count is checked up front, so the per-octet GetBits calls in the unaligned loop
    // cannot run short; that is why their results are ignored.
    if (n > (m_end - m_bit) / 8)
      return false;
    if ((m_bit & 7) == 0) {
      std::memcpy(out, m_data + (m_bit >> 3), n);
      m_bit += 8 * n;
      return true;
    }
    for (size_t i = 0; i < n; ++i) {
      uint64_t v = 0;
      GetBits(8, v);
      out[i] = uint8_t(v);
    }
    return true;
  }
  size_t Remaining() const { return m_end - m_bit; }
  size_t Bit() const { return m_bit; }
  // Position within the outermost input; every error offset is taken from this.
  size_t AbsoluteBit() const { return m_base + m_bit; }
  size_t Base() const { return m_base; }
  const uint8_t* Data() const { return m_data; }

 private:
  const uint8_t* m_data;
  size_t m_end;
  size_t m_bit = 0;
  size_t m_base;
};

// Shared through one encode or decode call. error receives the failure details and may be null, in
// which case failures only return false. depth counts the current nesting of constructed values.
struct Context {
  PER_Error* error;
  unsigned depth = 0;
};

// Records where the decode failed and clears the path, so Within and WithinIndex can rebuild the
// path from the innermost field outward as callers return. It always returns false, so callers can
// return its result directly.
bool Fail(Context& ctx, size_t bit, const char* what)
{
  if (ctx.error) {
    ctx.error->bitOffset = bit;
    ctx.error->message = what;
    ctx.error->path.clear();
  }
  return false;
}

// The encode-side counterpart: a bad value has no input position, so the offset is 0.
bool FailValue(Context& ctx, const std::string& what)
{
  if (ctx.error) {
    ctx.error->bitOffset = 0;
    ctx.error->message = what;
    ctx.error->path.clear();
  }
  return false;
}

// Prefixes the error path with a field name (or an index) while a failure unwinds.
void Within(Context& ctx, const char* name)
{
  // Example: a failure in element 2 of field "items" inside field "body" unwinds as "[2]", then
  // "items[2]", then "body.items[2]". No dot is put before an index.
  if (!ctx.error)
    return;
  std::string& p = ctx.error->path;
  if (p.empty())
    p = name;
  else if (p[0] == '[')
    p = std::string(name) + p;
  else
    p = std::string(name) + "." + p;
}

// An index joins with a dot only before a field name, e.g. "[3]" before "name" gives "[3].name",
// but "[1]" before "[3]" gives "[1][3]".
void WithinIndex(Context& ctx, size_t i)
{
  if (!ctx.error)
    return;
  std::string& p = ctx.error->path;
  std::string idx = "[" + std::to_string(i) + "]";
  if (p.empty() || p[0] == '[')
    p = idx + p;
  else
    p = idx + "." + p;
}

// Views the bytes at offset inside obj as a T. The offset is a byte offset, like the field offsets
// in the descriptor tables.
template <class T>
T& At(void* obj, uint32_t offset)
{
  return *reinterpret_cast<T*>(static_cast<char*>(obj) + offset);
}

}  // namespace

// ------------------------------------------------------------------------------------------------

struct PER_Engine {
  // ---------------------------------------------------------------- numbers (encode)
  static void PutConstrainedWholeNumber(Writer& w, uint64_t value, uint64_t range)
  {
    // A range with a single value takes no bits at all.
    if (range == 1)
      return;
    // Up to 255 values use a minimal bit-field with no alignment, e.g. range 10 takes 4 bits.
    if (range <= 255)
      return w.PutBits(value, BitsForRange(range));
    // Exactly 256 values use one aligned octet. Up to 65536 values use two aligned octets.
    if (range == 256) {
      w.Align();
      return w.PutBits(value, 8);
    }
    if (range <= 65536) {
      w.Align();
      return w.PutBits(value, 16);
    }
    // indefinite-length case: octet count as a bit-field, then the octets, aligned
    unsigned max = OctetsFor(range - 1);
    // Example: for range 2^20, range-1 needs 3 octets, so max = 3 and the count minus one (0..2)
    // takes 2 bits. Value 70000 needs 3 octets, so it is written as the bits 10 followed by 24
    // aligned bits.
    unsigned n = OctetsFor(value);
    w.PutBits(n - 1, BitsForRange(max));
    w.Align();
    w.PutBits(value, 8 * n);
  }

  // Unconstrained length determinant; returns how many items the caller may write now (the whole
  // count, or a fragment of 16K..64K items that must be followed by another length).
  static size_t PutLength(Writer& w, size_t n)
  {
    // Every unconstrained length starts on an octet boundary. Examples: 100 becomes the single
    // octet 0x64, and 300 becomes 0x81 0x2C (0x8000 | 300).
    w.Align();
    if (n < 128) {
      w.PutBits(n, 8);
      return n;
    }
    if (n < k16K) {
      w.PutBits(0x8000 | n, 16);
      return n;
    }
    // Example: 40000 items give 40000/16384 = 2, so the octet 0xC2 covers 32768 items. The caller
    // then calls again with the 7232 left, and that short length ends the run. One length covers
    // at most four fragments (64K items).
    size_t m = std::min<size_t>(n / k16K, 4);
    w.PutBits(0xC0 | m, 8);
    return m * k16K;
  }

  static void PutNormallySmall(Writer& w, uint64_t n)
  {
    // A small value is a zero bit and six bits, e.g. 5 becomes 0 000101.
    if (n <= 63) {
      w.PutBits(n, 7);  // 0 bit + six bits
      return;
    }
    // A larger value is a one bit, then a length in octets, then the value octets; PutLength
    // aligns before the length.
    w.PutBit(true);
    unsigned octets = OctetsFor(n);
    PutLength(w, octets);
    w.PutBits(n, 8 * octets);
  }

  static void PutUnconstrainedInteger(Writer& w, int64_t v)
  {
    // Example: -1 is length 1 with octet 0xFF, and 128 is length 2 with octets 0x00 0x80.
    unsigned n = OctetsForSigned(v);
    PutLength(w, n);
    w.PutBits(uint64_t(v), 8 * n);
  }

  // ---------------------------------------------------------------- numbers (decode)
  static bool GetConstrainedWholeNumber(Reader& r, Context& ctx, uint64_t range, uint64_t& value)
  {
    // Taken before anything is read, so every error points at the start of the number.
    size_t at = r.AbsoluteBit();
    if (range == 1) {
      value = 0;
      return true;
    }
    bool ok = false;
    if (range <= 255)
      ok = r.GetBits(BitsForRange(range), value);
    else if (range == 256)
      ok = r.Align() && r.GetBits(8, value);
    else if (range <= 65536)
      ok = r.Align() && r.GetBits(16, value);
    else {
      // Mirrors the encoder's large-range form: a bit-field holding the octet count minus one,
      // then aligned value octets.
      unsigned max = OctetsFor(range - 1);
      uint64_t n = 0;
      ok = r.GetBits(BitsForRange(max), n) && r.Align();
      // A count above what range-1 can need is rejected before any value octets are read.
      if (ok && n + 1 > max)
        return Fail(ctx, at, "integer length out of range");
      ok = ok && r.GetBits(unsigned(8 * (n + 1)), value);
    }
    if (!ok)
      return Fail(ctx, at, "input ends inside a constrained number");
    // Catches bit patterns at or above range, e.g. range 5 read as 3 bits can hold 5..7.
    if (value >= range)
      return Fail(ctx, at, "constrained number out of range");
    return true;
  }

  // Unconstrained length determinant. fragment is set when more lengths follow.
  static bool GetLength(Reader& r, Context& ctx, size_t& n, bool& fragment)
  {
    size_t at = r.AbsoluteBit();
    uint64_t first = 0;
    fragment = false;
    if (!r.Align() || !r.GetBits(8, first))
      return Fail(ctx, at, "input ends inside a length");
    // With the top bit clear, one octet carries a length of 0..127.
    if ((first & 0x80) == 0) {
      n = first;
      return true;
    }
    // With the prefix 10, the length has 14 bits over two octets, e.g. 0x81 0x2C gives 300.
    if ((first & 0x40) == 0) {
      uint64_t second = 0;
      if (!r.GetBits(8, second))
        return Fail(ctx, at, "input ends inside a length");
      n = ((first & 0x3F) << 8) | second;
      return true;
    }
    // With the prefix 11, the length is 1 to 4 times 16K, and another length must follow. Other
    // multiplier values are rejected.
    uint64_t m = first & 0x3F;
    if (m < 1 || m > 4)
      return Fail(ctx, at, "bad fragment length");
    n = m * k16K;
    fragment = true;
    return true;
  }

  static bool GetNormallySmall(Reader& r, Context& ctx, uint64_t& n)
  {
    size_t at = r.AbsoluteBit();
    bool big = false;
    if (!r.GetBit(big))
      return Fail(ctx, at, "input ends inside a small number");
    // The short form has the six bits right after the flag bit, with no alignment.
    if (!big) {
      if (!r.GetBits(6, n))
        return Fail(ctx, at, "input ends inside a small number");
      return true;
    }
    size_t len = 0;
    bool frag = false;
    if (!GetLength(r, ctx, len, frag))
      return false;
    // The long form must be one unfragmented length of 1 to 4 octets, so the value fits in 32
    // bits.
    if (frag || len < 1 || len > 4)
      return Fail(ctx, at, "small number too large");
    if (!r.GetBits(unsigned(8 * len), n))
      return Fail(ctx, at, "input ends inside a small number");
    return true;
  }

  // ---------------------------------------------------------------- sizes
  // Encodes the size part of a sized type (ext bit and, when the size is not fixed, the length).
  // Returns: 0 fixed size (no length written), 1 constrained length written, 2 unconstrained form
  // (the caller writes fragments with PutLength).
  static int PutSize(Writer& w, Context& ctx, const PER_TypeInfo& t, size_t count)
  {
    const PER_Bounds& b = t.bounds;
    bool hasLb = b.flags & PER_HasLower, hasUb = b.flags & PER_HasUpper;
    // Bounds are compared as int64, and a missing bound always passes.
    bool inRoot = (!hasLb || int64_t(count) >= b.lb) && (!hasUb || int64_t(count) <= b.ub);
    // For an extensible size, one bit says whether the count is outside the root. If it is, the
    // count goes as an unconstrained length (mode 2) whatever the bounds.
    if (b.Extensible()) {
      w.PutBit(!inRoot);
      if (!inRoot)
        return 2;
    } else if (!inRoot) {
      // A non-extensible size outside its bounds is a value error. -1 tells the caller to stop
      // without writing the contents.
      FailValue(ctx, "size " + std::to_string(count) + " outside " + std::to_string(b.lb) + ".." +
                         (hasUb ? std::to_string(b.ub) : std::string("MAX")));
      return -1;
    }
    // An upper bound below 64K gives a constrained length. Example: SIZE(1..10) with 4 items
    // writes 3 in BitsForRange(10) = 4 bits, and SIZE(5..5) writes nothing.
    if (hasUb && b.ub < 65536) {
      int64_t lb = hasLb ? b.lb : 0;
      if (lb == b.ub)
        return 0;
      PutConstrainedWholeNumber(w, count - lb, uint64_t(b.ub - lb + 1));
      return 1;
    }
    // Otherwise the caller writes the unconstrained length itself, so that it can fragment.
    return 2;
  }

  // Decodes the size part. mode as for PutSize; count is the length (fixed, constrained) or the
  // first fragment (unconstrained, fragment set when more follow).
  static bool GetSize(Reader& r, Context& ctx, const PER_TypeInfo& t, int& mode, size_t& count, bool& fragment)
  {
    const PER_Bounds& b = t.bounds;
    bool hasLb = b.flags & PER_HasLower, hasUb = b.flags & PER_HasUpper;
    fragment = false;
    // A set extension bit means the bounds do not apply, and a plain length (possibly fragmented)
    // follows.
    if (b.Extensible()) {
      bool ext = false;
      if (!r.GetBit(ext))
        return Fail(ctx, r.AbsoluteBit(), "input ends before a size");
      if (ext) {
        mode = 2;
        return GetLength(r, ctx, count, fragment);
      }
    }
    // This is the same test as in PutSize, so both sides pick the same mode for a type.
    if (hasUb && b.ub < 65536) {
      int64_t lb = hasLb ? b.lb : 0;
      if (lb == b.ub) {
        mode = 0;
        count = size_t(lb);
        return true;
      }
      uint64_t v = 0;
      if (!GetConstrainedWholeNumber(r, ctx, uint64_t(b.ub - lb + 1), v))
        return false;
      mode = 1;
      // The lower bound is added back, e.g. a read value of 3 with lb 1 gives 4 items.
      count = size_t(v + lb);
      return true;
    }
    mode = 2;
    size_t at = r.AbsoluteBit();
    if (!GetLength(r, ctx, count, fragment))
      return false;
    // Only an unfragmented length can be checked here. A fragmented total is checked by
    // CheckFinalSize after the last fragment.
    if (!fragment && hasLb && int64_t(count) < b.lb)
      return Fail(ctx, at, "size below the lower bound");
    return true;
  }

  // Checks a total built from unconstrained lengths against the bounds. Extensible types accept
  // any total, because their extended form carries no bounds.
  static bool CheckFinalSize(Reader& r, Context& ctx, const PER_TypeInfo& t, size_t total, size_t at)
  {
    const PER_Bounds& b = t.bounds;
    if (b.Extensible())
      return true;
    if ((b.flags & PER_HasLower) && int64_t(total) < b.lb)
      return Fail(ctx, at, "size below the lower bound");
    if ((b.flags & PER_HasUpper) && int64_t(total) > b.ub)
      return Fail(ctx, at, "size above the upper bound");
    return true;
  }

  // ---------------------------------------------------------------- octet runs
  // Octets of an OCTET STRING, open type, GeneralString or OBJECT IDENTIFIER contents.
  static bool EncodeOctets(Writer& w, Context& ctx, const PER_TypeInfo& t, const uint8_t* p, size_t n)
  {
    int mode = PutSize(w, ctx, t, n);
    if (mode < 0)
      return false;
    // For a fixed size, up to two octets go at the current bit position, and longer fixed strings
    // are aligned first. Example: SIZE(2) at bit 3 is written from bit 3 on.
    if (mode == 0) {
      if (n == 0)
        return true;
      if (n <= 2)
        w.PutOctetBits(p, n);
      else {
        w.Align();
        w.PutOctets(p, n);
      }
      return true;
    }
    // After a constrained length, non-empty contents start on an octet boundary.
    if (mode == 1) {
      if (n) {
        w.Align();
        w.PutOctets(p, n);
      }
      return true;
    }
    // Unconstrained and extended sizes are sent as length-prefixed fragments.
    return PutFragmented(w, p, n);
  }

  // Each PutLength call returns how many octets its length covers. Example: 20000 octets give 0xC1
  // with 16384 octets, then 0x8E 0x20 with the other 3616. An exact multiple such as 16384 ends
  // with a zero length.
  static bool PutFragmented(Writer& w, const uint8_t* p, size_t n)
  {
    for (;;) {
      size_t now = PutLength(w, n);
      w.PutOctets(p, now);
      p += now;
      n -= now;
      if (now < k16K)
        return true;  // a length below 16K ends the run (possibly 0 after fragments)
    }
  }

  static bool DecodeOctets(Reader& r, Context& ctx, const PER_TypeInfo& t, std::vector<uint8_t>& out)
  {
    size_t at = r.AbsoluteBit();
    int mode;
    size_t n = 0;
    bool frag = false;
    if (!GetSize(r, ctx, t, mode, n, frag))
      return false;
    // out is cleared only after the size was read. So on a size error out keeps what it held.
    out.clear();
    if (mode == 0) {
      if (n == 0)
        return true;
      // The length is checked against the remaining input before resize, so a large length in the
      // input cannot force a large allocation.
      if (n > r.Remaining() / 8)
        return Fail(ctx, at, "octet string longer than the input");
      out.resize(n);
      // Mirrors EncodeOctets: only fixed strings longer than two octets are aligned.
      if (n > 2 && !r.Align())
        return Fail(ctx, at, "input ends inside an octet string");
      if (!r.GetOctetBits(n, out.data()))
        return Fail(ctx, at, "input ends inside an octet string");
      return true;
    }
    // Constrained and unconstrained lengths share the run reader. constrained = true makes it read
    // a single run.
    return GetFragmentedOctets(r, ctx, t, n, frag, mode == 1, out, at);
  }

  static bool GetFragmentedOctets(Reader& r, Context& ctx, const PER_TypeInfo& t, size_t n, bool frag, bool constrained,
                                  std::vector<uint8_t>& out, size_t at)
  {
    for (;;) {
      // Empty runs skip alignment, like the encoder. Each run is checked against the input before
      // it is appended.
      if (n && !r.Align())
        return Fail(ctx, at, "input ends inside an octet string");
      const uint8_t* p;
      if (!r.GetOctets(n, p))
        return Fail(ctx, r.AbsoluteBit(), "octet string longer than the input");
      out.insert(out.end(), p, p + n);
      // A fragment length always needs another length after it, and that length may be 0.
      if (!frag || constrained)
        break;
      if (!GetLength(r, ctx, n, frag))
        return false;
    }
    // The total is checked here even after a constrained length, whose value GetSize already kept
    // within the bounds.
    return CheckFinalSize(r, ctx, t, out.size(), at);
  }

  // ---------------------------------------------------------------- values (encode)
  static bool Encode(Writer& w, Context& ctx, const void* obj, const PER_TypeInfo& t)
  {
    // obj is cast to the class that matches t.kind without any check, so the caller must pass a
    // value of that class.
    switch (t.kind) {
      case PER_Kind::Null:
        return true;
      case PER_Kind::Boolean:
        w.PutBit(static_cast<const PASN_Boolean*>(obj)->GetValue());
        return true;
      case PER_Kind::Integer:
        return EncodeInteger(w, ctx, static_cast<const PASN_Integer*>(obj)->GetValue(), t);
      case PER_Kind::Enumerated:
        return EncodeEnum(w, ctx, static_cast<const PASN_Enumeration*>(obj)->GetValue(), t);
      case PER_Kind::BitString:
        return EncodeBits(w, ctx, *static_cast<const PASN_BitString*>(obj), t);
      case PER_Kind::OctetString:
      // An open type holds octets that are already encoded, so it is written like an OCTET STRING,
      // using the bounds in t.
      case PER_Kind::OpenType: {
        auto& v = static_cast<const PASN_OctetString*>(obj)->GetValue();
        return EncodeOctets(w, ctx, t, v.data(), v.size());
      }
      case PER_Kind::GeneralString: {
        auto& v = static_cast<const PASN_OctetCharString*>(obj)->GetValue();
        return EncodeOctets(w, ctx, t, reinterpret_cast<const uint8_t*>(v.data()), v.size());
      }
      case PER_Kind::ObjectId:
        return EncodeOid(w, ctx, *static_cast<const PASN_ObjectId*>(obj), t);
      case PER_Kind::KnownMultiplierString:
        return EncodeChars(w, ctx, t, static_cast<const PASN_OctetCharString*>(obj)->GetValue());
      case PER_Kind::BMPString:
        return EncodeChars(w, ctx, t, static_cast<const PASN_BMPString*>(obj)->GetValue());
      case PER_Kind::Sequence:
        return EncodeSequence(w, ctx, obj, t);
      case PER_Kind::Choice:
        return EncodeChoice(w, ctx, *static_cast<const PASN_Choice*>(obj), t);
      case PER_Kind::Array:
        return EncodeArray(w, ctx, obj, t);
    }
    // Reached only for a kind value outside the enumeration.
    return FailValue(ctx, "unknown type kind");
  }

  static bool EncodeInteger(Writer& w, Context& ctx, int64_t v, const PER_TypeInfo& t)
  {
    const PER_Bounds& b = t.bounds;
    bool hasLb = b.flags & PER_HasLower, hasUb = b.flags & PER_HasUpper;
    bool inRoot = (!hasLb || v >= b.lb) && (!hasUb || v <= b.ub);
    // For an extensible integer, a value outside the root is flagged with a one bit and sent as
    // unconstrained two's complement.
    if (b.Extensible()) {
      w.PutBit(!inRoot);
      if (!inRoot) {
        PutUnconstrainedInteger(w, v);
        return true;
      }
    } else if (!inRoot) {
      return FailValue(ctx, "value " + std::to_string(v) + " outside " +
                                (hasLb ? std::to_string(b.lb) : std::string("MIN")) + ".." +
                                (hasUb ? std::to_string(b.ub) : std::string("MAX")));
    }
    if (hasLb && hasUb) {
      // With both bounds, the offset from lb uses the constrained form, e.g. (0..7) with value 5
      // gives the three bits 101.
      PutConstrainedWholeNumber(w, uint64_t(v - b.lb), uint64_t(b.ub - b.lb) + 1);
    } else if (hasLb) {
      // With only a lower bound, the non-negative offset from lb goes as a length plus octets.
      // Example: lb 1 and value 300 give offset 299, so length 2, octets 0x01 0x2B.
      uint64_t off = uint64_t(v - b.lb);
      unsigned n = OctetsFor(off);
      PutLength(w, n);
      w.PutBits(off, 8 * n);
    } else {
      // Without a lower bound, the value is sent unconstrained, even when an upper bound exists.
      PutUnconstrainedInteger(w, v);
    }
    return true;
  }

  static bool EncodeEnum(Writer& w, Context& ctx, unsigned value, const PER_TypeInfo& t)
  {
    // values lists the item values in index order, with the root items first. The encoding carries
    // the index, not the value.
    auto& e = *static_cast<const PER_EnumInfo*>(t.detail);
    for (unsigned i = 0; i < e.count; ++i) {
      if (unsigned(e.values[i]) != value)
        continue;
      if (i < e.rootCount) {
        if (e.extensible)
          w.PutBit(false);
        // A root item sends its index constrained to rootCount, e.g. index 2 of 3 root items gives
        // the bits 10.
        PutConstrainedWholeNumber(w, i, e.rootCount);
      } else {
        w.PutBit(true);
        // An addition sends a one bit, then its index among the additions as a normally small
        // number.
        PutNormallySmall(w, i - e.rootCount);
      }
      return true;
    }
    if (e.extensible && value >= 0x10000) {  // an addition of a newer version, as decoded
      w.PutBit(true);
      // Example: a value of 0x10002 goes out as addition index 2.
      PutNormallySmall(w, value - 0x10000);
      return true;
    }
    return FailValue(ctx, "value " + std::to_string(value) + " is not an item of the enumeration");
  }

  static bool EncodeBits(Writer& w, Context& ctx, const PASN_BitString& v, const PER_TypeInfo& t)
  {
    // The size is counted in bits. The data is packed MSB-first from the first octet.
    size_t n = v.GetSize();
    const uint8_t* p = v.GetData().data();
    int mode = PutSize(w, ctx, t, n);
    if (mode < 0)
      return false;
    if (mode == 0) {
      if (n == 0)
        return true;
      // Fixed sizes up to 16 bits are not aligned. Constrained-length contents are always aligned.
      if (n > 16)
        w.Align();
      PutBitRun(w, p, n);
      return true;
    }
    if (mode == 1) {
      if (n) {
        w.Align();
        PutBitRun(w, p, n);
      }
      return true;
    }
    // Fragment sizes are multiples of 16K bits, so each one ends on a whole octet and p advances
    // by now/8.
    for (;;) {
      size_t now = PutLength(w, n);
      PutBitRun(w, p, now);
      p += now / 8;
      n -= now;
      if (now < k16K)
        return true;
    }
  }

  // Writes the full octets, then the top bits%8 bits of the next octet. Example: 11 bits give one
  // octet, then p[1] >> 5 in 3 bits.
  static void PutBitRun(Writer& w, const uint8_t* p, size_t bits)
  {
    w.PutOctetBits(p, bits / 8);
    if (bits % 8)
      w.PutBits(p[bits / 8] >> (8 - bits % 8), unsigned(bits % 8));
  }

  static bool EncodeOid(Writer& w, Context& ctx, const PASN_ObjectId& oid, const PER_TypeInfo& t)
  {
    const auto& arcs = oid.GetValue();
    // The first arc must be 0..2, and the second must be below 40 unless the first is 2.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39))
      return FailValue(ctx, "object identifier needs two valid first arcs");
    // The contents are built in a 256-octet buffer. put returns false as soon as an arc would not
    // fit.
    uint8_t buf[256];
    size_t n = 0;
    // Base-128 groups, most significant first, with 0x80 set on every octet but the last. Example:
    // 300 becomes 0x82 0x2C.
    auto put = [&](uint64_t v) {
      uint8_t tmp[10];
      size_t k = 0;
      do {
        tmp[k++] = uint8_t(v & 0x7F);
        v >>= 7;
      } while (v);
      while (k) {
        if (n >= sizeof buf)
          return false;
        --k;
        buf[n++] = uint8_t(tmp[k] | (k ? 0x80 : 0));
      }
      return true;
    };
    // The first two arcs share one number, e.g. 1.2 gives 42, the single octet 0x2A.
    if (!put(uint64_t(arcs[0]) * 40 + arcs[1]))
      return FailValue(ctx, "object identifier too long");
    for (size_t i = 2; i < arcs.size(); ++i)
      if (!put(arcs[i]))
        return FailValue(ctx, "object identifier too long");
    // The contents then go like an OCTET STRING, with the bounds in t.
    return EncodeOctets(w, ctx, t, buf, n);
  }

  template <class Str>
  static bool EncodeChars(Writer& w, Context& ctx, const PER_TypeInfo& t, const Str& s)
  {
    auto& si = *static_cast<const PER_StringInfo*>(t.detail);
    size_t n = s.size();
    unsigned b = si.charBits;
    // Every character is checked before any size or character bits are written.
    for (size_t i = 0; i < n; ++i) {
      unsigned c = static_cast<std::make_unsigned_t<typename Str::value_type>>(s[i]);
      if (si.check && !std::memchr(si.alphabet, int(c), si.alphabetSize))
        return FailValue(ctx, "character " + std::to_string(c) + " not in the permitted alphabet");
      // Without remapping, the character code itself is written in charBits bits, so it must fit,
      // e.g. 7 bits allow 0..127.
      if (!si.remap && b < 16 && c >= (1u << b))
        return FailValue(ctx, "character " + std::to_string(c) + " does not fit the string type");
    }
    int mode = PutSize(w, ctx, t, n);
    if (mode < 0)
      return false;
    bool hasUb = t.bounds.flags & PER_HasUpper;
    // Alignment rule: unconstrained lengths, strings with no upper bound, and strings whose
    // longest form (ub * charBits) passes 16 bits are aligned. Example: SIZE(1..2) of 7-bit
    // characters (14 bits) is not aligned.
    bool aligned = mode == 2 || !hasUb || uint64_t(t.bounds.ub) * b > 16;
    size_t i = 0;
    auto putChars = [&](size_t count) {
      for (size_t k = 0; k < count; ++k, ++i) {
        unsigned c = static_cast<std::make_unsigned_t<typename Str::value_type>>(s[i]);
        // With remapping, the position in the alphabet replaces the code, e.g. for the alphabet
        // "0123456789" the character '7' is sent as 7.
        if (si.remap)
          c = unsigned(static_cast<const char*>(std::memchr(si.alphabet, int(c), si.alphabetSize)) - si.alphabet);
        w.PutBits(c, b);
      }
    };
    if (mode == 0 || mode == 1) {
      if (n && aligned)
        w.Align();
      putChars(n);
      return true;
    }
    // Unconstrained strings go in fragments, each counting characters.
    size_t left = n;
    for (;;) {
      size_t now = PutLength(w, left);
      putChars(now);
      left -= now;
      if (now < k16K)
        return true;
    }
  }

  // Used for extension additions and extension alternatives. The value is encoded straight into
  // the output, so no temporary buffer is needed when the content stays short.
  static bool EncodeOpen(Writer& w, Context& ctx, const void* obj, const PER_TypeInfo& t)
  {
    // Encode in place after a one-octet length, then fix the length up.
    w.Align();
    std::vector<uint8_t>& buf = w.Buffer();
    // Byte offset of the placeholder length octet. start is where the content begins.
    size_t lenPos = w.Bit() / 8;
    w.PutBits(0, 8);
    size_t start = w.Bit() / 8;
    if (!Encode(w, ctx, obj, t))
      return false;
    // The content is padded to whole octets.
    w.Align();
    size_t n = w.Bit() / 8 - start;
    if (n == 0) {  // an empty encoding is sent as one zero octet
      w.PutBits(0, 8);
      n = 1;
    }
    // Content under 128 octets only needs its length stored in the placeholder.
    if (n < 128) {
      buf[lenPos] = uint8_t(n);
      return true;
    }
    // Longer content needs a longer length, so it is copied out and the buffer is cut back to the
    // placeholder. The content is then written again behind a real length. The resize is needed
    // because PutBits ORs into existing bits.
    std::vector<uint8_t> content(buf.begin() + start, buf.begin() + start + n);
    buf.resize(lenPos);
    w.SetBit(lenPos * 8);
    return PutFragmented(w, content.data(), content.size());
  }

  static bool EncodeSequence(Writer& w, Context& ctx, const void* obj, const PER_TypeInfo& t)
  {
    auto& si = *static_cast<const PER_SequenceInfo*>(t.detail);
    auto& seq = *static_cast<const PASN_Sequence*>(obj);
    if (++ctx.depth > kMaxDepth)
      return FailValue(ctx, "values nested too deeply");
    const PER_ExtensionRecord* rec = seq.m_record.get();
    // Additions are the fields past rootCount. m_record keeps additions from a decoded value that
    // the tables do not know.
    size_t extCount = si.fieldCount - si.rootCount;
    size_t lastPresent = 0;  // 1 + index of the last present addition
    for (size_t i = 0; i < extCount; ++i)
      if (seq.HasOptionalField(si.fields[si.rootCount + i].optionIndex))
        lastPresent = i + 1;
    // Unknown additions count too, so a decoded value sends them on.
    if (rec)
      for (auto& u : rec->unknown)
        lastPresent = std::max<size_t>(lastPresent, u.first + 1);
    // The extension bit is set only when some addition is present.
    if (si.extensible)
      w.PutBit(lastPresent > 0);
    // Preamble: one bit per root field with an optionIndex, in field order. Fields with a negative
    // optionIndex are mandatory.
    for (unsigned i = 0; i < si.rootCount; ++i) {
      const PER_FieldInfo& f = si.fields[i];
      if (f.optionIndex >= 0)
        w.PutBit(seq.HasOptionalField(f.optionIndex));
    }
    for (unsigned i = 0; i < si.rootCount; ++i) {
      const PER_FieldInfo& f = si.fields[i];
      if (f.optionIndex >= 0 && !seq.HasOptionalField(f.optionIndex))
        continue;
      if (!Encode(w, ctx, static_cast<const char*>(obj) + f.offset, *f.type)) {
        Within(ctx, f.name);
        return false;
      }
    }
    if (lastPresent > 0) {
      // The bitmap covers at least the last present addition. If a record exists, it also covers
      // the decoded bitmap length, so a value read and written again keeps its bitmap. Example: 3
      // known additions and a decoded bitmap of 5 give 5 bits.
      size_t n = std::max(lastPresent, rec ? size_t(rec->bitmapLength) : extCount);
      PutNormallySmall(w, n - 1);
      size_t u = 0;
      for (size_t i = 0; i < n; ++i) {
        bool present = false;
        if (i < extCount)
          present = seq.HasOptionalField(si.fields[si.rootCount + i].optionIndex);
        else
          present = rec && u < rec->unknown.size() && rec->unknown[u].first == i && (++u, true);
        w.PutBit(present);
      }
      for (size_t i = 0; i < extCount; ++i) {
        const PER_FieldInfo& f = si.fields[si.rootCount + i];
        if (!seq.HasOptionalField(f.optionIndex))
          continue;
        // Each present known addition goes as an open type, in field order.
        if (!EncodeOpen(w, ctx, static_cast<const char*>(obj) + f.offset, *f.type)) {
          Within(ctx, f.name);
          return false;
        }
      }
      // Unknown additions are sent again with their stored content octets. Their indices are all
      // past the known ones, so they come after them.
      if (rec)
        for (auto& un : rec->unknown)
          PutFragmented(w, un.second.data(), un.second.size());
    }
    // Depth is restored only on success. A failure ends the whole encode, so the count is not used
    // again.
    --ctx.depth;
    return true;
  }

  static bool EncodeChoice(Writer& w, Context& ctx, const PASN_Choice& c, const PER_TypeInfo& t)
  {
    auto& ci = *static_cast<const PER_ChoiceInfo*>(t.detail);
    if (c.m_tag == PASN_Choice::NoTag)
      return FailValue(ctx, "no alternative selected");
    if (++ctx.depth > kMaxDepth)
      return FailValue(ctx, "values nested too deeply");
    // A root alternative sends its index constrained to rootCount, then its value with no
    // open-type wrapper.
    if (c.m_tag < ci.rootCount) {
      if (ci.extensible)
        w.PutBit(false);
      PutConstrainedWholeNumber(w, c.m_tag, ci.rootCount);
      const PER_AltInfo& a = ci.alts[c.m_tag];
      if (!Encode(w, ctx, c.m_object, *a.type)) {
        Within(ctx, a.name);
        return false;
      }
    } else {
      // An extension alternative sends a one bit, then its offset from rootCount as a normally
      // small number, then the value as an open type.
      w.PutBit(true);
      PutNormallySmall(w, c.m_tag - ci.rootCount);
      if (c.m_tag < ci.altCount) {
        const PER_AltInfo& a = ci.alts[c.m_tag];
        // An alternative with no object is encoded as NULL. That gives empty content, which
        // EncodeOpen sends as one zero octet.
        static const PASN_Null null;
        if (!EncodeOpen(w, ctx, c.m_object ? c.m_object : &null, *a.type)) {
          Within(ctx, a.name);
          return false;
        }
      } else {
        // A tag past the known alternatives sends the octets DecodeChoice kept. With none, one
        // zero octet stands for the empty content.
        const std::vector<uint8_t>* raw = c.m_unknown.get();
        static const uint8_t zero = 0;
        if (raw && !raw->empty())
          PutFragmented(w, raw->data(), raw->size());
        else
          PutFragmented(w, &zero, 1);
      }
    }
    --ctx.depth;
    return true;
  }

  static bool EncodeArray(Writer& w, Context& ctx, const void* obj, const PER_TypeInfo& t)
  {
    auto& ai = *static_cast<const PER_ArrayInfo*>(t.detail);
    // The ops functions take a non-const pointer. Only size and at are called here.
    void* arr = const_cast<void*>(obj);
    size_t n = ai.ops->size(arr);
    // The size part is written before the depth check.
    int mode = PutSize(w, ctx, t, n);
    if (mode < 0)
      return false;
    if (++ctx.depth > kMaxDepth)
      return FailValue(ctx, "values nested too deeply");
    size_t i = 0;
    // i keeps counting across fragments, so an error index is the element's position in the whole
    // array.
    auto putItems = [&](size_t count) {
      for (size_t k = 0; k < count; ++k, ++i) {
        if (!Encode(w, ctx, ai.ops->at(arr, i), *ai.element)) {
          WithinIndex(ctx, i);
          return false;
        }
      }
      return true;
    };
    if (mode == 0 || mode == 1) {
      if (!putItems(n))
        return false;
    } else {
      size_t left = n;
      for (;;) {
        size_t now = PutLength(w, left);
        if (!putItems(now))
          return false;
        left -= now;
        if (now < k16K)
          break;
      }
    }
    --ctx.depth;
    return true;
  }

  // ---------------------------------------------------------------- reset
  static void Reset(void* obj, const PER_TypeInfo& t)
  {
    // Sets obj to the state Decode starts from: scalars become zero, strings and arrays empty, and
    // choices cleared.
    switch (t.kind) {
      case PER_Kind::Null:
        return;
      case PER_Kind::Boolean:
        static_cast<PASN_Boolean*>(obj)->SetValue(false);
        return;
      case PER_Kind::Integer:
        static_cast<PASN_Integer*>(obj)->SetValue(0);
        return;
      case PER_Kind::Enumerated:
        static_cast<PASN_Enumeration*>(obj)->SetValue(0);
        return;
      case PER_Kind::BitString:
        static_cast<PASN_BitString*>(obj)->SetSize(0);
        return;
      case PER_Kind::OctetString:
      case PER_Kind::OpenType:
        static_cast<PASN_OctetString*>(obj)->GetValue().clear();
        return;
      case PER_Kind::ObjectId:
        static_cast<PASN_ObjectId*>(obj)->GetValue().clear();
        return;
      case PER_Kind::KnownMultiplierString:
      case PER_Kind::GeneralString:
        static_cast<PASN_OctetCharString*>(obj)->GetValue().clear();
        return;
      case PER_Kind::BMPString:
        static_cast<PASN_BMPString*>(obj)->GetValue().clear();
        return;
      case PER_Kind::Sequence: {
        auto& si = *static_cast<const PER_SequenceInfo*>(t.detail);
        auto& seq = *static_cast<PASN_Sequence*>(obj);
        // All presence bits and any kept unknown additions are dropped.
        seq.m_options[0] = seq.m_options[1] = 0;
        seq.m_record.reset();
        for (unsigned i = 0; i < si.fieldCount; ++i) {
          const PER_FieldInfo& f = si.fields[i];
          // Additions not marked optional are included right away; optional ones and root fields
          // stay absent.
          if (i >= si.rootCount && !f.optional)
            seq.IncludeOptionalField(f.optionIndex);
          // Every field is reset, present or not.
          Reset(static_cast<char*>(obj) + f.offset, *f.type);
        }
        return;
      }
      case PER_Kind::Choice:
        static_cast<PASN_Choice*>(obj)->Clear();
        return;
      case PER_Kind::Array:
        static_cast<const PER_ArrayInfo*>(t.detail)->ops->resize(obj, 0);
        return;
    }
  }

  // ---------------------------------------------------------------- values (decode)
  static bool Decode(Reader& r, Context& ctx, void* obj, const PER_TypeInfo& t)
  {
    // Decoding writes into obj in place. A failure leaves whatever was decoded up to that point.
    switch (t.kind) {
      case PER_Kind::Null:
        return true;
      case PER_Kind::Boolean: {
        bool b = false;
        if (!r.GetBit(b))
          return Fail(ctx, r.AbsoluteBit(), "input ends before a boolean");
        static_cast<PASN_Boolean*>(obj)->SetValue(b);
        return true;
      }
      case PER_Kind::Integer: {
        int64_t v = 0;
        if (!DecodeInteger(r, ctx, t, v))
          return false;
        static_cast<PASN_Integer*>(obj)->SetValue(v);
        return true;
      }
      case PER_Kind::Enumerated:
        return DecodeEnum(r, ctx, *static_cast<PASN_Enumeration*>(obj), t);
      case PER_Kind::BitString:
        return DecodeBits(r, ctx, *static_cast<PASN_BitString*>(obj), t);
      case PER_Kind::OctetString:
      case PER_Kind::OpenType:
        return DecodeOctets(r, ctx, t, static_cast<PASN_OctetString*>(obj)->GetValue());
      // The GeneralString is read into a byte vector, then copied into the string.
      case PER_Kind::GeneralString: {
        std::vector<uint8_t> tmp;
        if (!DecodeOctets(r, ctx, t, tmp))
          return false;
        static_cast<PASN_OctetCharString*>(obj)->GetValue().assign(tmp.begin(), tmp.end());
        return true;
      }
      case PER_Kind::ObjectId:
        return DecodeOid(r, ctx, *static_cast<PASN_ObjectId*>(obj), t);
      case PER_Kind::KnownMultiplierString:
        return DecodeChars(r, ctx, t, static_cast<PASN_OctetCharString*>(obj)->GetValue());
      case PER_Kind::BMPString:
        return DecodeChars(r, ctx, t, static_cast<PASN_BMPString*>(obj)->GetValue());
      case PER_Kind::Sequence:
        return DecodeSequence(r, ctx, obj, t);
      case PER_Kind::Choice:
        return DecodeChoice(r, ctx, *static_cast<PASN_Choice*>(obj), t);
      case PER_Kind::Array:
        return DecodeArray(r, ctx, obj, t);
    }
    // Reached only for a kind value outside the enumeration.
    return Fail(ctx, r.AbsoluteBit(), "unknown type kind");
  }

  // Needs a single unfragmented length of 1 to 8 octets. The value is read as an unsigned number.
  static bool GetUnsignedOctets(Reader& r, Context& ctx, uint64_t& v, size_t at)
  {
    size_t n = 0;
    bool frag = false;
    if (!GetLength(r, ctx, n, frag))
      return false;
    if (frag || n < 1 || n > 8)
      return Fail(ctx, at, "integer length out of range");
    if (!r.GetBits(unsigned(8 * n), v))
      return Fail(ctx, at, "input ends inside an integer");
    return true;
  }

  static bool GetSignedOctets(Reader& r, Context& ctx, int64_t& v, size_t at)
  {
    size_t n = 0;
    bool frag = false;
    if (!GetLength(r, ctx, n, frag))
      return false;
    if (frag || n < 1 || n > 8)
      return Fail(ctx, at, "integer length out of range");
    uint64_t u = 0;
    if (!r.GetBits(unsigned(8 * n), u))
      return Fail(ctx, at, "input ends inside an integer");
    // Sign extension: when the top bit of the read octets is set, the higher bits are filled with
    // ones. Example: one octet 0xFF gives -1.
    if (n < 8 && (u >> (8 * n - 1)) & 1)
      u |= ~uint64_t(0) << (8 * n);
    v = int64_t(u);
    return true;
  }

  static bool DecodeInteger(Reader& r, Context& ctx, const PER_TypeInfo& t, int64_t& v)
  {
    const PER_Bounds& b = t.bounds;
    size_t at = r.AbsoluteBit();
    bool hasLb = b.flags & PER_HasLower, hasUb = b.flags & PER_HasUpper;
    // For an extensible integer, a set bit means the value is outside the root and is sent as
    // unconstrained two's complement.
    if (b.Extensible()) {
      bool ext = false;
      if (!r.GetBit(ext))
        return Fail(ctx, at, "input ends before an integer");
      if (ext)
        return GetSignedOctets(r, ctx, v, at);
    }
    if (hasLb && hasUb) {
      uint64_t off = 0;
      if (!GetConstrainedWholeNumber(r, ctx, uint64_t(b.ub - b.lb) + 1, off))
        return false;
      // The sum is taken in uint64, so wrapping gives the right signed result for a negative lb.
      // Example: lb -5 plus offset 3 gives -2.
      v = int64_t(uint64_t(b.lb) + off);
      return true;
    }
    if (hasLb) {
      uint64_t off = 0;
      if (!GetUnsignedOctets(r, ctx, off, at))
        return false;
      // An offset that would push lb + offset past INT64_MAX is rejected. A negative lb is treated
      // as 0 in this test.
      if (off > uint64_t(INT64_MAX) - uint64_t(b.lb < 0 ? 0 : b.lb))
        return Fail(ctx, at, "integer too large");
      v = int64_t(uint64_t(b.lb) + off);
      return true;
    }
    return GetSignedOctets(r, ctx, v, at);
  }

  static bool DecodeEnum(Reader& r, Context& ctx, PASN_Enumeration& v, const PER_TypeInfo& t)
  {
    auto& e = *static_cast<const PER_EnumInfo*>(t.detail);
    size_t at = r.AbsoluteBit();
    if (e.extensible) {
      bool ext = false;
      if (!r.GetBit(ext))
        return Fail(ctx, at, "input ends before an enumeration");
      if (ext) {
        uint64_t i = 0;
        if (!GetNormallySmall(r, ctx, i))
          return false;
        if (i >= uint64_t(e.count - e.rootCount)) {
          // an item added by a newer version: 0x10000 + its index among the additions, which
          // encodes back to the same octets
          if (i > 0xffff)
            return Fail(ctx, at, "enumeration index too large");
          v.SetValue(unsigned(0x10000 + i));
          return true;
        }
        // A known addition maps its index back to the item value.
        v.SetValue(unsigned(e.values[e.rootCount + i]));
        return true;
      }
    }
    uint64_t i = 0;
    // A root item's index is read constrained to rootCount, which rejects any index at or past it.
    if (!GetConstrainedWholeNumber(r, ctx, e.rootCount, i))
      return false;
    v.SetValue(unsigned(e.values[i]));
    return true;
  }

  static bool DecodeBits(Reader& r, Context& ctx, PASN_BitString& v, const PER_TypeInfo& t)
  {
    size_t at = r.AbsoluteBit();
    int mode;
    size_t n = 0;
    bool frag = false;
    if (!GetSize(r, ctx, t, mode, n, frag))
      return false;
    std::vector<uint8_t> data;
    size_t total = 0;
    for (;;) {
      // Sizes here count bits. The check runs before and after alignment, because the padding can
      // use up to 7 bits.
      if (n > r.Remaining())
        return Fail(ctx, at, "bit string longer than the input");
      // Alignment mirrors EncodeBits: any length-prefixed run, or a fixed size over 16 bits.
      if (n && (mode != 0 || n > 16) && !r.Align())
        return Fail(ctx, at, "input ends inside a bit string");
      if (n > r.Remaining())
        return Fail(ctx, at, "bit string longer than the input");
      // data grows to cover total + n bits, zero-filled. Each set bit is ORed in from the high bit
      // down.
      data.resize((total + n + 7) / 8, 0);
      for (size_t k = 0; k < n; ++k, ++total) {
        uint64_t bit = 0;
        r.GetBits(1, bit);
        if (bit)
          data[total / 8] |= uint8_t(0x80 >> (total % 8));
      }
      // Only unconstrained lengths can fragment. A constrained or fixed size reads exactly one
      // run.
      if (!frag || mode != 2)
        break;
      if (!GetLength(r, ctx, n, frag))
        return false;
    }
    if (mode == 2 && !CheckFinalSize(r, ctx, t, total, at))
      return false;
    // The value is replaced only once every bit has been read.
    v.SetData(unsigned(total), data.data());
    return true;
  }

  static bool DecodeOid(Reader& r, Context& ctx, PASN_ObjectId& oid, const PER_TypeInfo& t)
  {
    size_t at = r.AbsoluteBit();
    std::vector<uint8_t> raw;
    if (!DecodeOctets(r, ctx, t, raw))
      return false;
    auto& arcs = oid.GetValue();
    arcs.clear();
    uint64_t v = 0;
    bool first = true;
    if (raw.empty())
      return Fail(ctx, at, "empty object identifier");
    for (size_t i = 0; i < raw.size(); ++i) {
      // An arc that starts with 0x80 would begin with an empty group.
      if (v == 0 && raw[i] == 0x80)
        return Fail(ctx, at, "object identifier arc with a leading zero octet");
      v = (v << 7) | (raw[i] & 0x7F);
      // Stops the sum once it passes anything an arc could hold, with room for the combined first
      // number. This also keeps the shift from overflowing.
      if (v > 0xFFFFFFFFull * 2)
        return Fail(ctx, at, "object identifier arc too large");
      if (raw[i] & 0x80)
        continue;
      if (first) {
        // The first number splits as v/40 and v%40 below 80, e.g. 42 gives 1.2. From 80 on it
        // belongs to arc 2, e.g. 100 gives 2.20.
        uint64_t a = v < 80 ? v / 40 : 2;
        uint64_t b = v - a * 40;
        if (b > 0xFFFFFFFFull)
          return Fail(ctx, at, "object identifier arc too large");
        arcs.push_back(uint32_t(a));
        arcs.push_back(uint32_t(b));
        first = false;
      } else {
        if (v > 0xFFFFFFFFull)
          return Fail(ctx, at, "object identifier arc too large");
        arcs.push_back(uint32_t(v));
      }
      v = 0;
    }
    // The last octet must end an arc, so its continuation bit must be clear.
    if (raw.back() & 0x80)
      return Fail(ctx, at, "object identifier ends inside an arc");
    return true;
  }

  template <class Str>
  static bool DecodeChars(Reader& r, Context& ctx, const PER_TypeInfo& t, Str& s)
  {
    auto& si = *static_cast<const PER_StringInfo*>(t.detail);
    size_t at = r.AbsoluteBit();
    int mode;
    size_t n = 0;
    bool frag = false;
    if (!GetSize(r, ctx, t, mode, n, frag))
      return false;
    unsigned b = si.charBits;
    bool hasUb = t.bounds.flags & PER_HasUpper;
    // This is the same alignment rule as in EncodeChars, so both sides agree for every size form.
    bool aligned = mode == 2 || !hasUb || uint64_t(t.bounds.ub) * b > 16;
    s.clear();
    for (;;) {
      if (n && aligned && !r.Align())
        return Fail(ctx, at, "input ends inside a string");
      // The character count is checked against the remaining bits before reserve. So a large count
      // in the input cannot force a large allocation.
      if (n > r.Remaining() / b)
        return Fail(ctx, at, "string longer than the input");
      s.reserve(s.size() + n);
      for (size_t k = 0; k < n; ++k) {
        uint64_t c = 0;
        r.GetBits(b, c);
        // With remapping, the read value is an index into the alphabet. Otherwise it is the
        // character code itself, checked against the alphabet when si.check is set.
        if (si.remap) {
          if (c >= si.alphabetSize)
            return Fail(ctx, r.AbsoluteBit() - b, "character index outside the permitted alphabet");
          c = static_cast<unsigned char>(si.alphabet[c]);
        } else if (si.check && !std::memchr(si.alphabet, int(c), si.alphabetSize)) {
          return Fail(ctx, r.AbsoluteBit() - b, "character outside the permitted alphabet");
        }
        s.push_back(static_cast<typename Str::value_type>(c));
      }
      // Only unconstrained lengths continue after the first run.
      if (!frag || mode != 2)
        break;
      if (!GetLength(r, ctx, n, frag))
        return false;
    }
    if (mode == 2)
      return CheckFinalSize(r, ctx, t, s.size(), at);
    return true;
  }

  // Reads an open-type length and returns a reader over its contents.
  static bool GetOpen(Reader& r, Context& ctx, std::vector<uint8_t>& holder, const uint8_t*& p, size_t& n)
  {
    // With one length, p points into the input and nothing is copied. Fragments are joined into
    // holder, and p then points there, so holder must outlive p.
    size_t at = r.AbsoluteBit();
    bool frag = false;
    if (!GetLength(r, ctx, n, frag))
      return false;
    if (!frag) {
      if (!r.GetOctets(n, p))
        return Fail(ctx, at, "open type longer than the input");
      return true;
    }
    holder.clear();
    for (;;) {
      const uint8_t* q;
      if (!r.GetOctets(n, q))
        return Fail(ctx, at, "open type longer than the input");
      holder.insert(holder.end(), q, q + n);
      if (!frag)
        break;
      if (!GetLength(r, ctx, n, frag))
        return false;
    }
    p = holder.data();
    n = holder.size();
    return true;
  }

  static bool DecodeOpen(Reader& r, Context& ctx, void* obj, const PER_TypeInfo& t)
  {
    std::vector<uint8_t> holder;
    const uint8_t* p;
    size_t n = 0;
    size_t base = r.AbsoluteBit();
    if (!GetOpen(r, ctx, holder, p, n))
      return false;
    // contents start after the length octet(s): report offsets within the whole input
    size_t contentBase = holder.empty() ? r.Base() + size_t(p - r.Data()) * 8 : base;
    // The sub-reader stops at the end of the content, so the inner value cannot read past it. Bits
    // left in the content after the value are not checked.
    Reader sub(p, n, contentBase);
    return Decode(sub, ctx, obj, t);
  }

  static bool DecodeSequence(Reader& r, Context& ctx, void* obj, const PER_TypeInfo& t)
  {
    auto& si = *static_cast<const PER_SequenceInfo*>(t.detail);
    auto& seq = *static_cast<PASN_Sequence*>(obj);
    size_t at = r.AbsoluteBit();
    if (++ctx.depth > kMaxDepth)
      return Fail(ctx, at, "values nested too deeply");
    // Presence state and kept additions are cleared before anything is read.
    seq.m_options[0] = seq.m_options[1] = 0;
    seq.m_record.reset();
    bool ext = false;
    if (si.extensible && !r.GetBit(ext))
      return Fail(ctx, at, "input ends inside a sequence");
    uint64_t pre = 0;
    // The preamble is read in one GetBits call, which holds at most 64 bits.
    if (si.rootOptionals > 64)
      return Fail(ctx, at, "too many optional fields");
    if (si.rootOptionals && !r.GetBits(si.rootOptionals, pre))
      return Fail(ctx, at, "input ends inside a sequence preamble");
    // The first preamble bit belongs to option index 0, so the root optionals hold option indices
    // 0..rootOptionals-1.
    for (unsigned i = 0; i < si.rootOptionals; ++i)
      if (pre >> (si.rootOptionals - 1 - i) & 1)
        seq.IncludeOptionalField(i);
    for (unsigned i = 0; i < si.rootCount; ++i) {
      const PER_FieldInfo& f = si.fields[i];
      if (f.optionIndex >= 0 && !seq.HasOptionalField(f.optionIndex))
        continue;
      if (!Decode(r, ctx, static_cast<char*>(obj) + f.offset, *f.type)) {
        Within(ctx, f.name);
        return false;
      }
    }
    if (ext) {
      uint64_t nm1;
      size_t bitmapAt = r.AbsoluteBit();
      if (!GetNormallySmall(r, ctx, nm1))
        return false;
      size_t n = size_t(nm1) + 1;
      // Each bitmap bit takes one input bit. So after this check the unchecked GetBit calls below
      // cannot run out.
      if (n > r.Remaining())
        return Fail(ctx, bitmapAt, "extension bitmap longer than the input");
      size_t extCount = si.fieldCount - si.rootCount;
      std::vector<bool> present(n);
      for (size_t i = 0; i < n; ++i) {
        bool b = false;
        r.GetBit(b);
        present[i] = b;
      }
      // A record is kept only when the bitmap length differs from the known additions, so
      // EncodeSequence can reproduce it. Example: 5 bits with 3 known additions give a record with
      // length 5.
      if (n != extCount) {
        seq.m_record = std::make_unique<PER_ExtensionRecord>();
        seq.m_record->bitmapLength = uint32_t(n);
      }
      for (size_t i = 0; i < n; ++i) {
        if (!present[i])
          continue;
        if (i < extCount) {
          const PER_FieldInfo& f = si.fields[si.rootCount + i];
          seq.IncludeOptionalField(f.optionIndex);
          if (!DecodeOpen(r, ctx, static_cast<char*>(obj) + f.offset, *f.type)) {
            Within(ctx, f.name);
            return false;
          }
        } else {
          std::vector<uint8_t> holder;
          const uint8_t* p;
          size_t len = 0;
          // An unknown addition keeps its content octets under its bitmap index. m_record exists
          // here, since i >= extCount implies n > extCount.
          if (!GetOpen(r, ctx, holder, p, len))
            return false;
          seq.m_record->unknown.emplace_back(uint32_t(i), std::vector<uint8_t>(p, p + len));
        }
      }
    }
    --ctx.depth;
    return true;
  }

  static bool DecodeChoice(Reader& r, Context& ctx, PASN_Choice& c, const PER_TypeInfo& t)
  {
    auto& ci = *static_cast<const PER_ChoiceInfo*>(t.detail);
    size_t at = r.AbsoluteBit();
    if (++ctx.depth > kMaxDepth)
      return Fail(ctx, at, "values nested too deeply");
    // Any earlier alternative or kept content is cleared first.
    c.Clear();
    bool ext = false;
    if (ci.extensible && !r.GetBit(ext))
      return Fail(ctx, at, "input ends inside a choice");
    if (!ext) {
      uint64_t i = 0;
      if (!GetConstrainedWholeNumber(r, ctx, ci.rootCount, i))
        return false;
      // The tag is set before the value is decoded into c.m_object.
      c.SetTag(unsigned(i));
      const PER_AltInfo& a = ci.alts[i];
      if (!Decode(r, ctx, c.m_object, *a.type)) {
        Within(ctx, a.name);
        return false;
      }
    } else {
      uint64_t i = 0;
      if (!GetNormallySmall(r, ctx, i))
        return false;
      // an index past any version's alternatives would not fit the tag (and could wrap onto a
      // root alternative)
      if (i >= 0x10000)
        return Fail(ctx, at, "choice index too large");
      // The offset is mapped back past the root alternatives to a full tag.
      uint64_t tag = i + ci.rootCount;
      if (tag < ci.altCount) {
        c.SetTag(unsigned(tag));
        const PER_AltInfo& a = ci.alts[tag];
        // A local NULL takes the content when the chosen alternative has no object.
        PASN_Null null;
        if (!DecodeOpen(r, ctx, c.m_object ? c.m_object : &null, *a.type)) {
          Within(ctx, a.name);
          return false;
        }
      } else {
        std::vector<uint8_t> holder;
        const uint8_t* p;
        size_t len = 0;
        if (!GetOpen(r, ctx, holder, p, len))
          return false;
        // An unknown tag is stored directly, with its raw content kept for EncodeChoice.
        c.m_tag = unsigned(tag);
        c.m_unknown = std::make_unique<std::vector<uint8_t>>(p, p + len);
      }
    }
    --ctx.depth;
    return true;
  }

  static bool DecodeArray(Reader& r, Context& ctx, void* obj, const PER_TypeInfo& t)
  {
    auto& ai = *static_cast<const PER_ArrayInfo*>(t.detail);
    size_t at = r.AbsoluteBit();
    // The depth is raised before the size is read, unlike EncodeArray.
    if (++ctx.depth > kMaxDepth)
      return Fail(ctx, at, "values nested too deeply");
    int mode;
    size_t n = 0;
    bool frag = false;
    if (!GetSize(r, ctx, t, mode, n, frag))
      return false;
    size_t total = 0;
    // minBits is the fewest bits one element can take. It bounds the count by the input that is
    // left.
    unsigned minBits = ai.element->minBits;
    for (;;) {
      // Example: 100 bits left with 8-bit elements allow at most 12 items in this run.
      size_t cap = minBits ? r.Remaining() / minBits : kMaxZeroSizeItems;
      if (n > cap || total + n > kMaxZeroSizeItems * 16)
        return Fail(ctx, at, "more items than the input can hold");
      // The array is resized before each run, so the elements are decoded in place.
      ai.ops->resize(obj, total + n);
      for (size_t k = 0; k < n; ++k, ++total) {
        if (!Decode(r, ctx, ai.ops->at(obj, total), *ai.element)) {
          WithinIndex(ctx, total);
          return false;
        }
      }
      if (!frag || mode != 2)
        break;
      if (!GetLength(r, ctx, n, frag))
        return false;
    }
    if (mode == 2 && !CheckFinalSize(r, ctx, t, total, at))
      return false;
    --ctx.depth;
    return true;
  }
};

// ------------------------------------------------------------------------------------------------

bool PER_EncodeValue(const void* obj, const PER_TypeInfo& info, std::vector<uint8_t>& out, PER_Error* error)
{
  // The Writer starts at the end of out, so existing contents stay in place in front of the
  // encoding.
  size_t start = out.size();
  Writer w(out);
  Context ctx{error};
  if (!PER_Engine::Encode(w, ctx, obj, info)) {
    // On failure, out is cut back to its size before the call.
    out.resize(start);
    return false;
  }
  // out is trimmed to the last bit written, which drops the slack left by Ensure.
  out.resize((w.Bit() + 7) / 8);
  // An empty encoding, such as a bare NULL, still produces one zero octet.
  if (out.size() == start)
    out.push_back(0);  // a complete encoding is at least one octet
  return true;
}

bool PER_DecodeValue(void* obj, const PER_TypeInfo& info, const uint8_t* data, size_t size, PER_Error* error,
                     size_t* consumed)
{
  // obj is reset even when the input is empty or decoding fails, so a failure leaves a partly
  // filled value.
  PER_Engine::Reset(obj, info);
  Reader r(data, size, 0);
  Context ctx{error};
  if (size == 0)
    return Fail(ctx, 0, "empty input");
  if (!PER_Engine::Decode(r, ctx, obj, info))
    return false;
  // consumed counts whole octets, padding included, and is at least 1 to match the one-octet
  // minimum on encode.
  if (consumed)
    *consumed = std::max<size_t>(1, (r.Bit() + 7) / 8);
  return true;
}

std::string PER_Error::ToString() const
{
  // Example: "bit 12: input ends inside a length (in body.items[2])".
  std::string s = "bit " + std::to_string(bitOffset) + ": " + message;
  if (!path.empty())
    s += " (in " + path + ")";
  return s;
}

void PER_ResetValue(void* obj, const PER_TypeInfo& info)
{
  // Gives obj the same starting state PER_DecodeValue uses.
  PER_Engine::Reset(obj, info);
}
