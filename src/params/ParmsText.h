// The texts the parameter windows make of database values: fixed-point
// numbers, clock times, day counts, degrees and the comma lists of a
// station's communication settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvq {

// `value` fixed-point with `decimals` decimals after rounding to 7
// significant digits (a value needing more than 7 digits left of the point
// is written in scientific form, "1.234568E7"). "." is the decimal sign.
std::string FixedText(double value, int decimals);

// "hh:nn:ss" of a number of seconds, with the time separator of the region.
// Hours are not wrapped at a day: 36 hours read "36:00:00". A negative count
// reads as its magnitude.
std::string ClockText(std::int64_t seconds);

// The signed form of ClockText: "+" or "-" before the magnitude ("+" for 0).
std::string SignedClockText(std::int64_t seconds);

// Whole seconds of the time-of-day part of a day count (day 0 = 1899-12-30),
// 0 to 86399; before day 0 the fraction is taken as its magnitude.
int SecondsOfDay(double dayCount);

// "mm/dd/yyyy hh:nn:ss" of a day count, with the region's date and time
// separators; empty when the day count is out of the calendar's range.
std::string DateTimeShownText(double dayCount);

// Degrees, minutes and seconds of a float number of degrees, each signed like
// the value; the total number of seconds is rounded first, so 45.15 gives
// 45 9 0 and 29.99999 gives 30 0 0.
std::array<long long, 3> DegreesMinutesSeconds(double degrees);

// Splits a comma list into its elements: commas and blanks (and other control
// characters) separate, double quotes group an element ("" inside quotes is
// one quote), two commas in a row give an empty element, as does a comma at
// the end. With `keepBlanks`, blanks inside elements survive and only commas
// (and other control characters) separate.
std::vector<std::string> SplitList(std::string_view text, bool keepBlanks);

}  // namespace kvq
