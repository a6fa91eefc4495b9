// Aligned PER (ITU-T X.691, ALIGNED variant) for the H.323 message classes.
//
// Contents:
//   PER_Error                  where and why a decode or encode failed
//   PASN_Null ... PASN_BMPString   value classes of the ASN.1 primitive types
//   PASN_Sequence, PASN_Choice, PASN_ArrayOf<T>   bases of the generated constructed types
//   PER_TypeInfo and friends   the descriptor tables the generic engine walks (generated)
//   PER_EncodeValue / PER_DecodeValue / PER_PrintValue   the engine
//
// The generated classes (h225.h, h245.h, h235.h) are plain value types: SEQUENCE fields are
// members m_<field>, OPTIONAL fields and extension additions are switched with
// Include/Remove/HasOptionalField(e_<field>), CHOICE classes select an alternative with
// SetTag(e_<alt>) and give it back through GetAs<T>() or a conversion operator. Constraints live
// in the descriptors, not in the objects: the encoder refuses out-of-range values with an error
// that names the field, the decoder refuses input that breaks them.
//
// Extension additions that are not OPTIONAL are present in a freshly made object (X.691 has a
// sender include them); RemoveOptionalField drops one when a message must look like an older
// version.
// Decoding keeps what an older or newer peer sent (bitmap length, unknown additions and unknown
// CHOICE alternatives as raw bytes), so decoding and re-encoding gives back the same octets.
#ifndef H323_PER_H
#define H323_PER_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ------------------------------------------------------------------------------------------------
// Errors

struct PER_Error {
  size_t bitOffset = 0;  // decode: bit position in the input where it failed
  std::string message;   // what was wrong
  std::string path;      // field path from the outermost type, e.g. "setup.sourceAddress[0]"
  std::string ToString() const;
};

// Thrown only for programming errors (reading a CHOICE as the wrong alternative).
class PASN_UsageError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// ------------------------------------------------------------------------------------------------
// Descriptors (filled by the generated tables)

struct PER_TypeInfo;

enum class PER_Kind : uint8_t {
  Null,
  Boolean,
  Integer,
  Enumerated,
  BitString,
  OctetString,
  OpenType,
  ObjectId,
  KnownMultiplierString,
  GeneralString,
  BMPString,
  Sequence,
  Choice,
  Array
};

enum : uint8_t { PER_HasLower = 1, PER_HasUpper = 2, PER_Extensible = 4 };

// A PER-visible value range (INTEGER) or size range (strings, SEQUENCE OF).
struct PER_Bounds {
  int64_t lb;
  int64_t ub;
  uint8_t flags;
  bool Constrained() const { return (flags & (PER_HasLower | PER_HasUpper)) == (PER_HasLower | PER_HasUpper); }
  bool Extensible() const { return flags & PER_Extensible; }
};

// How the engine makes, frees and copies values it holds by pointer (CHOICE alternatives).
struct PER_ObjectOps {
  void* (*create)();
  void (*destroy)(void*);
  void* (*clone)(const void*);
};

struct PER_FieldInfo {
  const char* name;
  uint32_t offset;
  const PER_TypeInfo* type;
  int16_t optionIndex;  // -1: mandatory root field; else index of its e_<field> bit
  bool optional;        // OPTIONAL (an extension addition that is not is present by default)
};

struct PER_SequenceInfo {
  const PER_FieldInfo* fields;  // root fields in order, then the extension additions
  uint16_t fieldCount;
  uint16_t rootCount;
  uint16_t rootOptionals;  // the root's OPTIONAL fields have option indexes 0..rootOptionals-1
  bool extensible;
};

struct PER_AltInfo {
  const char* name;
  const PER_TypeInfo* type;
};

struct PER_ChoiceInfo {
  const PER_AltInfo* alts;  // root alternatives, then the extension additions
  uint16_t altCount;
  uint16_t rootCount;
  bool extensible;
};

struct PER_ArrayOps {
  size_t (*size)(const void*);
  void (*resize)(void*, size_t);
  void* (*at)(void*, size_t);
};

struct PER_ArrayInfo {
  const PER_TypeInfo* element;
  const PER_ArrayOps* ops;
};

struct PER_StringInfo {
  const char* alphabet;  // sorted permitted characters when remapped or checked
  uint16_t alphabetSize;
  uint8_t charBits;  // bits per character in the ALIGNED variant
  bool remap;        // characters are sent as their index in the alphabet
  bool check;        // characters outside the alphabet are refused
};

struct PER_EnumInfo {
  const int32_t* values;  // root values in ascending order, then the additions in order
  const char* const* names;
  uint16_t count;
  uint16_t rootCount;
  bool extensible;
};

struct PER_TypeInfo {
  PER_Kind kind;
  const char* name;          // ASN.1 type name, empty for anonymous types
  const PER_ObjectOps* ops;  // set for types the engine creates (CHOICE alternatives), else null
  PER_Bounds bounds;
  const void* detail;  // PER_SequenceInfo, PER_ChoiceInfo, PER_ArrayInfo, PER_EnumInfo,
                       // PER_StringInfo, or the contained PER_TypeInfo of an open type
  uint32_t minBits;    // fewest bits any value of the type takes (caps decoded counts)
};

template <class T>
struct PER_OpsHolder {
  static void* Create() { return new T(); }
  static void Destroy(void* p) { delete static_cast<T*>(p); }
  static void* Clone(const void* p) { return new T(*static_cast<const T*>(p)); }
  static const PER_ObjectOps ops;
};
template <class T>
const PER_ObjectOps PER_OpsHolder<T>::ops = {&Create, &Destroy, &Clone};

template <class A>
struct PER_ArrayOpsHolder {
  static size_t Size(const void* p) { return static_cast<const A*>(p)->GetSize(); }
  static void Resize(void* p, size_t n) { static_cast<A*>(p)->SetSize(n); }
  static void* At(void* p, size_t i) { return &(*static_cast<A*>(p))[i]; }
  static const PER_ArrayOps ops;
};
template <class A>
const PER_ArrayOps PER_ArrayOpsHolder<A>::ops = {&Size, &Resize, &At};

// ------------------------------------------------------------------------------------------------
// The engine

// Encodes the value at obj (of the type info describes) as a complete PER encoding, appended to out.
bool PER_EncodeValue(const void* obj, const PER_TypeInfo& info, std::vector<uint8_t>& out, PER_Error* error = nullptr);
// Decodes one complete encoding from data into obj (reset first). consumed receives the octets used;
// octets after the value are left alone.
bool PER_DecodeValue(void* obj, const PER_TypeInfo& info, const uint8_t* data, size_t size, PER_Error* error = nullptr,
                     size_t* consumed = nullptr);
// Gives the value at obj its default state (as a newly made object of that type has).
void PER_ResetValue(void* obj, const PER_TypeInfo& info);
// Writes the value in ASN.1 value notation.
void PER_PrintValue(std::ostream& out, const void* obj, const PER_TypeInfo& info, int indent = 0);
std::string PER_ValueToString(const void* obj, const PER_TypeInfo& info);

// Encode(), Decode() and AsString() of every generated class (T::Info() is its descriptor).
template <class T>
class PER_Codec {
 public:
  bool Encode(std::vector<uint8_t>& out, PER_Error* error = nullptr) const
  {
    return PER_EncodeValue(static_cast<const T*>(this), T::Info(), out, error);
  }
  // The encoding, or an empty vector when the value cannot be encoded.
  std::vector<uint8_t> Encode() const
  {
    std::vector<uint8_t> out;
    if (!PER_EncodeValue(static_cast<const T*>(this), T::Info(), out, nullptr))
      out.clear();
    return out;
  }
  // Decodes one complete encoding (the object is reset first). consumed: octets used.
  bool Decode(const uint8_t* data, size_t size, PER_Error* error = nullptr, size_t* consumed = nullptr)
  {
    return PER_DecodeValue(static_cast<T*>(this), T::Info(), data, size, error, consumed);
  }
  bool Decode(const std::vector<uint8_t>& data, PER_Error* error = nullptr)
  {
    return PER_DecodeValue(static_cast<T*>(this), T::Info(), data.data(), data.size(), error, nullptr);
  }
  std::string AsString() const { return PER_ValueToString(static_cast<const T*>(this), T::Info()); }
};

#define PER_SEQUENCE_CLASS(Name, Sym) \
  static const PER_TypeInfo& Info()   \
  {                                   \
    return Sym;                       \
  }
#define PER_CHOICE_CLASS(Name, Sym) \
  Name() : PASN_Choice(&Sym) {}     \
  static const PER_TypeInfo& Info() \
  {                                 \
    return Sym;                     \
  }
#define PER_ENUM_CLASS(Name, Sym)                       \
  Name(unsigned value = 0) : PASN_Enumeration(value) {} \
  Name& operator=(unsigned value)                       \
  {                                                     \
    SetValue(value);                                    \
    return *this;                                       \
  }                                                     \
  static const PER_TypeInfo& Info()                     \
  {                                                     \
    return Sym;                                         \
  }
#define PER_OPEN_CLASS(Name, Sym)           \
  using PASN_OctetString::PASN_OctetString; \
  using PASN_OctetString::operator=;        \
  using PER_Codec<Name>::Encode;            \
  using PER_Codec<Name>::Decode;            \
  using PER_Codec<Name>::AsString;          \
  static const PER_TypeInfo& Info()         \
  {                                         \
    return Sym;                             \
  }

// Types with an Info() (every generated class) print with operator<<.
template <class T>
concept PER_Described = requires
{
  T::Info();
};

template <PER_Described T>
std::ostream& operator<<(std::ostream& out, const T& value)
{
  PER_PrintValue(out, &value, T::Info());
  return out;
}

// ------------------------------------------------------------------------------------------------
// Primitive value classes

class PASN_Null {
 public:
  bool operator==(const PASN_Null&) const = default;
};

class PASN_Boolean {
 public:
  PASN_Boolean(bool value = false) : m_value(value) {}
  PASN_Boolean& operator=(bool value)
  {
    m_value = value;
    return *this;
  }
  operator bool() const { return m_value; }
  bool GetValue() const { return m_value; }
  void SetValue(bool value) { m_value = value; }

 private:
  bool m_value;
};

class PASN_Integer {
 public:
  PASN_Integer(int64_t value = 0) : m_value(value) {}
  PASN_Integer& operator=(int64_t value)
  {
    m_value = value;
    return *this;
  }
  operator int64_t() const { return m_value; }
  int64_t GetValue() const { return m_value; }
  void SetValue(int64_t value) { m_value = value; }

 private:
  int64_t m_value;
};

// ENUMERATED: holds the declared value of the item (e_<item> of the generated class); an item
// added by a newer version of the type holds 0x10000 + its index among the additions.
class PASN_Enumeration {
 public:
  PASN_Enumeration(unsigned value = 0) : m_value(value) {}
  operator unsigned() const { return m_value; }
  unsigned GetValue() const { return m_value; }
  void SetValue(unsigned value) { m_value = value; }

 private:
  unsigned m_value;
};

class PASN_BitString {
 public:
  PASN_BitString() = default;
  PASN_BitString(unsigned bits, const uint8_t* data = nullptr);
  unsigned GetSize() const { return m_bits; }
  void SetSize(unsigned bits);
  bool operator[](unsigned bit) const;
  void Set(unsigned bit, bool value = true);
  void Clear(unsigned bit) { Set(bit, false); }
  // Bits first to last, most significant bit of each octet first.
  const std::vector<uint8_t>& GetData() const { return m_data; }
  void SetData(unsigned bits, const uint8_t* data);
  bool operator==(const PASN_BitString&) const = default;

 private:
  unsigned m_bits = 0;
  std::vector<uint8_t> m_data;
};

class PASN_OctetString {
 public:
  PASN_OctetString() = default;
  PASN_OctetString(std::string_view bytes) : m_value(bytes.begin(), bytes.end()) {}
  PASN_OctetString(const uint8_t* data, size_t size) : m_value(data, data + size) {}
  PASN_OctetString& operator=(std::string_view bytes)
  {
    m_value.assign(bytes.begin(), bytes.end());
    return *this;
  }
  PASN_OctetString& operator=(const std::vector<uint8_t>& bytes)
  {
    m_value = bytes;
    return *this;
  }
  void SetValue(const uint8_t* data, size_t size) { m_value.assign(data, data + size); }
  const std::vector<uint8_t>& GetValue() const { return m_value; }
  std::vector<uint8_t>& GetValue() { return m_value; }
  std::string AsString() const { return std::string(m_value.begin(), m_value.end()); }
  size_t GetSize() const { return m_value.size(); }
  void SetSize(size_t size) { m_value.resize(size); }
  const uint8_t* data() const { return m_value.data(); }
  uint8_t operator[](size_t i) const { return m_value[i]; }
  bool operator==(const PASN_OctetString&) const = default;

  // Open types and octet strings that carry another PER value.
  template <class T>
  bool DecodeSubType(T& value, PER_Error* error = nullptr) const
  {
    return PER_DecodeValue(&value, T::Info(), m_value.data(), m_value.size(), error);
  }
  template <class T>
  bool EncodeSubType(const T& value, PER_Error* error = nullptr)
  {
    std::vector<uint8_t> out;
    if (!PER_EncodeValue(&value, T::Info(), out, error))
      return false;
    m_value = std::move(out);
    return true;
  }

 private:
  std::vector<uint8_t> m_value;
};

class PASN_ObjectId {
 public:
  PASN_ObjectId() = default;
  PASN_ObjectId(std::initializer_list<uint32_t> arcs) : m_arcs(arcs) {}
  explicit PASN_ObjectId(std::string_view dotted) { SetValue(dotted); }
  PASN_ObjectId& operator=(std::initializer_list<uint32_t> arcs)
  {
    m_arcs = arcs;
    return *this;
  }
  // "0.0.8.2250.0.4"; false (and the value unchanged) when the text is not an OID.
  bool SetValue(std::string_view dotted);
  std::string AsString() const;
  const std::vector<uint32_t>& GetValue() const { return m_arcs; }
  std::vector<uint32_t>& GetValue() { return m_arcs; }
  size_t GetSize() const { return m_arcs.size(); }
  uint32_t operator[](size_t i) const { return m_arcs[i]; }
  bool operator==(const PASN_ObjectId&) const = default;
  bool operator==(std::string_view dotted) const { return AsString() == dotted; }

 private:
  std::vector<uint32_t> m_arcs;
};

// IA5String, NumericString, PrintableString, VisibleString, GeneralString: octets as sent.
// GeneralString carries any octets (e.g. GBK text) unchanged.
class PASN_OctetCharString {
 public:
  PASN_OctetCharString() = default;
  PASN_OctetCharString(std::string_view value) : m_value(value) {}
  PASN_OctetCharString(const char* value) : m_value(value) {}
  const std::string& GetValue() const { return m_value; }
  std::string& GetValue() { return m_value; }
  void SetValue(std::string_view value) { m_value.assign(value); }
  operator const std::string&() const { return m_value; }
  size_t GetSize() const { return m_value.size(); }
  bool operator==(const PASN_OctetCharString&) const = default;
  bool operator==(std::string_view value) const { return m_value == value; }

 protected:
  std::string m_value;
};

#define PER_CHAR_STRING(Name)                         \
  class Name : public PASN_OctetCharString {          \
   public:                                            \
    using PASN_OctetCharString::PASN_OctetCharString; \
    Name& operator=(std::string_view value)           \
    {                                                 \
      m_value.assign(value);                          \
      return *this;                                   \
    }                                                 \
    Name& operator=(const char* value)                \
    {                                                 \
      m_value.assign(value);                          \
      return *this;                                   \
    }                                                 \
    Name& operator=(const std::string& value)         \
    {                                                 \
      m_value = value;                                \
      return *this;                                   \
    }                                                 \
  };
PER_CHAR_STRING(PASN_IA5String)
PER_CHAR_STRING(PASN_NumericString)
PER_CHAR_STRING(PASN_PrintableString)
PER_CHAR_STRING(PASN_VisibleString)
PER_CHAR_STRING(PASN_GeneralString)
#undef PER_CHAR_STRING

// BMPString: UTF-16 code units; the UTF-8 accessors convert (characters outside the basic plane
// become U+FFFD on the way in, since a BMPString cannot hold them).
class PASN_BMPString {
 public:
  PASN_BMPString() = default;
  PASN_BMPString(std::u16string_view value) : m_value(value) {}
  PASN_BMPString(std::string_view utf8) { SetValueUtf8(utf8); }
  PASN_BMPString(const char* utf8) { SetValueUtf8(utf8); }
  PASN_BMPString& operator=(std::u16string_view value)
  {
    m_value.assign(value);
    return *this;
  }
  PASN_BMPString& operator=(std::string_view utf8)
  {
    SetValueUtf8(utf8);
    return *this;
  }
  PASN_BMPString& operator=(const char* utf8)
  {
    SetValueUtf8(utf8);
    return *this;
  }
  const std::u16string& GetValue() const { return m_value; }
  std::u16string& GetValue() { return m_value; }
  void SetValue(std::u16string_view value) { m_value.assign(value); }
  void SetValueUtf8(std::string_view utf8);
  std::string AsUtf8() const;
  size_t GetSize() const { return m_value.size(); }
  bool operator==(const PASN_BMPString&) const = default;

 private:
  std::u16string m_value;
};

// ------------------------------------------------------------------------------------------------
// Constructed types

// What a decoded SEQUENCE keeps beyond its known fields so that it re-encodes to the same octets.
struct PER_ExtensionRecord {
  uint32_t bitmapLength = 0;  // additions announced by the sender (may exceed the known ones)
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> unknown;  // index, open-type contents
};

class PASN_Sequence {
 public:
  PASN_Sequence(uint64_t defaults0 = 0, uint64_t defaults1 = 0) : m_options{defaults0, defaults1} {}
  PASN_Sequence(const PASN_Sequence& other);
  PASN_Sequence& operator=(const PASN_Sequence& other);
  PASN_Sequence(PASN_Sequence&&) noexcept = default;
  PASN_Sequence& operator=(PASN_Sequence&&) noexcept = default;
  ~PASN_Sequence() = default;

  bool HasOptionalField(unsigned field) const { return field < 128 && (m_options[field >> 6] >> (field & 63) & 1); }
  void IncludeOptionalField(unsigned field)
  {
    if (field < 128)
      m_options[field >> 6] |= uint64_t(1) << (field & 63);
  }
  void RemoveOptionalField(unsigned field)
  {
    if (field < 128)
      m_options[field >> 6] &= ~(uint64_t(1) << (field & 63));
  }
  // Extension additions this implementation does not know, as received (raw open-type octets).
  const PER_ExtensionRecord* GetExtensionRecord() const { return m_record.get(); }

 private:
  friend struct PER_Engine;
  uint64_t m_options[2];
  std::unique_ptr<PER_ExtensionRecord> m_record;
};

class PASN_Choice {
 public:
  static constexpr unsigned NoTag = ~0u;

  explicit PASN_Choice(const PER_TypeInfo* info) : m_info(info) {}
  PASN_Choice(const PASN_Choice& other);
  PASN_Choice& operator=(const PASN_Choice& other);
  PASN_Choice(PASN_Choice&& other) noexcept;
  PASN_Choice& operator=(PASN_Choice&& other) noexcept;
  ~PASN_Choice() { Clear(); }

  // Index of the selected alternative (the e_<alt> value), NoTag when none is selected. An
  // alternative unknown to this implementation (sent by a newer peer) has an index at or above
  // GetAlternativeCount() and keeps its raw octets (GetUnknownContents()).
  unsigned GetTag() const { return m_tag; }
  // Selects an alternative with a default value; false for an index that is not an alternative.
  bool SetTag(unsigned tag);
  const char* GetTagName() const;
  unsigned GetAlternativeCount() const;
  bool IsValid() const { return m_tag < GetAlternativeCount(); }
  const std::vector<uint8_t>* GetUnknownContents() const { return IsValid() ? nullptr : m_unknown.get(); }

  // The selected alternative as T; throws PASN_UsageError when it is not of type T.
  template <class T>
  T& GetAs()
  {
    return *static_cast<T*>(Checked(&PER_OpsHolder<T>::ops));
  }
  template <class T>
  const T& GetAs() const
  {
    return *static_cast<const T*>(const_cast<PASN_Choice*>(this)->Checked(&PER_OpsHolder<T>::ops));
  }
  // The selected value for code that walks the descriptors (nullptr for NULL alternatives).
  const void* GetValuePointer() const { return m_object; }
  // SetTag(tag) and GetAs<T>() in one step.
  template <class T>
  T& Select(unsigned tag)
  {
    if (!SetTag(tag))
      throw PASN_UsageError("PASN_Choice::Select: no such alternative");
    return GetAs<T>();
  }

 private:
  friend struct PER_Engine;
  void Clear();
  void* Checked(const PER_ObjectOps* ops);

  const PER_TypeInfo* m_info;
  unsigned m_tag = NoTag;
  void* m_object = nullptr;
  std::unique_ptr<std::vector<uint8_t>> m_unknown;
};

// SEQUENCE OF / SET OF.
template <class T>
class PASN_ArrayOf {
 public:
  using value_type = T;
  size_t GetSize() const { return m_items.size(); }
  void SetSize(size_t size) { m_items.resize(size); }
  void RemoveAll() { m_items.clear(); }
  T& Append() { return m_items.emplace_back(); }
  void Append(const T& item) { m_items.push_back(item); }
  T& operator[](size_t i) { return m_items[i]; }
  const T& operator[](size_t i) const { return m_items[i]; }
  auto begin() { return m_items.begin(); }
  auto end() { return m_items.end(); }
  auto begin() const { return m_items.begin(); }
  auto end() const { return m_items.end(); }
  bool operator==(const PASN_ArrayOf&) const = default;

 private:
  std::vector<T> m_items;
};

#endif
