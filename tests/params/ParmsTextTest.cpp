// The texts the parameter windows make of database values.
#include <gtest/gtest.h>

#include "foundation/Directive.h"
#include "params/ParmsText.h"

namespace kvq {
namespace {

// Rounding happens on the total seconds before they are split: 29.99999 degrees is 107999.964 s,
// which rounds to 108000 s, exactly 30 degrees; 41.383 degrees is 148978.8 s, which rounds to
// 148979 s, or 41 degrees 22 minutes 59 seconds. A negative angle carries its sign on each nonzero
// part, so -0.5 gives 0, -30, 0.
TEST(ParmsText, DegreesMinutesSecondsRoundTheTotalSecondsFirst) {
  struct Case {
    double degrees;
    std::array<long long, 3> dms;
  };
  const Case cases[] = {
      {30.2625, {30, 15, 45}},  {-97.5, {-97, -30, 0}}, {45.15, {45, 9, 0}},
      {29.99999, {30, 0, 0}},   // 59'59.96" rounds up into the next degree, never 59'60"
      {41.383, {41, 22, 59}},   {-0.5, {0, -30, 0}},    {0.0, {0, 0, 0}},
      {-96.9999999, {-97, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(DegreesMinutesSeconds(c.degrees), c.dms) << c.degrees;
}

// Quotes keep blanks inside an item, and a doubled quote stands for one quote mark; empty items
// between or after commas are kept, while blank-only text gives no items at all.
TEST(ParmsText, ListsSplitOnCommasAndBlanksUnlessBlanksAreKept) {
  struct Case {
    const char* text;
    bool keepBlanks;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"COM1,COM2,COM3", false, {"COM1", "COM2", "COM3"}},
      {"10 20", false, {"10", "20"}},
      {"RPT1 UNIT,UNIT2", true, {"RPT1 UNIT", "UNIT2"}},
      {"RPT1 UNIT,UNIT2", false, {"RPT1", "UNIT", "UNIT2"}},
      {"\"A B\",C", false, {"A B", "C"}},
      {"\"say \"\"hi\"\"\",x", false, {"say \"hi\"", "x"}},
      {"a,,b", false, {"a", "", "b"}},
      {"a,", false, {"a", ""}},
      {"  a , b  ", false, {"a", "b"}},
      {"", false, {}},
      {"   ", false, {}},
      {"555-0100,555-0200", false, {"555-0100", "555-0200"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitList(c.text, c.keepBlanks), c.items) << c.text;
}

// Seven significant digits are kept before the text is padded to the decimals: 123456.789 becomes
// 123456.8 and then 123456.80, while 12345678.0 needs eight digits before the point and so turns
// to exponent form. A negative value that shows as zero loses its sign.
TEST(ParmsText, FixedPointKeepsSevenSignificantDigits) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {1.5, 2, "1.50"},           {-97.5, 1, "-97.5"},          {1234.5678, 2, "1234.57"},
      {123456.789, 2, "123456.80"}, {12345678.0, 2, "1.234568E7"}, {-0.001, 2, "0.00"},
      {0.125, 3, "0.125"},        {0.0, 3, "0.000"},             {120.0, 2, "120.00"},
      // half away from zero on the digits shown, not on the binary value
      {-2.25, 1, "-2.3"},         {3.465, 2, "3.47"},            {0.005, 2, "0.01"},
      {9.999, 2, "10.00"},        {-123456789.0, 2, "-1.234568E8"}, {0.0004, 3, "0.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FixedText(c.value, c.decimals), c.text) << c.value;
}

// SecondsOfDay multiplies the fraction of a day count by 86400: 0.25 gives 21600 s, and
// 0.999999999 gives 86399.9999 s, which rounds to a full day and so to 0.
TEST(ParmsText, ClockTextsDoNotWrapAtADay) {
  EXPECT_EQ(ClockText(0), "00:00:00");
  EXPECT_EQ(ClockText(900), "00:15:00");
  EXPECT_EQ(ClockText(36 * 3600 + 61), "36:01:01");
  EXPECT_EQ(SignedClockText(-900), "-00:15:00");
  EXPECT_EQ(SignedClockText(3600), "+01:00:00");
  EXPECT_EQ(SignedClockText(0), "+00:00:00");
  EXPECT_EQ(SecondsOfDay(36526.0 + 0.25), 6 * 3600);
  EXPECT_EQ(SecondsOfDay(-1.25), 6 * 3600);            // before day 0 the fraction's magnitude
  EXPECT_EQ(SecondsOfDay(10.0 + 0.999999999), 0);      // rounds into the next day
}

// The separators are process-wide, so the test puts back the ones its first check saw before its
// last check, which leaves them that way for later tests.
TEST(ParmsText, DateTimesAreMonthFirstWithTheRegionsSeparators) {
  const double day = 36526.0 + (6 * 3600 + 15 * 60 + 30) / 86400.0;  // 2000-01-01 06:15:30
  EXPECT_EQ(DateTimeShownText(day), "01/01/2000 06:15:30");
  SetRegionalSeparators(".", ".");
  EXPECT_EQ(DateTimeShownText(day), "01.01.2000 06.15.30");
  EXPECT_EQ(ClockText(900), "00.15.00");
  SetRegionalSeparators("/", ":");
  EXPECT_EQ(DateTimeShownText(36526.0 - 1e-9), "01/01/2000 00:00:00");  // a hair before midnight
}

}  // namespace
}  // namespace kvq
