// Time intervals (milliseconds) and wall-clock times.
#pragma once

#include <ptlib/pstring.h>

#include <ctime>

class PTimeInterval : public PObject {
  PCLASSINFO(PTimeInterval, PObject);

 public:
  // The sum of the parts, in milliseconds.
  constexpr PTimeInterval(PInt64 milliseconds = 0, long seconds = 0, long minutes = 0, long hours = 0, int days = 0)
      : ms_(milliseconds + 1000 * (seconds + 60 * (minutes + 60 * (hours + 24 * PInt64(days)))))
  {}

  PInt64 GetMilliSeconds() const { return ms_; }
  long GetSeconds() const { return static_cast<long>(ms_ / 1000); }
  long GetMinutes() const { return static_cast<long>(ms_ / 60000); }
  int GetHours() const { return static_cast<int>(ms_ / 3600000); }
  int GetDays() const { return static_cast<int>(ms_ / 86400000); }
  // The milliseconds as an unsigned 32-bit value (0 for negative intervals, clamped above).
  DWORD GetInterval() const;
  void SetInterval(PInt64 milliseconds = 0, long seconds = 0, long minutes = 0, long hours = 0, int days = 0)
  {
    *this = PTimeInterval(milliseconds, seconds, minutes, hours, days);
  }

  enum Formats {
    NormalFormat,  // [[h:]mm:]ss.ddd - hours and minutes only once they are not zero
    IncludeDays,   // as NormalFormat, with "<days>d " in front once the days are not zero
    SecondsOnly    // the whole interval in seconds: "3725.500"
  };
  // The interval as text: seconds with `decimals` places (0 to 3, truncated, no point for 0),
  // prefixed by minutes and hours with a colon once they are not zero; every field after the
  // first has two digits. 5250 ms gives "5.250", 65250 ms "1:05.250", 3725500 ms "1:02:05.500",
  // 0 "0.000", -65250 ms "-1:05.250". The result is padded on the left with spaces to at least
  // `width` characters.
  PString AsString(int decimals = 3, Formats format = NormalFormat, int width = 1) const;

  Comparison Compare(const PObject& obj) const override;
  PObject* Clone() const override { return new PTimeInterval(*this); }
  void PrintOn(std::ostream& strm) const override;

  PTimeInterval operator-() const { return PTimeInterval(-ms_); }
  PTimeInterval operator+(const PTimeInterval& t) const { return PTimeInterval(ms_ + t.ms_); }
  PTimeInterval operator-(const PTimeInterval& t) const { return PTimeInterval(ms_ - t.ms_); }
  PTimeInterval operator*(int f) const { return PTimeInterval(ms_ * f); }
  PTimeInterval operator/(int f) const { return PTimeInterval(f != 0 ? ms_ / f : 0); }
  PTimeInterval& operator+=(const PTimeInterval& t)
  {
    ms_ += t.ms_;
    return *this;
  }
  PTimeInterval& operator-=(const PTimeInterval& t)
  {
    ms_ -= t.ms_;
    return *this;
  }
  PTimeInterval& operator*=(int f)
  {
    ms_ *= f;
    return *this;
  }
  PTimeInterval& operator/=(int f)
  {
    ms_ = f != 0 ? ms_ / f : 0;
    return *this;
  }

  bool operator==(const PTimeInterval& t) const { return ms_ == t.ms_; }
  bool operator!=(const PTimeInterval& t) const { return ms_ != t.ms_; }
  bool operator<(const PTimeInterval& t) const { return ms_ < t.ms_; }
  bool operator>(const PTimeInterval& t) const { return ms_ > t.ms_; }
  bool operator<=(const PTimeInterval& t) const { return ms_ <= t.ms_; }
  bool operator>=(const PTimeInterval& t) const { return ms_ >= t.ms_; }
  bool operator==(long ms) const { return ms_ == ms; }
  bool operator!=(long ms) const { return ms_ != ms; }
  bool operator<(long ms) const { return ms_ < ms; }
  bool operator>(long ms) const { return ms_ > ms; }
  bool operator<=(long ms) const { return ms_ <= ms; }
  bool operator>=(long ms) const { return ms_ >= ms; }

 private:
  PInt64 ms_;
};

// The longest interval the library waits for; a timeout of this length (or more) means
// "wait for ever".
inline constexpr PInt64 PMaxTimeIntervalMs = 0x7fffffff;
inline const PTimeInterval PMaxTimeInterval(PMaxTimeIntervalMs);

// A wall-clock time with microsecond resolution. PTime(0) is the zero time, which is not valid.
class PTime : public PObject {
  PCLASSINFO(PTime, PObject);

 public:
  PTime();  // now
  PTime(time_t seconds, long microseconds = 0);

  BOOL IsValid() const { return us_ != 0; }
  time_t GetTimeInSeconds() const { return static_cast<time_t>(us_ / 1000000); }
  long GetMicrosecond() const { return static_cast<long>(us_ % 1000000); }
  // Fields of the local time.
  int GetYear() const;
  int GetMonth() const;  // 1 to 12
  int GetDay() const;    // 1 to 31
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;

  enum TimeZone { Local, UTC };
  // The time formatted by strftime (numeric fields are locale-free), in local time or UTC.
  PString AsString(const char* format = "%Y-%m-%d %H:%M:%S", TimeZone zone = Local) const;

  Comparison Compare(const PObject& obj) const override;
  PObject* Clone() const override { return new PTime(*this); }
  void PrintOn(std::ostream& strm) const override;

  PTimeInterval operator-(const PTime& t) const;
  PTime operator+(const PTimeInterval& t) const;
  PTime operator-(const PTimeInterval& t) const;
  PTime& operator+=(const PTimeInterval& t);
  PTime& operator-=(const PTimeInterval& t);
  bool operator==(const PTime& t) const { return us_ == t.us_; }
  bool operator!=(const PTime& t) const { return us_ != t.us_; }
  bool operator<(const PTime& t) const { return us_ < t.us_; }
  bool operator>(const PTime& t) const { return us_ > t.us_; }
  bool operator<=(const PTime& t) const { return us_ <= t.us_; }
  bool operator>=(const PTime& t) const { return us_ >= t.us_; }

 private:
  struct tm Fields() const;
  PInt64 us_;  // microseconds since 1970-01-01 00:00:00 UTC
};
