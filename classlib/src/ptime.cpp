// Time intervals (milliseconds) and wall-clock times.
#include <ptlib/ptime.h>

#include <algorithm>
#include <chrono>
#include <ostream>

// --- PTimeInterval -------------------------------------------------------------------------

DWORD PTimeInterval::GetInterval() const
{
  // Negative or zero intervals give 0, and values past 32 bits saturate; for example, 5000000000
  // ms gives 4294967295.
  if (ms_ <= 0)
    return 0;
  return ms_ > static_cast<PInt64>(UINT32_MAX) ? UINT32_MAX : static_cast<DWORD>(ms_);
}

// Builds the text by appending each piece with sprintf: sign, then the fields, then the fraction,
// and finally left padding.
PString PTimeInterval::AsString(int decimals, Formats format, int width) const
{
  // Only milliseconds are stored, so at most three fractional digits can mean anything.
  decimals = std::clamp(decimals, 0, 3);
  // Work on the magnitude; the sign goes in front.
  PUInt64 magnitude = ms_ < 0 ? 0 - static_cast<PUInt64>(ms_) : static_cast<PUInt64>(ms_);
  // Splits the magnitude; for example, -90061001 ms gives millis 1 and totalSeconds 90061.
  PUInt64 millis = magnitude % 1000;
  PUInt64 totalSeconds = magnitude / 1000;

  PString text;
  if (ms_ < 0)
    text += '-';

  if (format == SecondsOnly) {
    text.sprintf("%llu", static_cast<unsigned long long>(totalSeconds));
  } else {
    // With 90061 s this gives seconds 1, minutes 1 and hours 25; IncludeDays then turns that into
    // days 1 and hours 1.
    PUInt64 seconds = totalSeconds % 60;
    PUInt64 minutes = (totalSeconds / 60) % 60;
    PUInt64 hours = totalSeconds / 3600;
    PUInt64 days = 0;
    if (format == IncludeDays) {
      days = hours / 24;
      hours %= 24;
    }
    // The first field written has no padding, and every later field is padded to two digits.
    bool leading = true;  // no field written yet: the next one goes without padding
    auto field = [&](PUInt64 value, bool show) {
      if (!show)
        return;
      text.sprintf(leading ? "%llu" : "%02llu", static_cast<unsigned long long>(value));
      leading = false;
    };
    if (days > 0) {
      text.sprintf("%llud ", static_cast<unsigned long long>(days));
      leading = false;
    }
    // Hours appear only when nonzero or after days; the 90061001 example with IncludeDays and
    // three decimals ends as "-1d 01:01:01.001".
    field(hours, days > 0 || hours > 0);
    if (!leading)
      text += ':';
    // Minutes are skipped only while nothing precedes them, so 5000 ms with three decimals prints
    // "5.000", with no hours or minutes.
    field(minutes, !leading || minutes > 0);
    if (!leading)
      text += ':';
    field(seconds, true);
  }

  if (decimals > 0) {
    // Scales millis to the digits asked for; for example, 1 ms with one decimal prints ".0", and
    // with three decimals prints ".001".
    static const unsigned divisors[4] = {1000, 100, 10, 1};
    text.sprintf(".%0*llu", decimals, static_cast<unsigned long long>(millis / divisors[decimals]));
  }

  // Pads on the left with spaces up to width; text already longer than width is not cut.
  if (width > text.GetLength())
    text = PString(std::string(static_cast<size_t>(width - text.GetLength()), ' ')) + text;
  return text;
}

PObject::Comparison PTimeInterval::Compare(const PObject &obj) const
{
  // Objects that are not intervals fall back to the base comparison.
  const PTimeInterval *other = dynamic_cast<const PTimeInterval *>(&obj);
  if (other == nullptr)
    return PObject::Compare(obj);
  return ms_ < other->ms_ ? LessThan : (ms_ > other->ms_ ? GreaterThan : EqualTo);
}

void PTimeInterval::PrintOn(std::ostream &strm) const
{
  strm << AsString();
}

// --- PTime ---------------------------------------------------------------------------------

PTime::PTime()
{
  using namespace std::chrono;
  // Stores microseconds since the system clock's epoch.
  us_ = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The microseconds are added without normalising, so values outside 0..999999 carry into the
// seconds.
PTime::PTime(time_t seconds, long microseconds) : us_(static_cast<PInt64>(seconds) * 1000000 + microseconds) {}

struct tm PTime::Fields() const
{
  // Each getter calls this again, so reading the year and the month converts the time twice in
  // local time.
  time_t t = GetTimeInSeconds();
  struct tm fields {};
  localtime_r(&t, &fields);
  return fields;
}

int PTime::GetYear() const
{
  // tm_year counts from 1900 and tm_mon counts from 0.
  return Fields().tm_year + 1900;
}
int PTime::GetMonth() const
{
  return Fields().tm_mon + 1;
}
int PTime::GetDay() const
{
  return Fields().tm_mday;
}
int PTime::GetHour() const
{
  return Fields().tm_hour;
}
int PTime::GetMinute() const
{
  return Fields().tm_min;
}
int PTime::GetSecond() const
{
  return Fields().tm_sec;
}

PString PTime::AsString(const char *format, TimeZone zone) const
{
  time_t t = GetTimeInSeconds();
  struct tm fields {};
  if (zone == UTC)
    gmtime_r(&t, &fields);
  else
    localtime_r(&t, &fields);
  char buf[256];
  // strftime returns 0 if the result needs more than the buffer, and that yields an empty string;
  // a null format does the same.
  size_t n = std::strftime(buf, sizeof(buf), format != nullptr ? format : "", &fields);
  return PString(buf, static_cast<PINDEX>(n));
}

PObject::Comparison PTime::Compare(const PObject &obj) const
{
  const PTime *other = dynamic_cast<const PTime *>(&obj);
  if (other == nullptr)
    return PObject::Compare(obj);
  return us_ < other->us_ ? LessThan : (us_ > other->us_ ? GreaterThan : EqualTo);
}

void PTime::PrintOn(std::ostream &strm) const
{
  strm << AsString();
}

PTimeInterval PTime::operator-(const PTime &t) const
{
  // Integer division truncates toward zero; for example, a difference of 1999 us becomes 1 ms.
  return PTimeInterval((us_ - t.us_) / 1000);
}

PTime PTime::operator+(const PTimeInterval &t) const
{
  PTime r(*this);
  r += t;
  return r;
}

PTime PTime::operator-(const PTimeInterval &t) const
{
  PTime r(*this);
  r -= t;
  return r;
}

PTime &PTime::operator+=(const PTimeInterval &t)
{
  // The interval's milliseconds are scaled to the microseconds stored here.
  us_ += t.GetMilliSeconds() * 1000;
  return *this;
}

PTime &PTime::operator-=(const PTimeInterval &t)
{
  us_ -= t.GetMilliSeconds() * 1000;
  return *this;
}
