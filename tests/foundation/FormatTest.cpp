/*
 * Tests of the format directives: each row of the parameter table runs its format and arguments
 * through FormatList and compares the text, and the plain tests cover arguments of the wrong kind,
 * appending to existing output, regional separators, the width cap, and the direct writers against
 * their directives. The separator tests change a process-wide setting and put "/" and ":" back
 * before any expectation, so the later tests that expect dates like "03/07/2009" still see the
 * usual separators.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Directive.h"
#include "foundation/TimeBase.h"

using namespace kvq;

namespace {

// One table row; its name serves both as the failure message and, once cleaned, as the test name's
// suffix.
struct FormatCase {
  const char* name;
  std::string format;
  std::vector<FormatArg> args;
  std::string expected;
};

// Holds no state of its own; every case comes from the parameter list below.
class FormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, Produces) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatList(c.format, c.args), c.expected) << c.name;
}

// Shared by the table and by the direct writer test, which sits outside this namespace but can
// still see these constants.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The expected texts fix the rules: an upper-case letter writes a comma before its value unless
// the output is still empty, so "%P%W" gives "STAGE,15" while "%P" alone gives "A". A zero-filled
// upper directive keeps the sign after the comma and padding, giving "X,000-5".
INSTANTIATE_TEST_SUITE_P(
    Directives, FormatTable,
    ::testing::Values(
        FormatCase{"comma list upper", "%P%W", {"STAGE", 15}, "STAGE,15"},
        FormatCase{"comma list lower with literal", "%p,%w", {"STAGE", 15}, "STAGE,15"},
        FormatCase{"no comma at start", "%P", {"A"}, "A"},
        FormatCase{"file name digits", "%04w%02w%02w%02w%02w", {2009, 3, 7, 14, 5}, "200903071405"},
        FormatCase{"precision from argument", "%1.*r", {2, 3.14159}, "3.14"},
        FormatCase{"precision above 9 strips zeros", "%1.*r", {12, 2.5}, "2.5"},
        FormatCase{"strip keeps one zero", "%1.12r", {3.0}, "3.0"},
        FormatCase{"not-a-number writes nothing", "%1.*r", {2, kNaN}, ""},
        FormatCase{"infinity", "%1.2r|%6.1x", {kInf, -kInf}, "INF|  -INF"},
        FormatCase{"default precision 6", "%r", {1.5}, "1.500000"},
        FormatCase{"width right-aligns real", "%8.2r", {-3.14159}, "   -3.14"},
        FormatCase{"no negative zero", "%1.2r", {-0.001}, "0.00"},
        FormatCase{"rounds to nearest", "%1.1r", {0.26}, "0.3"},
        FormatCase{"zero fill lower moves sign", "%05l", {-5}, "-0005"},
        FormatCase{"zero fill upper keeps sign after comma", "X%05L", {-5}, "X,000-5"},
        FormatCase{"zero fill plain", "%03w", {7}, "007"},
        FormatCase{"integer never cut", "%2i", {12345}, "12345"},
        FormatCase{"width from argument", "%*i", {5, 42}, "   42"},
        FormatCase{"string padded", "%6p|", {"ab"}, "ab    |"},
        FormatCase{"string never cut", "%2s", {"abcdef"}, "abcdef"},
        FormatCase{"F exact width", "%3f", {"abcdef"}, "abc"},
        FormatCase{"F pads short string", "%5f|", {"ab"}, "ab   |"},
        FormatCase{"F width 0", "%f", {"abc"}, ""},
        FormatCase{"boolean", "%b %B", {true, false}, "Yes ,No"},
        FormatCase{"character", "%c%c", {'x', 'y'}, "xy"},
        FormatCase{"percent", "100%%", {}, "100%"},
        FormatCase{"CR LF", "a%nb", {}, "a\r\nb"},
        FormatCase{"no-break space", "a% b", {}, "a\xA0" "b"},
        FormatCase{"unknown letter upper writes comma only", "x%Z%p", {"y"}, "x,y"},
        FormatCase{"unknown letter takes no argument", "%k%p", {"y"}, "y"},
        FormatCase{"thousandths", "%1.3m|%1.1m|%1.12m", {1234, 1250, 1500}, "1.234|1.3|1.5"},
        FormatCase{"thousandths negative", "%1.2m", {-1235}, "-1.24"},
        FormatCase{"time seconds", "%t", {-3600}, "-01:00:00"},
        FormatCase{"time hours not reduced", "%t", {90000}, "25:00:00"},
        FormatCase{"time 36 hours", "%t", {129600}, "36:00:00"},
        FormatCase{"date", "%d", {8832}, "03/07/2009"},
        FormatCase{"date uses low 16 bits", "%d", {8832 + 65536}, "03/07/2009"},
        FormatCase{"date and time", "%j", {EncodeTimeTag(2009, 3, 7, 14, 5, 0)}, "03/07/2009 14:05:00"},
        FormatCase{"upper date list", "%D%J", {1, 86400}, "01/01/1985,01/01/1985 00:00:00"},
        FormatCase{"quote plain", "%\"", {"abc"}, "abc"},
        FormatCase{"quote comma", "%\"", {"a,b"}, "\"a,b\""},
        FormatCase{"quote comma and double quote", "%\"", {"a,\"b"}, "'a,\"b'"},
        FormatCase{"quote leading double quote", "%\"", {"\"ab"}, "'\"ab'"},
        FormatCase{"quote leading apostrophe", "%\"", {"'ab"}, "\"'ab\""},
        FormatCase{"quote empty", "[%\"]", {""}, "[]"},
        FormatCase{"dot then letter keeps precision 6", "%.r", {1.0}, "1.000000"},
        FormatCase{"format ends inside directive", "ab%05", {1}, "ab"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
      // Googletest accepts only letters, digits and underscores in parameter names, so "comma list
      // upper" becomes "comma_list_upper". Two names that clean to the same text would fail the
      // instantiation.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Arguments of the wrong kind are read as raw values or as "no value"; a
// format that asks for more arguments than given reads the missing ones empty.
TEST(Format, WrongKindsAndMissingArguments) {
  // These rows show how a value is converted when the argument has the wrong kind. 7.9 is cut to
  // 7, 1e12 stops at 2147483647, and a missing string argument reads as empty, so "%p|%w" gives
  // "|0".
  const struct {
    std::string format;
    std::vector<FormatArg> args;
    std::string expected;
  } cases[] = {
      {"%p|%w", {}, "|0"},
      {"%p", {42}, ""},
      {"%w", {"12"}, "0"},
      {"%w", {true}, "1"},
      {"%w", {'A'}, "65"},
      {"%w", {7.9}, "7"},
      {"%w", {1e12}, "2147483647"},
      {"%1.1r", {3}, "3.0"},
      {"%1.1r", {"x"}, ""},
      {"%b", {2}, "Yes"},
      {"%p", {'c'}, "c"},
      {"%c", {"xyz"}, "x"},
      {"%*w", {"bad", 5}, "5"},
  };
  // The rows have no names, so the format string is what identifies a failing row.
  for (const auto& c : cases) EXPECT_EQ(FormatList(c.format, c.args), c.expected) << c.format;
}

TEST(Format, AppendAddsToExistingOutput) {
  std::string out = "POINT";
  // The output already holds "POINT", so both upper-case directives add a comma before their
  // value.
  FormatAppend(out, "%P%J", "RIVER1.STAGE", EncodeTimeTag(2009, 3, 7, 0, 30, 0));
  EXPECT_EQ(out, "POINT,RIVER1.STAGE,03/07/2009 00:30:00");
}

// The date and time use the new separators on output, and ScanStr reads the same layout back to
// the same time tag.
TEST(Format, RegionalSeparatorsShapeDateAndTime) {
  SetRegionalSeparators(".", "-");
  const std::string f = FormatStr("%j|%t", EncodeTimeTag(2009, 3, 7, 14, 5, 9), 3661);
  TimeTag back = 0;
  const bool ok = ScanStr("03.07.2009 14-05-09", "%j", back);
  SetRegionalSeparators("/", ":");
  EXPECT_EQ(f, "03.07.2009 14-05-09|01-01-01");
  EXPECT_TRUE(ok);
  EXPECT_EQ(back, EncodeTimeTag(2009, 3, 7, 14, 5, 9));
}

TEST(Format, SeparatorHoldingPercentIsLiteral) {
  SetRegionalSeparators("%", ":");
  const std::string f = FormatStr("%d", 8832);
  SetRegionalSeparators("/", ":");
  EXPECT_EQ(f, "03%07%2009");
}

// The width is larger than any int can hold; the output is expected to stop at 65535 characters.
TEST(Format, HugeWidthIsCapped) {
  EXPECT_EQ(FormatStr("%99999999999w", 1).size(), 65535u);
}

}  // namespace

// The writers kvq calls directly write what the directives write.
TEST(Format, DirectWritersMatchTheirDirectives) {
  // The list includes -0.0 and -0.001, which the directive writes without a minus sign, and
  // decimals of -1 and 12 lie outside the usual range. Each of the 66 pairs is compared.
  const double values[] = {0.0, -0.0, -0.001, 3.14159, -2.5, 1e18, -3e38, 12345.678901234, kNaN,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double v : values)
    for (int decimals : {-1, 0, 2, 3, 9, 12}) {
      std::string direct;
      AppendRealDirective(direct, v, decimals);
      EXPECT_EQ(direct, FormatStr("%1.*r", decimals, v)) << v << " " << decimals;
    }
  for (std::int64_t v : {0, 7, -7, 123456, -2024})
    for (std::size_t width : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
      std::string direct;
      AppendZeroFilledDirective(direct, v, width);
      // The star width is passed as an int, so each of the 15 width and value pairs goes through
      // the same path as a width taken from an argument.
      EXPECT_EQ(direct, FormatStr("%0*w", int(width), int(v))) << v << " " << width;
    }
}
