// Root of the class library: basic types, the PObject base with run-time class information,
// and the assertion helpers.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <iosfwd>

// --- basic types --------------------------------------------------------------------------

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int64_t PInt64;
typedef uint64_t PUInt64;

// Index and size type of strings and containers.
typedef int PINDEX;
#define P_MAX_INDEX INT_MAX

// --- assertions ---------------------------------------------------------------------------

// Standard texts for the assertions the library makes itself.
enum PStandardAssertMessage {
  PLogicError,
  POutOfMemory,
  PNullPointerReference,
  PInvalidCast,
  PInvalidArrayIndex,
  PInvalidArrayElement,
  PStackEmpty,
  PUnimplementedFunction,
  PInvalidParameter,
  POperatingSystemError,
  PChannelNotOpen,
  PUnsupportedFeature,
  PInvalidWindow,
  PMaxStandardAssertMessage
};

// Writes "Assertion fail: <file>(<line>) <message>" to standard error and returns FALSE. The
// program goes on: an assertion reports a programming error, it never ends the process.
BOOL PAssertFunc(const char *file, int line, const char *className, const char *msg);
BOOL PAssertFunc(const char *file, int line, const char *className, PStandardAssertMessage msg);

// PAssert(cond, msg) reports when cond is false and yields cond (as a BOOL), so that
// `if (!PAssert(p != NULL, PNullPointerReference)) return;` works.
#define PAssert(b, m) ((b) ? TRUE : PAssertFunc(__FILE__, __LINE__, nullptr, (m)))
#define PAssertAlways(m) PAssertFunc(__FILE__, __LINE__, nullptr, (m))
// PAssertNULL(ptr) reports a null pointer and yields the pointer (evaluated once).
template <typename T>
T *PAssertNullFunc(T *ptr, const char *file, int line)
{
  if (ptr == nullptr)
    PAssertFunc(file, line, nullptr, PNullPointerReference);
  return ptr;
}
#define PAssertNULL(ptr) PAssertNullFunc((ptr), __FILE__, __LINE__)

// --- PObject ------------------------------------------------------------------------------

// Adds the class information to a class: its name (GetClass(0), Class()), its ancestors'
// names (GetClass(1) is the parent's, and so on up to PObject) and the tests by name
// (IsClass, IsDescendant). Put it first in the class body: `PCLASSINFO(MyThread, PThread);`.
// Members after it are public until another access specifier follows.
#define PCLASSINFO(cls, par)                                                                              \
 public:                                                                                                  \
  typedef par P_thisClassParent;                                                                          \
  static const char *Class()                                                                              \
  {                                                                                                       \
    return #cls;                                                                                          \
  }                                                                                                       \
  const char *GetClass(unsigned ancestor = 0) const override                                              \
  {                                                                                                       \
    return ancestor > 0 ? par::GetClass(ancestor - 1) : cls::Class();                                     \
  }                                                                                                       \
  BOOL IsClass(const char *clsName) const override                                                        \
  {                                                                                                       \
    return clsName != nullptr && std::strcmp(clsName, cls::Class()) == 0;                                 \
  }                                                                                                       \
  BOOL IsDescendant(const char *clsName) const override                                                   \
  {                                                                                                       \
    return (clsName != nullptr && std::strcmp(clsName, cls::Class()) == 0) || par::IsDescendant(clsName); \
  }                                                                                                       \
                                                                                                          \
 public:

class PObject {
 public:
  enum Comparison { LessThan = -1, EqualTo = 0, GreaterThan = 1 };

  constexpr PObject() = default;
  virtual ~PObject();

  // The class's name (ancestor 0) or that of the ancestor that many generations up; the empty
  // text beyond PObject.
  virtual const char *GetClass(unsigned ancestor = 0) const;
  static const char *Class() { return "PObject"; }
  // TRUE when the object's own class has this name.
  virtual BOOL IsClass(const char *clsName) const;
  // TRUE when the object's class or one of its ancestors has this name.
  virtual BOOL IsDescendant(const char *clsName) const;

  // Ordering of two objects; PObject orders by address, derived classes by value.
  virtual Comparison Compare(const PObject &obj) const;
  // A copy of the object on the heap; PObject itself cannot be copied this way (asserts and
  // returns null).
  virtual PObject *Clone() const;
  // Writes the object as text; PObject writes its class name.
  virtual void PrintOn(std::ostream &strm) const;

 protected:
  PObject(const PObject &) = default;
  PObject &operator=(const PObject &) = default;
};

std::ostream &operator<<(std::ostream &strm, const PObject &obj);
