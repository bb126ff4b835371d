/*
 * Holds the constant tables behind the interval box and the statistic boxes, along with the text
 * and calendar helpers the list pages call. Name lookups walk a table in order and compare
 * case-insensitively, while StatKindInfo indexes straight by kind. Cell texts come from ValueText
 * and MissingText, and StatText picks between them per kind. The calendar floor and ceiling turn a
 * time into a day number, snap it to the start of its month or year group, and encode it back,
 * shifted by the interval's offset.
 */
#include "views/lists/ListPieces.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "data/Stats.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"

namespace kvq {

namespace {

// Seconds in a day; the day numbers below are time tags floored by this.
constexpr std::int32_t kDay = 86400;

// The order here is the order of the interval box. Calendar rows carry a month or year count, and
// their Seconds is nominal, for example 31 × 86400 = 2678400 for "1 Month".
constexpr std::array<TIntervalItem, 26> kFileIntervals{{
    {"1 Sec", 1, 0, 0},           {"10 Sec", 10, 0, 0},         {"15 Sec", 15, 0, 0},
    {"30 Sec", 30, 0, 0},         {"1 Min", 60, 0, 0},          {"10 Min", 600, 0, 0},
    {"15 Min", 900, 0, 0},        {"30 Min", 1800, 0, 0},       {"1 Hour", 3600, 0, 0},
    {"2 Hours", 7200, 0, 0},      {"6 Hours", 21600, 0, 0},     {"12 Hours", 43200, 0, 0},
    {"1 Day", 86400, 0, 0},       {"2 Days", 172800, 0, 0},     {"3 Days", 259200, 0, 0},
    {"4 Days", 345600, 0, 0},     {"1 Week", 604800, 0, 0},     {"2 Weeks", 1209600, 0, 0},
    {"1 Month", 2678400, 1, 0},   {"2 Months", 5356800, 2, 0},  {"3 Months", 8035200, 3, 0},
    {"6 Months", 16070400, 6, 0}, {"1 Year", 31536000, 0, 1},   {"2 Years", 63072000, 0, 2},
    {"6 Years", 189216000, 0, 6}, {"(All Data)", 0, 0, 0},
}};

// Rows must follow the enum order, because StatKindInfo indexes this array by kind and the check
// boxes take their Tag from Kind.
constexpr std::array<TStatKindInfo, kStatKinds> kStatKindTable{{
    {kStatMin, "MinBox", "Min", "Min", "Shows the minmum value of each sensor over the interval", "Min"},
    {kStatTimeMin, "TimeMinBox", "Time of Min", "Time of Min",
     "Shows the time of the minimum value of each sensor over the interval", "TimeMin"},
    {kStatMax, "MaxBox", "Max", "Max", "Shows the maximum value of each sensor over the interval", "Max"},
    {kStatTimeMax, "TimeMaxBox", "Time of Max", "Time of Max",
     "Shows the time of the maximum value of each sensor over the interval", "TimeMax"},
    {kStatAvg, "AvgBox", "Avg", "Avg", "", "AVG"},
    {kStatStd, "StdBox", "Std", "Std", "Shows the standard deviation of each sensor over the interval", "Std"},
    {kStatDelta, "DeltaBox", "Delta", "Delta", "Shows the range of each sensor over the interval (max-min)", "Delta"},
    {kStatSum, "SumBox", "Sum", "Sum", "Shows the summation of each sensor over the interval", "Sum"},
    {kStatGood, "GoodBox", "Good", "Good", "Shows the number of good values of each sensor over the interval", "Good"},
    {kStatBad, "BadBox", "Bad", "Bad", "Shows the number of bad values of each sensor over the interval", "BAD"},
    {kStatCount, "CountBox", "Count", "Count", "Shows the number of non-null values of each sensor over the interval",
     "Count"},
}};

// Division rounding toward minus infinity.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // Integer division truncates toward zero, so one is subtracted when there is a remainder and the
  // signs differ: -1 / 86400 truncates to 0 but floors to -1, which puts the second before day 0
  // in day -1.
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The first day of the group (of `months` months or `years` years) that
// holds day number `day`, as year and month.
void GroupStart(std::int64_t day, int months, int years, int& year, int& month) {
  // Days before day 0 are clamped to day 0 before decoding.
  const DateParts d = DecodeDayNumber(static_cast<DayNumber>(std::max<std::int64_t>(0, day)));
  year = d.year;
  month = d.month;
  if (years > 0) {
    month = 1;
    // Integer division rounds the year down to a multiple of `years`, and the group starts in
    // month 1.
    year = years * (year / years);
  } else if (months > 0) {
    // For example, with months = 3 and month 8: 3 × ((8 - 1) / 3) + 1 = 7, so the group starts in
    // month 7.
    month = months * ((month - 1) / months) + 1;
  }
}

}  // namespace

std::span<const TIntervalItem> FileListIntervals() { return kFileIntervals; }

const TIntervalItem* FindInterval(std::span<const TIntervalItem> items, std::string_view name) {
  // The first matching item wins.
  for (const TIntervalItem& item : items)
    if (SameText(item.Name, name)) return &item;
  return nullptr;
}

std::span<const TStatKindInfo> StatKindTable() { return kStatKindTable; }

// There is no range check: `kind` must be below kStatKinds.
const TStatKindInfo& StatKindInfo(TStatKind kind) { return kStatKindTable[static_cast<std::size_t>(kind)]; }

const TStatKindInfo* FindStatKind(std::string_view key) {
  for (const TStatKindInfo& k : kStatKindTable)
    if (SameText(k.Key, key)) return &k;
  return nullptr;
}

std::string ValueText(double value, int decimals) {
  // NaN and infinities show as the placeholder.
  if (!std::isfinite(value)) return MissingText(decimals);
  decimals = std::clamp(decimals, 0, 15);
  // The largest finite double in fixed form has 309 digits, which with a sign, a point and 15
  // decimals still fits in 400 characters.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // For example, -0.004 with 2 decimals gives "-0.00", which the next check turns into "0.00".
  std::string text(buf, r.ptr);
  // no "-0.00" for a value that rounds to zero
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string MissingText(int decimals) {
  // Zero or negative decimals give the bare "---".
  if (decimals <= 0) return "---";
  // For example, 2 decimals take 3 characters of ".-----" and give "---.--"; the cap of 6 means 5
  // or more decimals all give "---.-----".
  return "---" + std::string(".-----").substr(0, static_cast<std::size_t>(std::min(decimals + 1, 6)));
}

std::string ListTimeText(TimeTag t, bool dateAndTime) {
  // The double modulo keeps negative tags in 0 .. 86399, so t = -1 gives 86399.
  if (!dateAndTime) return FormatStr("%t", ((t % kDay) + kDay) % kDay);
  std::string text = FormatStr("%j", t);
  if (text.size() > 8) text.erase(6, 2);  // the century: a two-digit year
  return text;
}

std::string StatText(const TStatistics& s, TStatKind kind, int decimals, bool dateAndTime) {
  // an interval without values: the placeholder in every column, counts too
  if (s.Count <= 0) return MissingText(decimals);
  // The counts always use 0 decimals, and kStatKinds or any other value gives an empty text.
  switch (kind) {
    case kStatMin: return ValueText(s.MinValue, decimals);
    case kStatTimeMin: return ListTimeText(s.MinTime, dateAndTime);
    case kStatMax: return ValueText(s.MaxValue, decimals);
    case kStatTimeMax: return ListTimeText(s.MaxTime, dateAndTime);
    case kStatAvg: return ValueText(s.Average(), decimals);
    case kStatStd: return ValueText(s.StdDev(), decimals);
    case kStatDelta: return ValueText(s.Delta(), decimals);
    case kStatSum: return ValueText(s.Sum, decimals);
    case kStatGood: return ValueText(s.Good(), 0);
    case kStatBad: return ValueText(s.BadCount, 0);
    case kStatCount: return ValueText(s.Count, 0);
    default: return {};
  }
}

TimeTag CalendarCeiling(TimeTag t, std::int32_t offset, int months, int years) {
  // Intervals that are not calendar intervals return t unchanged.
  if (months <= 0 && years <= 0) return t;
  int year = 0, month = 0;
  // The offset is taken off first so groups begin `offset` seconds into the day, and it is added
  // back at the end. Subtracting one more second makes a t exactly on a group start fall in the
  // previous group, so adding one group to that start returns t itself; a later t in the group
  // moves to the next start.
  GroupStart(FloorDiv(std::int64_t{t} - offset - 1, kDay), months, years, year, month);
  return static_cast<TimeTag>(offset + AddCalendarOffset(year, month, 1, 0, 0, 0, years > 0 ? years : 0,
                                                         years > 0 ? 0 : months, 0, 0, 0, 0));
}

TimeTag CalendarFloor(TimeTag t, std::int32_t offset, int months, int years) {
  if (months <= 0 && years <= 0) return t;
  int year = 0, month = 0;
  // Without the extra second, the floor is the start of the group that holds t.
  GroupStart(FloorDiv(std::int64_t{t} - offset, kDay), months, years, year, month);
  return static_cast<TimeTag>(offset + EncodeTimeTag(year, month, 1, 0, 0, 0));
}

// The strict parsing rules belong to TryParseReal; this only forwards to it.
bool ParseListNumber(std::string_view text, double& value) { return TryParseReal(text, value); }

}  // namespace kvq
