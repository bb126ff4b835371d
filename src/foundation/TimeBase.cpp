/*
 * Counts days and seconds from 1984-12-31 in the proleptic Gregorian calendar. LinearDays gives a
 * date's signed day count. EncodeDayNumber keeps it to 16 bits, and EncodeTimeTag scales it to
 * seconds in wrap-around 32-bit arithmetic. DecodeDayNumber turns a day number back into a date,
 * and DecodeTimeTag keeps the last two decoded days for each thread. EvaluateTimeExpression reads
 * an absolute base or a keyword, plus a signed offset, through PartReader, then applies it with
 * AddCalendarOffset. The clock source is state the whole process shares and should be set before
 * other threads start; the last functions convert to and from fractional day counts.
 */
#include "foundation/TimeBase.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "foundation/Directive.h"

namespace kvq {

namespace {

// Days before the first of the month in a common year; index 0 counts like
// January, index 13 is the first day of the following year.
constexpr int kCumulativeDays[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Rounds toward minus infinity, where C++ division truncates: FloorDiv(-1, 4) is -1, while -1 / 4
// is 0. Leap-day counts before year 1 need this.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days from 0001-01-01 to 1 January of `year` in the proleptic Gregorian calendar.
constexpr std::int64_t DaysBeforeYear(std::int64_t year) {
  // For 1985, y = 1984 gives 724160 + 496 - 19 + 4 = 724641 days.
  const std::int64_t y = year - 1;
  return y * 365 + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

// A constant, not a value computed at start: static objects elsewhere may
// encode dates while the program starts.
constexpr std::int64_t kDaysBefore1985 = DaysBeforeYear(1985);

// The remainder of a negative year can be negative, but it is tested against 0 only, so negative
// years still work.
bool Leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1984-12-31 of a date, without the 16-bit cut and the 1985 floor;
// month 0..13 as in the cumulative table, others carried into the year.
std::int64_t LinearDays(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Month 14 gives k = 1, so February of the next year. Month 13 is left alone because the table
  // has an entry for it.
  if (month > 13) {
    const std::int64_t k = (month - 2) / 12;
    year += k;
    month -= 12 * k;
  } else if (month < 0) {
    // Month -1 gives k = 1, so month 11 of the previous year.
    const std::int64_t k = (-month + 11) / 12;
    year -= k;
    month += 12 * k;
  }
  // The leap day counts from March on, and also at index 13, so index 13 of a leap year is 366.
  const std::int64_t c = kCumulativeDays[month] + ((month > 2 && Leap(year)) ? 1 : 0);
  // 1985-01-01 gives 0 + 0 + 1 = 1, so 1984-12-31 is day 0.
  return c + (DaysBeforeYear(year) - kDaysBefore1985) + day;
}

// A function-local static, so it exists before any static object elsewhere can call NowTimeTag. It
// is empty until SetClockSource installs a function.
std::function<TimeTag()>& ClockSource() {
  static std::function<TimeTag()> source;
  return source;
}

TimeTag SystemNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The POSIX reentrant form, which fills the caller's struct and shares no buffer between
  // threads.
  localtime_r(&now, &local);
  // struct tm counts years from 1900 and months from 0.
  return EncodeTimeTag(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal integer field; empty or not a number counts as 0.
int FieldValue(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // A lone sign is 0.
  if (i == s.size()) return 0;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    // Any other character zeroes the whole field, so "12a" reads as 0.
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    // Stops before int overflow. "-2147483648" also gives 0, because the check comes before
    // negation.
    if (v > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return static_cast<int>(negative ? -v : v);
}

// Reads the fields of a date-time part one after the other.
class PartReader {
 public:
  explicit PartReader(std::string_view text) : text_(text) {}
  // Skips blanks, runs to `separator` (or the end) and converts the field.
  int Field(std::string_view separator) {
    // Once the text is used up, every later field reads 0.
    if (pos_ >= text_.size()) return 0;
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    std::size_t end = text_.find(separator, pos_);
    std::string_view field;
    if (end == std::string_view::npos) {
      field = text_.substr(pos_);
      pos_ = text_.size();
    } else {
      field = text_.substr(pos_, end - pos_);
      // Steps over the separator, whatever its length.
      pos_ = end + separator.size();
    }
    return FieldValue(field);
  }

 private:
  // A view only: the text must outlive the reader.
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A date-time part: [month/day/year ]hours:minutes:seconds.
DateTimeParts ReadDateTimePart(std::string_view text) {
  DateTimeParts p;
  PartReader r(text);
  // Only a '/' brings in the three date fields, and the year ends at a blank. A time alone leaves
  // the date at 0.
  if (text.find('/') != std::string_view::npos) {
    p.month = r.Field(DateSeparator());
    p.day = r.Field(DateSeparator());
    p.year = r.Field(" ");
  }
  p.hours = r.Field(TimeSeparator());
  p.minutes = r.Field(TimeSeparator());
  p.seconds = r.Field(" ");
  return p;
}

}  // namespace

bool IsLeapYear(int year) { return Leap(year); }

// Months above 13 are carried before the all-zero test and negative months borrowed after it.
// Normalisation comes before the year test, so month -1 of 1985 falls in 1984 and gives 0.
DayNumber EncodeDayNumber(int year, int month, int day) {
  std::int64_t y = year, m = month;
  if (m > 13) {
    const std::int64_t k = (m - 2) / 12;
    y += k;
    m -= 12 * k;
  }
  if (y == 0 && m == 0 && day == 0) return 0;
  if (m < 0) {
    const std::int64_t k = (-m + 11) / 12;
    y -= k;
    m += 12 * k;
  }
  if (y < 1985) return 0;
  // The mask wraps day counts above 65535 back to 0 and up.
  return static_cast<DayNumber>(static_cast<std::uint64_t>(LinearDays(y, m, day)) & 0xFFFF);
}

DateParts DecodeDayNumber(DayNumber dayNumber) {
  // civil date from days since 1970-01-01 (H. Hinnant's algorithm)
  std::int64_t z = dayNumber + (kDaysBefore1985 - 1) - DaysBeforeYear(1970) + 719468;
  // An era is 400 years, which is 146097 days; the offset before dividing makes this floor
  // division for negative counts.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March, so each five months hold 153 days.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // January and February are the 11th and 12th months of a March-based year, so they belong to the
  // next civil year, as the line below adds.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  return {y, m, d};
}

// A negative count gives negative parts, because / and % truncate toward zero.
void SplitSeconds(int seconds, int& hours, int& minutes, int& secs) {
  hours = seconds / 3600;
  minutes = (seconds % 3600) / 60;
  secs = seconds % 60;
}

TimeTag EncodeTimeTag(int year, int month, int day, int hours, int minutes, int seconds) {
  // Unsigned arithmetic makes overflow wrap with defined results. A date before 1985 has day 0, so
  // only the time of day remains.
  const std::uint32_t v = static_cast<std::uint32_t>(EncodeDayNumber(year, month, day)) * 86400u +
                          static_cast<std::uint32_t>(hours) * 3600u + static_cast<std::uint32_t>(minutes) * 60u +
                          static_cast<std::uint32_t>(seconds);
  return static_cast<TimeTag>(v);
}

DateTimeParts DecodeTimeTag(TimeTag tag) {
  const DayNumber day = static_cast<DayNumber>(static_cast<std::uint32_t>(tag / 86400) & 0xFFFF);
  const int rest = tag % 86400;
  // Times come in runs of a few days (a range's start and end, written in
  // turn): the dates of the last two days are kept.
  struct Known {
    DayNumber day = 0;
    DateParts date = DecodeDayNumber(0);
  };
  // Two slots for each thread, so no locking is needed; `older` names the slot to replace next and
  // alternates. Both slots start as day 0, already decoded, so day 0 is found without decoding.
  thread_local Known known[2];
  thread_local int older = 0;
  DateParts d;
  if (known[0].day == day) {
    d = known[0].date;
  } else if (known[1].day == day) {
    d = known[1].date;
  } else {
    d = DecodeDayNumber(day);
    known[older] = {day, d};
    older = 1 - older;
  }
  DateTimeParts p;
  p.year = d.year;
  p.month = d.month;
  p.day = d.day;
  SplitSeconds(rest, p.hours, p.minutes, p.seconds);
  return p;
}

int IsoDayOfWeek(int year, int month, int day) {
  // 1984-12-31 was a Monday.
  const std::int64_t days = LinearDays(year, month, day);
  return static_cast<int>(((days % 7) + 7) % 7) + 1;
}

TimeTag AddCalendarOffset(int year, int month, int day, int hours, int minutes, int seconds, int dYears,
                          int dMonths, int dDays, int dHours, int dMinutes, int dSeconds) {
  // Month 11 plus 3 is 14: FloorDiv(13, 12) = 1 adds a year and leaves month 2. Month 1 minus 2 is
  // -1: FloorDiv(-2, 12) = -1 takes a year off and leaves month 11.
  const std::int64_t m = static_cast<std::int64_t>(month) + dMonths;
  const std::int64_t y = static_cast<std::int64_t>(year) + dYears + FloorDiv(m - 1, 12);
  const std::int64_t mm = m - 1 - FloorDiv(m - 1, 12) * 12 + 1;
  // The day is not fitted to the month. EncodeDayNumber carries it on linearly, so 31 February
  // becomes 3 March.
  const std::int64_t dd = static_cast<std::int64_t>(day) + dDays;
  // Bounds y and dd to ±2^30 so that narrowing to int cannot overflow.
  auto clampInt = [](std::int64_t v) {
    return static_cast<int>(std::max<std::int64_t>(std::min<std::int64_t>(v, 1 << 30), -(1 << 30)));
  };
  const TimeTag base = EncodeTimeTag(clampInt(y), static_cast<int>(mm), clampInt(dd), hours, minutes, seconds);
  // Negative offsets work through unsigned wrap-around: -1 hour adds 2^32 - 3600.
  const std::uint32_t v = static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(dHours) * 3600u +
                          static_cast<std::uint32_t>(dMinutes) * 60u + static_cast<std::uint32_t>(dSeconds);
  return static_cast<TimeTag>(v);
}

TimeTag EvaluateTimeExpression(std::string_view text, TimeTag reference) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::string_view rest = text.substr(i);
  // A '-' is looked for only when there is no '+'. "NOW-1:00" splits into the base "NOW" and the
  // offset "1:00".
  std::size_t sign = rest.find('+');
  if (sign == std::string_view::npos) sign = rest.find('-');
  const std::string_view base = rest.substr(0, sign);

  DateTimeParts delta;
  if (sign != std::string_view::npos) {
    // The offset uses the same field order, month/day/year then h:m:s, and a minus sign negates
    // all six fields.
    delta = ReadDateTimePart(rest.substr(sign + 1));
    if (rest[sign] == '-') {
      delta.year = -delta.year;
      delta.month = -delta.month;
      delta.day = -delta.day;
      delta.hours = -delta.hours;
      delta.minutes = -delta.minutes;
      delta.seconds = -delta.seconds;
    }
  }

  DateTimeParts at;
  // Leading blanks were already skipped, so a digit here marks an absolute date-time.
  if (!base.empty() && base.front() >= '0' && base.front() <= '9') {
    at = ReadDateTimePart(base);
  } else {
    std::size_t end = base.size();
    while (end > 0 && IsBlank(base[end - 1])) --end;
    // Trailing blanks are dropped so that "TODAY " matches its keyword.
    const std::string word = UpperCase(base.substr(0, end));
    at = DecodeTimeTag(reference != 0 ? reference : NowTimeTag());
    // An empty base stands for the reference itself, like NOW.
    if (word != "NOW" && !word.empty()) {
      // Every keyword starts from a whole hour; most also set the hour to 0.
      at.minutes = 0;
      at.seconds = 0;
      const int dow = IsoDayOfWeek(at.year, at.month, at.day);
      if (word == "NEXT YEAR") {
        delta.year += 1, at.month = 1, at.day = 1, at.hours = 0;
      } else if (word == "NEXT MONTH") {
        delta.month += 1, at.day = 1, at.hours = 0;
      } else if (word == "NEXT WEEK") {
        // On a Wednesday (3) this moves 4 days on.
        delta.day += 7 - dow, at.hours = 0;
      } else if (word == "TOMORROW") {
        delta.day += 1, at.hours = 0;
      } else if (word == "NEXT HOUR") {
        delta.hours += 1;
      } else if (word == "LAST HOUR") {
        delta.hours -= 1;
      } else if (word == "LAST 2 HOURS") {
        delta.hours -= 2;
      } else if (word == "LAST 3 HOURS") {
        delta.hours -= 3;
      } else if (word == "LAST 6 HOURS") {
        delta.hours -= 6;
      } else if (word == "LAST 12 HOURS") {
        delta.hours -= 12;
      } else if (word == "TODAY") {
        at.hours = 0;
      } else if (word == "YESTERDAY") {
        delta.day -= 1, at.hours = 0;
      } else if (word == "LAST 2 DAYS") {
        delta.day -= 2, at.hours = 0;
      } else if (word == "LAST 3 DAYS") {
        delta.day -= 3, at.hours = 0;
      } else if (word == "LAST 5 DAYS") {
        delta.day -= 5, at.hours = 0;
      } else if (word == "THIS WEEK") {
        // On a Wednesday (3) this moves 3 days back.
        delta.day -= dow, at.hours = 0;
      } else if (word == "LAST WEEK") {
        delta.day -= dow + 7, at.hours = 0;
      } else if (word == "THIS MONTH") {
        at.day = 1, at.hours = 0;
      } else if (word == "LAST MONTH") {
        delta.month -= 1, at.day = 1, at.hours = 0;
      } else if (word == "THIS YEAR") {
        at.month = 1, at.day = 1, at.hours = 0;
      } else if (word == "LAST YEAR") {
        delta.year -= 1, at.month = 1, at.day = 1, at.hours = 0;
      }
      // any other word: the start of the reference hour
    }
  }
  // The offset is applied with calendar rules, so a month added to 31 January carries into March.
  return AddCalendarOffset(at.year, at.month, at.day, at.hours, at.minutes, at.seconds, delta.year, delta.month,
                           delta.day, delta.hours, delta.minutes, delta.seconds);
}

TimeTag NowTimeTag() {
  const auto& source = ClockSource();
  // An empty std::function is false, which selects the system clock.
  return source ? source() : SystemNow();
}

void SetClockSource(std::function<TimeTag()> source) { ClockSource() = std::move(source); }

// Tag 86400 gives 31048.0.
DateTimeValue TimeTagToDateTime(TimeTag tag) { return kEpochDate + static_cast<double>(tag) / 86400.0; }

std::int64_t MillisecondsOfDateTime(DateTimeValue value) {
  // std::nearbyint rounds in the current rounding mode, halves to even by default.
  const double ms = std::nearbyint((value - kEpochDate) * 86400000.0);
  if (std::isnan(ms)) return 0;
  // NaN was handled above; the clamp keeps the conversion to int64 defined for huge values.
  return static_cast<std::int64_t>(std::clamp(ms, -9.0e18, 9.0e18));
}

TimeTag SecondOfDateTime(DateTimeValue value) {
  const std::int64_t ms = MillisecondsOfDateTime(value);
  // Rounds toward minus infinity, so -1 ms lies in second -1, and 10:59:59.600 lies in 10:59:59.
  const std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  return static_cast<TimeTag>(std::clamp<std::int64_t>(seconds, std::numeric_limits<TimeTag>::min(),
                                                       std::numeric_limits<TimeTag>::max()));
}

TimeTag DateTimeToTimeTag(DateTimeValue value) {
  const double seconds = std::nearbyint((value - kEpochDate) * 86400.0);
  if (std::isnan(seconds)) return 0;
  // Saturates the value instead of converting one that is out of range, which C++ leaves
  // undefined.
  if (seconds >= 2147483647.0) return std::numeric_limits<TimeTag>::max();
  if (seconds <= -2147483648.0) return std::numeric_limits<TimeTag>::min();
  return static_cast<TimeTag>(seconds);
}

}  // namespace kvq
