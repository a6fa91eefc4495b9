// Byte strings and the string and byte containers.
//
// PString holds any bytes (embedded NULs and high bytes included) and never converts between
// character sets: GBK text goes in and comes out unchanged. Comparisons are bytewise; the
// case operations touch ASCII letters only and leave both bytes of a GBK double-byte character
// alone.
#pragma once

#include <ptlib/object.h>

#include <cstdarg>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class PStringArray;

class PString : public PObject {
  PCLASSINFO(PString, PObject);

 public:
  PString() = default;
  PString(const char *cstr);  // NULL gives the empty string
  PString(const char *bytes, PINDEX len);
  PString(const std::string &str) : data_(str) {}
  PString(std::string &&str) : data_(std::move(str)) {}
  explicit PString(std::string_view str) : data_(str) {}
  explicit PString(char c) : data_(1, c) {}
  PString(const PString &) = default;
  PString(PString &&) noexcept = default;
  ~PString() override;

  PString &operator=(const PString &) = default;
  PString &operator=(PString &&) noexcept = default;
  PString &operator=(const char *cstr);
  PString &operator=(const std::string &str);
  PString &operator=(char c);
  // The decimal text of the number ("-42").
  PString &operator=(short value);
  PString &operator=(unsigned short value);
  PString &operator=(int value);
  PString &operator=(unsigned value);
  PString &operator=(long value);
  PString &operator=(unsigned long value);
  PString &operator=(long long value);
  PString &operator=(unsigned long long value);

  // --- size and access ---
  PINDEX GetLength() const { return static_cast<PINDEX>(data_.size()); }
  BOOL IsEmpty() const { return data_.empty(); }
  // The byte at the index; NUL beyond the end.
  char operator[](PINDEX index) const;
  // A writable byte. Beyond the end it is a scratch NUL byte: reading it gives NUL as for a
  // C string, writing it changes nothing (extend with SetSize or GetPointer first).
  char &operator[](PINDEX index);
  operator const char *() const { return data_.c_str(); }
  // A writable buffer of at least minSize bytes (the string is extended with NULs when shorter).
  // After writing a C string into it, MakeMinimumSize cuts the string at its first NUL.
  char *GetPointer(PINDEX minSize = 1);
  void MakeMinimumSize();
  BOOL SetSize(PINDEX size);
  PINDEX GetSize() const { return GetLength() + 1; }

  // std::string-compatible accessors.
  const std::string &str() const { return data_; }
  std::string &str() { return data_; }
  const char *c_str() const { return data_.c_str(); }
  const char *data() const { return data_.data(); }
  size_t size() const { return data_.size(); }
  size_t length() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  std::string::const_iterator begin() const { return data_.begin(); }
  std::string::const_iterator end() const { return data_.end(); }
  operator std::string_view() const { return data_; }

  // --- concatenation ---
  PString &operator+=(const PString &str);
  PString &operator+=(const char *cstr);
  PString &operator+=(char c);
  // Joins with one space between the two when both are non-empty ("a" & "b" is "a b").
  PString &operator&=(const PString &str);
  PString &operator&=(const char *cstr);

  // --- comparison ---
  // Bytewise; PCaselessString ignores ASCII case. The left operand's class decides.
  Comparison Compare(const PObject &obj) const override;
  Comparison CompareBytes(const char *bytes, size_t len) const;
  // The comparison without regard to ASCII case, whatever the class.
  Comparison CompareCaseless(const PString &str) const;
  // Compares at most count bytes of this string, from offset, with the start of str.
  Comparison NumCompare(const PString &str, PINDEX count = P_MAX_INDEX, PINDEX offset = 0) const;

  // --- searching (bytewise; P_MAX_INDEX when absent) ---
  PINDEX Find(char ch, PINDEX offset = 0) const;
  PINDEX Find(const char *cstr, PINDEX offset = 0) const;
  PINDEX Find(const PString &str, PINDEX offset = 0) const { return Find(str.c_str(), offset); }
  PINDEX FindLast(char ch, PINDEX offset = P_MAX_INDEX) const;
  PINDEX FindLast(const char *cstr, PINDEX offset = P_MAX_INDEX) const;
  PINDEX FindOneOf(const char *chars, PINDEX offset = 0) const;
  // Replaces the first (or every) occurrence of target.
  void Replace(const PString &target, const PString &subs, BOOL all = FALSE, PINDEX offset = 0);
  void Delete(PINDEX start, PINDEX len);
  void Splice(const char *cstr, PINDEX pos, PINDEX len = 0);

  // --- sub-strings ---
  // Counts and starts are clipped to the string: Left(-1) and Mid(100) on a short string give
  // the empty string; a negative start of Mid moves the window left (Mid(-2, 5) is Left(3)).
  PString Left(PINDEX len) const;
  PString Right(PINDEX len) const;
  PString Mid(PINDEX start, PINDEX len = P_MAX_INDEX) const;
  // Whitespace is the ASCII set space, tab, newline, vertical tab, form feed, carriage return.
  PString Trim() const;
  PString LeftTrim() const;
  PString RightTrim() const;
  PString ToUpper() const;
  PString ToLower() const;
  // Splits at any of the separator bytes. onePerSeparator TRUE: every separator ends a token
  // (",a,,b" gives "", "a", "", "b"); FALSE: runs of separators count as one and separators at
  // the ends are ignored.
  PStringArray Tokenise(const char *separators, BOOL onePerSeparator = TRUE) const;
  // Splits at line ends (LF, CR LF or CR).
  PStringArray Lines() const;

  // --- numbers ---
  // Leading whitespace, an optional sign, then digits of the base (2 to 36) up to the first
  // other byte; no digits gives 0; values beyond the type's range are clamped.
  long AsInteger(unsigned base = 10) const;
  PInt64 AsInt64(unsigned base = 10) const;
  // As AsInteger, without a sign: a leading '-' gives 0.
  unsigned long AsUnsigned(unsigned base = 10) const;
  PUInt64 AsUnsigned64(unsigned base = 10) const;
  // A decimal floating-point number with '.' as the point whatever the locale; 0 when none.
  double AsReal() const;

  // --- formatting ---
  // printf-style formatting; sprintf appends to this string.
  static PString psprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
  static PString pvsprintf(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));
  PString &sprintf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  PString &vsprintf(const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));

  PObject *Clone() const override;
  void PrintOn(std::ostream &strm) const override;

 protected:
  // The comparison rule of the class: bytewise here.
  virtual Comparison CompareViews(std::string_view a, std::string_view b) const;

 private:
  std::string data_;
};

// printf-style formatting into a new string.
PString psprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
PString pvsprintf(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));

PString operator+(const PString &a, const PString &b);
PString operator+(const PString &a, const char *b);
PString operator+(const char *a, const PString &b);
PString operator+(const PString &a, char b);
PString operator+(char a, const PString &b);
PString operator&(const PString &a, const PString &b);
PString operator&(const PString &a, const char *b);
PString operator&(const char *a, const PString &b);

bool operator==(const PString &a, const PString &b);
bool operator!=(const PString &a, const PString &b);
bool operator<(const PString &a, const PString &b);
bool operator>(const PString &a, const PString &b);
bool operator<=(const PString &a, const PString &b);
bool operator>=(const PString &a, const PString &b);
bool operator==(const PString &a, const char *b);
bool operator!=(const PString &a, const char *b);
bool operator<(const PString &a, const char *b);
bool operator>(const PString &a, const char *b);
bool operator<=(const PString &a, const char *b);
bool operator>=(const PString &a, const char *b);
bool operator==(const char *a, const PString &b);
bool operator!=(const char *a, const PString &b);
bool operator<(const char *a, const PString &b);
bool operator>(const char *a, const PString &b);
bool operator<=(const char *a, const PString &b);
bool operator>=(const char *a, const PString &b);

std::ostream &operator<<(std::ostream &strm, const PString &str);

template <>
struct std::hash<PString> {
  size_t operator()(const PString &s) const noexcept { return std::hash<std::string>()(s.str()); }
};

// A string that compares without regard to ASCII case (the bytes stay as given).
class PCaselessString : public PString {
  PCLASSINFO(PCaselessString, PString);

 public:
  using PString::PString;
  PCaselessString() = default;
  PCaselessString(const PString &str) : PString(str) {}
  PCaselessString &operator=(const PString &str)
  {
    PString::operator=(str);
    return *this;
  }
  PCaselessString &operator=(const char *cstr)
  {
    PString::operator=(cstr);
    return *this;
  }
  PObject *Clone() const override;

 protected:
  Comparison CompareViews(std::string_view a, std::string_view b) const override;
};

// Common part of the string containers: an ordered sequence of PString.
class PStringCollection : public PObject {
  PCLASSINFO(PStringCollection, PObject);

 public:
  PStringCollection() = default;
  PStringCollection(std::initializer_list<PString> items) : items_(items) {}
  PStringCollection(PINDEX count, const char *const *cstrs);

  PINDEX GetSize() const { return static_cast<PINDEX>(items_.size()); }
  BOOL IsEmpty() const { return items_.empty(); }
  const PString &operator[](PINDEX index) const;
  PString GetAt(PINDEX index) const;  // empty beyond the end
  PINDEX AppendString(const PString &str);
  PINDEX InsertAt(PINDEX index, const PString &str);
  BOOL RemoveAt(PINDEX index);
  void RemoveAll() { items_.clear(); }
  // Index of the first element equal to str (the element's class decides), else P_MAX_INDEX.
  PINDEX GetStringsIndex(const PString &str) const;
  // The elements joined with the separator between them.
  PString Join(const char *separator = " ") const;

  std::vector<PString>::const_iterator begin() const { return items_.begin(); }
  std::vector<PString>::const_iterator end() const { return items_.end(); }
  void PrintOn(std::ostream &strm) const override;

 protected:
  std::vector<PString> items_;
};

// An ordered list of strings.
class PStringList : public PStringCollection {
  PCLASSINFO(PStringList, PStringCollection);

 public:
  using PStringCollection::PStringCollection;
  PStringList() = default;
  PStringList(const PStringCollection &other) : PStringCollection(other) {}
  PStringList &operator+=(const PString &str)
  {
    AppendString(str);
    return *this;
  }
  PObject *Clone() const override { return new PStringList(*this); }
};

// An array of strings that can be sized and written by index.
class PStringArray : public PStringCollection {
  PCLASSINFO(PStringArray, PStringCollection);

 public:
  using PStringCollection::PStringCollection;
  using PStringCollection::operator[];
  PStringArray() = default;
  PStringArray(const PStringCollection &other) : PStringCollection(other) {}
  // Shrinks or extends with empty strings.
  BOOL SetSize(PINDEX newSize);
  // A writable element; an index beyond the end first extends the array.
  PString &operator[](PINDEX index);
  BOOL SetAt(PINDEX index, const PString &str);
  PStringArray &operator+=(const PString &str)
  {
    AppendString(str);
    return *this;
  }
  PObject *Clone() const override { return new PStringArray(*this); }
};

// A resizable array of bytes.
class PBYTEArray : public PObject {
  PCLASSINFO(PBYTEArray, PObject);

 public:
  PBYTEArray() = default;
  explicit PBYTEArray(PINDEX size) : bytes_(size > 0 ? size : 0) {}
  PBYTEArray(const BYTE *data, PINDEX len) : bytes_(data, data + (len > 0 ? len : 0)) {}

  PINDEX GetSize() const { return static_cast<PINDEX>(bytes_.size()); }
  BOOL IsEmpty() const { return bytes_.empty(); }
  // New bytes are zero.
  BOOL SetSize(PINDEX newSize);
  // The writable bytes, first extended to at least minSize.
  BYTE *GetPointer(PINDEX minSize = 1);
  const BYTE *GetPointer() const { return bytes_.data(); }
  BYTE operator[](PINDEX index) const;  // 0 beyond the end
  BYTE &operator[](PINDEX index);       // extends when beyond the end
  Comparison Compare(const PObject &obj) const override;
  bool operator==(const PBYTEArray &other) const { return bytes_ == other.bytes_; }
  bool operator!=(const PBYTEArray &other) const { return bytes_ != other.bytes_; }
  PObject *Clone() const override { return new PBYTEArray(*this); }
  void PrintOn(std::ostream &strm) const override;

 private:
  std::vector<BYTE> bytes_;
};
