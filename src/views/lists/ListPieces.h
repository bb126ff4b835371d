// What both list views share, as plain functions and tables: the interval
// list, the statistic kinds, the texts of values, placeholders and times,
// the calendar boundaries of month and year intervals, and the strict
// number reading of typed values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Types.h"

namespace kvq {

class TStatistics;

// An item of an interval list: its name, its step in seconds (a nominal
// 31-day month or 365-day year for calendar items, used for paging and
// spans only) and its month or year count. "(All Data)" has 0 seconds.
struct TIntervalItem {
  const char* Name;
  std::int32_t Seconds;
  int Months;
  int Years;
  bool Calendar() const { return Months > 0 || Years > 0; }
};

// The interval list of the data-file list: 26 items, "1 Sec" .. "6 Years",
// then "(All Data)".
std::span<const TIntervalItem> FileListIntervals();
// The item called `name` (letter case ignored) in `items`, or null.
const TIntervalItem* FindInterval(std::span<const TIntervalItem> items, std::string_view name);

// The statistic kinds, numbered as their check boxes' tags.
enum TStatKind : int {
  kStatMin = 0,
  kStatTimeMin,
  kStatMax,
  kStatTimeMax,
  kStatAvg,
  kStatStd,
  kStatDelta,
  kStatSum,
  kStatGood,
  kStatBad,
  kStatCount,
  kStatKinds
};

struct TStatKindInfo {
  TStatKind Kind;
  const char* Box;      // the check box ("MinBox")
  const char* Caption;  // its caption ("Time of Min")
  const char* Heading;  // the column heading
  const char* Hint;     // "" for none
  const char* Key;      // the settings key ("TimeMin", "AVG", "BAD")
};

// The 11 kinds in kind order (which is also the order of the check boxes).
std::span<const TStatKindInfo> StatKindTable();
const TStatKindInfo& StatKindInfo(TStatKind kind);
// The kind whose settings key is `key` (letter case ignored), or null.
const TStatKindInfo* FindStatKind(std::string_view key);
// Kinds shown as a time text, and kinds shown as whole numbers.
inline bool IsTimeKind(TStatKind k) { return k == kStatTimeMin || k == kStatTimeMax; }
inline bool IsCountKind(TStatKind k) { return k == kStatGood || k == kStatBad || k == kStatCount; }

// A value with `decimals` decimals, "." as the decimal sign and no grouping
// whatever the locale (12.3456 with 2 gives "12.35").
std::string ValueText(double value, int decimals);
// The text of a missing value: "---" and, with decimals, a point and as many
// dashes (at most "---.-----").
std::string MissingText(int decimals);

// A time in a list cell: with `dateAndTime` "mm/dd/yy hh:nn:ss" (the "%j"
// text without the century, with the regional separators), else the time of
// day "hh:mm:ss".
std::string ListTimeText(TimeTag t, bool dateAndTime);

// The value of statistic `kind` for the interval held in `s`, as a cell
// text: a value with `decimals` (whole numbers for the counts), a time text
// for the times; MissingText(decimals) in every column, the counts too, when
// the interval held no value.
std::string StatText(const TStatistics& s, TStatKind kind, int decimals, bool dateAndTime);

// Calendar boundaries of a month (months > 0) or year (years > 0) interval
// with offset `offset` seconds: month groups start in months 1, 1 + M,
// 1 + 2M ... of each year, year groups on 1 January of years divisible by Y.
// The ceiling is the first group start at or after t, the floor the last at
// or before t.
TimeTag CalendarCeiling(TimeTag t, std::int32_t offset, int months, int years);
TimeTag CalendarFloor(TimeTag t, std::int32_t offset, int months, int years);

// A typed number: blanks around it allowed, "." as the decimal sign, an
// optional exponent; the whole text must be the number (group separators,
// commas and trailing letters are refused).
bool ParseListNumber(std::string_view text, double& value);


}  // namespace kvq
