// The root of the class library: the PObject base, its run-time class information and assertions.
#include <ptlib/object.h>

#include <ptlib/plog.h>

#include <cstdio>
#include <functional>
#include <ostream>

namespace {

// The table is indexed by PStandardAssertMessage, and its declared size sets the range that the
// message overload checks. Any slots after the listed texts stay null, and PAssertFunc prints a
// null message as an empty string.
const char *const StandardAssertTexts[PMaxStandardAssertMessage] = {
    "Logic error",
    "Out of memory",
    "Null pointer reference",
    "Invalid cast to non-descendant class",
    "Invalid array index",
    "Invalid array element",
    "Stack empty",
    "Unimplemented function",
    "Invalid parameter",
    "Operating system error",
    "File not open",
    "Unsupported feature",
    "Invalid window",
};

}  // namespace

BOOL PAssertFunc(const char *file, int line, const char *className, const char *msg)
{
  PLog::Write(PLogLevel::Error, "Assertion fail: %s(%d)%s%s %s", file != nullptr ? file : "?", line,
              className != nullptr ? " class " : "", className != nullptr ? className : "", msg != nullptr ? msg : "");
  // After logging, it returns FALSE in every case, which the callers in the string code treat as a
  // failed check.
  return FALSE;
}

BOOL PAssertFunc(const char *file, int line, const char *className, PStandardAssertMessage msg)
{
  // Values outside the table, negative ones included, fall back to the generic text instead of
  // indexing out of range.
  const char *text = (msg >= 0 && msg < PMaxStandardAssertMessage) ? StandardAssertTexts[msg] : "Assertion";
  return PAssertFunc(file, line, className, text);
}

PObject::~PObject() = default;

const char *PObject::GetClass(unsigned ancestor) const
{
  // At this level only ancestor 0 has a name; every deeper ancestor gives an empty string.
  return ancestor == 0 ? Class() : "";
}

BOOL PObject::IsClass(const char *clsName) const
{
  return clsName != nullptr && std::strcmp(clsName, Class()) == 0;
}

BOOL PObject::IsDescendant(const char *clsName) const
{
  // With no ancestors at this level, descent is the same as identity: only the exact class name
  // matches.
  return clsName != nullptr && std::strcmp(clsName, Class()) == 0;
}

PObject::Comparison PObject::Compare(const PObject &obj) const
{
  if (this == &obj)
    return EqualTo;
  // Base objects have no value to compare, so distinct objects are ordered by address. std::less
  // gives a total order on unrelated pointers, which the built-in < does not promise.
  return std::less<const PObject *>()(this, &obj) ? LessThan : GreaterThan;
}

PObject *PObject::Clone() const
{
  // This asserts and then yields null, so a caller that clones through the base must check the
  // result.
  PAssertAlways(PUnimplementedFunction);
  return nullptr;
}

void PObject::PrintOn(std::ostream &strm) const
{
  strm << GetClass();
}

std::ostream &operator<<(std::ostream &strm, const PObject &obj)
{
  obj.PrintOn(strm);
  return strm;
}
