/*
 * Exercises the format-driven scanner ScanStr and ScanStrAt, which walk a text under a format of
 * %-directives and store each field into the next target in order, plus the comma-list helpers
 * FieldIndex, DeleteField, NextFieldIndex and TextToReal. ScanStrAt takes a 1-based position and
 * moves it past what was consumed, so the tests check that position as closely as the stored
 * values. Cases cover optional sections, widths, quoting, literals, upper- versus lower-case
 * directives, and targets whose type does not match the directive.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/Directive.h"
#include "foundation/TimeBase.h"

using namespace kvq;

namespace {

// Copies the float's bytes so a test can compare the exact bit pattern; an all-ones pattern is a
// NaN, which never compares equal as a float.
std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(Scan, CommaListFieldsAndPosition) {
  std::string name;
  std::uint16_t digits = 0;
  int pos = 1;
  EXPECT_TRUE(ScanStrAt("STAGE,15", pos, "%P%W", name, digits));
  EXPECT_EQ(name, "STAGE");
  EXPECT_EQ(digits, 15);
  // "STAGE,15" has 8 characters, so 9 is one past the end: both fields and the comma between them
  // were consumed.
  EXPECT_EQ(pos, 9);

  // The scan fails for want of a number, yet name has already been stored: targets filled before a
  // failure keep their values.
  EXPECT_FALSE(ScanStr("STAGE", "%P%W", name, digits));
  EXPECT_EQ(name, "STAGE");
}

TEST(Scan, StationSensorSplit) {
  std::string a, b;
  EXPECT_TRUE(ScanStr("RIVER1.STAGE", "%s.%p", a, b));
  EXPECT_EQ(a, "RIVER1");
  EXPECT_EQ(b, "STAGE");
  // With no dot in the text the scan still succeeds and the second string is emptied.
  EXPECT_TRUE(ScanStr("RIVER1", "%s.%s", a, b));
  EXPECT_EQ(a, "RIVER1");
  EXPECT_EQ(b, "");
}

TEST(Scan, BooleanKeywords) {
  const struct {
    const char* text;
    bool ok, value;
    int pos;
  } cases[] = {
      {"OFF", true, false, 4},   {"MAYBE", false, false, 1}, {"YESTERDAY", true, true, 4}, {"y", true, true, 2},
      {"true", true, true, 5},   {"Bad", true, false, 4},    {"0", true, false, 2},        {"ok", true, true, 3},
      {"no", true, false, 3},    {"", false, false, 1},
  };
  // Keywords match as a prefix: YESTERDAY consumes only three characters, leaving pos at 4. A text
  // no keyword begins, such as MAYBE or the empty string, fails with pos left at 1.
  for (const auto& c : cases) {
    // The target starts opposite to the expected value, so each case passes only if the scan
    // really stores, and failures are shown to store false.
    bool v = !c.value;
    int pos = 1;
    EXPECT_EQ(ScanStrAt(c.text, pos, "%b", v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(pos, c.pos) << c.text;
  }
}

TEST(Scan, FloatFieldFailureStoresAllOnes) {
  float f = 1.0f;
  EXPECT_FALSE(ScanStr("abc,", "%E", f));
  EXPECT_EQ(Bits(f), 0xFFFFFFFFu);
  EXPECT_TRUE(ScanStr("  -1.5e2,", "%E", f));
  EXPECT_EQ(f, -150.0f);
  EXPECT_FALSE(ScanStr(",", "%E", f));
  EXPECT_EQ(Bits(f), 0xFFFFFFFFu);
}

TEST(Scan, SectionsMakeFieldsOptional) {
  std::string a;
  std::uint16_t w = 9;
  EXPECT_TRUE(ScanStr("NAME", "%P%[%W%]", a, w));
  EXPECT_FALSE(ScanStr("NAME", "%P%W", a, w));
  // a failure after the section closes counts again
  EXPECT_FALSE(ScanStr("NAME", "%P%[%W%]%W", a, w, w));
}

TEST(Scan, QuotedStringWithTerminator) {
  std::string a, b;
  int pos = 1;
  // The quoted form keeps the comma inside the quotes, and the third case shows that text after
  // the closing quote up to the terminator is dropped.
  EXPECT_TRUE(ScanStrAt("'A,B',next", pos, "%\",%p", a, b));
  EXPECT_EQ(a, "A,B");
  EXPECT_EQ(b, "next");
  EXPECT_TRUE(ScanStr("plain,rest", "%\",%p", a, b));
  EXPECT_EQ(a, "plain");
  EXPECT_EQ(b, "rest");
  EXPECT_TRUE(ScanStr("\"it's\" x,y", "%\",%p", a, b));
  EXPECT_EQ(a, "it's");
  EXPECT_EQ(b, "y");
}

// The description line of a data file: quoted name, start, offset, interval, end flag.
TEST(Scan, DescriptionLine) {
  std::string name;
  TimeTag start = 0, offset = -1, interval = 0;
  bool end = true;
  std::string s1;
  std::uint16_t d1 = 0;
  int pos = 1;
  const std::string line = "\"RIVER1\",03/07/2009 00:00:00,00:00:00,00:15:00,No,RIVER1.STAGE,2";
  // %T reads signed durations in seconds (00:15:00 gives 900) and %B reads No as false; pos then
  // carries on into the second call, which ends one past the line's last character.
  EXPECT_TRUE(ScanStrAt(line, pos, "\"%S\"%Q%T%T%B", name, start, offset, interval, end));
  EXPECT_EQ(name, "RIVER1");
  EXPECT_EQ(start, EncodeTimeTag(2009, 3, 7, 0, 0, 0));
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(interval, 900);
  EXPECT_FALSE(end);
  EXPECT_TRUE(ScanStrAt(line, pos, "%P%W", s1, d1));
  EXPECT_EQ(s1, "RIVER1.STAGE");
  EXPECT_EQ(d1, 2);
  EXPECT_EQ(pos, static_cast<int>(line.size()) + 1);
}

TEST(Scan, NumbersAndTimes) {
  std::int32_t i = 0, m = 0, t = 0;
  float r = 0;
  double x = 0;
  std::uint16_t w = 0, d = 0;
  TimeTag j = 0;
  // %M scales 1.234 to 1234 and %T turns -01:30:00 into -5400 seconds.
  EXPECT_TRUE(ScanStr("-12,1.234,2.5,1e3,65535,-01:30:00,03/07/2009,03/07/2009 14:05:09",
                      "%I%M%R%X%W%T%D%J", i, m, r, x, w, t, d, j));
  EXPECT_EQ(i, -12);
  EXPECT_EQ(m, 1234);
  EXPECT_EQ(r, 2.5f);
  EXPECT_EQ(x, 1000.0);
  EXPECT_EQ(w, 65535);
  EXPECT_EQ(t, -5400);
  EXPECT_EQ(d, 8832);
  EXPECT_EQ(j, EncodeTimeTag(2009, 3, 7, 14, 5, 9));

  // Lower-case %w rejects 65536, beyond 16 bits, and a plus sign; %i takes +5 but fails on a value
  // too big for 32 bits.
  EXPECT_FALSE(ScanStr("65536", "%w", w));
  EXPECT_FALSE(ScanStr("+5", "%w", w));
  EXPECT_TRUE(ScanStr("+5", "%i", i));
  EXPECT_EQ(i, 5);
  EXPECT_FALSE(ScanStr("99999999999", "%i", i));
  EXPECT_FALSE(ScanStr(" 5", "%i", i));  // blanks are not skipped
  EXPECT_TRUE(ScanStr(" 5", "%_%i", i));
  EXPECT_FALSE(ScanStr("1e", "%r", r));
  EXPECT_FALSE(ScanStr("1e40", "%m", m));
}

// Date-times as a command carries them, read at once, and the texts next to
// that form, read field by field: both give what the fields say, and the
// position after the date-time is the same.
TEST(Scan, DateTimesInTheUsualFormAndBesideIt) {
  const struct {
    const char* text;
    bool ok;
    TimeTag tag;
    int next;  // position after the scan
  } cases[] = {
      {"03/07/2009 14:05:09,x", true, EncodeTimeTag(2009, 3, 7, 14, 5, 9), 21},
      {"12/31/2052 23:59:59", true, EncodeTimeTag(2052, 12, 31, 23, 59, 59), 20},
      {"3/7/2009 14:5:9,x", true, EncodeTimeTag(2009, 3, 7, 14, 5, 9), 17},
      {"03/07/2009 14:05:091,x", true, EncodeTimeTag(2009, 3, 7, 14, 5, 91), 22},  // a third digit is read
      {"13/40/2009 25:61:61", true, EncodeTimeTag(2009, 13, 40, 25, 61, 61), 20},  // carried, as before
      {"03-07-2009 14:05:09", false, 0, 0},
      {"03/07/2009T14:05:09", false, 0, 0},
      {"03/07/2009 14:05", false, 0, 0},
  };
  // Out-of-range parts such as month 13 or seconds 91 are accepted and passed on to EncodeTimeTag;
  // a trailing comma is consumed, so "3/7/2009 14:5:9,x" (15 characters, comma at 16) ends at 17.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TimeTag t = 0;
    int pos = 1;
    EXPECT_EQ(ScanStrAt(c.text, pos, "%J", t), c.ok);
    // Only successful scans are checked for tag and position.
    if (!c.ok) continue;
    EXPECT_EQ(t, c.tag);
    EXPECT_EQ(pos, c.next);
  }
}

TEST(Scan, WidthLimitsField) {
  std::uint16_t y = 0, mo = 0, d = 0;
  int pos = 1;
  // Each width takes exactly that many digits of 20090307, ending at pos 9.
  EXPECT_TRUE(ScanStrAt("20090307", pos, "%4w%2w%2w", y, mo, d));
  EXPECT_EQ(y, 2009);
  EXPECT_EQ(mo, 3);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(pos, 9);
  std::string s;
  EXPECT_TRUE(ScanStr("abcdef", "%3s", s));
  EXPECT_EQ(s, "abc");
  std::int32_t wv = 0;
  // %*i takes its width from the argument list, so Value(2) is consumed first and only 12 of 12345
  // reaches wv.
  EXPECT_TRUE(ScanStr("12345", "%*i", ScanArg::Value(2), wv));
  EXPECT_EQ(wv, 12);
}

TEST(Scan, LiteralsAndSkips) {
  std::string s;
  // %? skips up to the literal after it and fails when that literal never appears; plain literals
  // match without regard to case.
  EXPECT_TRUE(ScanStr("key=value", "%?=%s", s));
  EXPECT_EQ(s, "value");
  EXPECT_FALSE(ScanStr("keyvalue", "%?=%s", s));
  EXPECT_TRUE(ScanStr("AbC", "abc"));
  EXPECT_FALSE(ScanStr("abd", "abc"));
  // %n matches a CRLF pair but not a lone line feed.
  EXPECT_TRUE(ScanStr("\r\nX", "%nX"));
  EXPECT_FALSE(ScanStr("\nX", "%nX"));
  EXPECT_TRUE(ScanStr("50%", "50%%"));
  EXPECT_FALSE(ScanStr("x", "%k"));  // unknown directive fails
}

TEST(Scan, StringToTerminatorCrossesCommasAndLineEnds) {
  std::string a, b;
  EXPECT_TRUE(ScanStr("a,b\r\nc|rest", "%s|%s", a, b));
  EXPECT_EQ(a, "a,b\r\nc");
  EXPECT_EQ(b, "rest");
}

TEST(Scan, QuotedRunKeepsCommas) {
  std::string v, rest;
  // The comma inside the quoted run b,c does not end the field; the first comma outside quotes
  // does, and the quotes stay in the value.
  EXPECT_TRUE(ScanStr("a'b,c'd,e", "%v',%p", v, rest));
  EXPECT_EQ(v, "a'b,c'd");
  EXPECT_EQ(rest, "e");
}

TEST(Scan, CharacterAndLineEnd) {
  char c = 0;
  int pos = 1;
  // At the end of the text %c stores a NUL and leaves pos where it was.
  EXPECT_TRUE(ScanStrAt("", pos, "%c", c));
  EXPECT_EQ(c, '\0');
  EXPECT_EQ(pos, 1);
  EXPECT_TRUE(ScanStrAt("xy", pos, "%c", c));
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(pos, 2);
}

TEST(Scan, UpperCaseSkipsRestOfField) {
  std::int32_t a = 0, b = 0;
  EXPECT_TRUE(ScanStr("12abc,34", "%I%I", a, b));
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  EXPECT_FALSE(ScanStr("12abc,34", "%i%I", a, b));
}

TEST(Scan, TimeExpressionUsesTargetAsReference) {
  TimeTag t = EncodeTimeTag(2009, 3, 7, 14, 35, 20);
  // The target's old value is the reference: TODAY from 14:35:20 gives midnight of that day.
  EXPECT_TRUE(ScanStr("TODAY", "%Q", t));
  EXPECT_EQ(t, EncodeTimeTag(2009, 3, 7, 0, 0, 0));
  // an empty field is the reference itself
  t = 1000;
  EXPECT_TRUE(ScanStr(",x", "%Q", t));
  EXPECT_EQ(t, 1000);
}

TEST(Scan, WrongTargetKindsConvertOrAreIgnored) {
  double d = 0;
  std::string s = "keep";
  std::int32_t i = 0;
  // A double target for %W gets 7.0, while an integer target for a string directive is left
  // untouched.
  EXPECT_TRUE(ScanStr("7,8,x", "%W%P%P", d, i, i));
  EXPECT_EQ(d, 7.0);
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(ScanStr("9", "%w", s));
  EXPECT_EQ(s, "keep");
  // more directives than targets: fields are read and dropped
  int pos = 1;
  EXPECT_TRUE(ScanStrAt("a,b,c", pos, "%P%P%P", s));
  EXPECT_EQ(s, "a");
  // The extra fields are still consumed, so pos ends one past "a,b,c".
  EXPECT_EQ(pos, 6);
}

TEST(Scan, PositionIsClamped) {
  std::string s;
  int pos = -5;
  // A position below 1 counts as 1, and one past the end is clamped to 3 for "ab", which reads an
  // empty string.
  EXPECT_TRUE(ScanStrAt("ab", pos, "%p", s));
  EXPECT_EQ(s, "ab");
  pos = 99;
  EXPECT_TRUE(ScanStrAt("ab", pos, "%p", s));
  EXPECT_EQ(s, "");
  EXPECT_EQ(pos, 3);
}

TEST(CommaList, FieldIndex) {
  const struct {
    const char* name;
    const char* list;
    int expected;
  } cases[] = {
      {"sensor", "Station,Sensor,Value", 2}, {"Value", "Station,Sensor,Value", 3}, {"x", "Station,Sensor", 0},
      {"x", "", 0},                          {"", ",a", 1},                       {"B", "A\nB", 0},
      {"TAG+", "POINT,RAW,TAG,TAG+", 4},
  };
  // Indexes are 1-based and 0 means absent; names compare without regard to case and whole, so
  // TAG+ is not taken for TAG, and a line break is no separator.
  for (const auto& c : cases) EXPECT_EQ(FieldIndex(c.name, c.list), c.expected) << c.name << " in " << c.list;
}

TEST(CommaList, DeleteField) {
  const struct {
    const char* name;
    const char* list;
    bool deleted;
    const char* after;
  } cases[] = {
      {"Value", "Station,Sensor,Value", true, "Station,Sensor"},
      {"station", "Station,Sensor,Value", true, "Sensor,Value"},
      {"Sensor", "Station,Sensor,Value", true, "Station,Value"},
      {"Only", "Only", true, ""},
      {"None", "Station,Sensor", false, "Station,Sensor"},
      {"/d/A", "/d/A,/d/B,/d/A", true, "/d/B,/d/A"},
  };
  for (const auto& c : cases) {
    std::string list = c.list;
    // Only the first match goes, with one adjacent comma, so /d/A,/d/B,/d/A becomes /d/B,/d/A.
    EXPECT_EQ(DeleteField(c.name, list), c.deleted) << c.name;
    EXPECT_EQ(list, c.after) << c.name;
  }
}

TEST(CommaList, NextFieldIndex) {
  int pos = 1;
  // The field tag+ is found at index 4 of the list, and pos moves past its comma to 6.
  EXPECT_EQ(NextFieldIndex("tag+,x", pos, "POINT,RAW,TAG,TAG+"), 4);
  EXPECT_EQ(pos, 6);
  pos = 1;
  EXPECT_EQ(NextFieldIndex(std::string(NotAvailable), pos, "N/A"), 0);
}

TEST(CommaList, TextToReal) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"", -1}, {"1.5", 1.5}, {"  2", 2}, {"3 ", 3}, {"4.25\r\n", 4.25}, {"5x\r", -1}, {"abc", -1},
      {"-1e2", -100}, {".5", 0.5}, {"inf", -1}, {"nan", -1},
  };
  // Blanks and a trailing CRLF are allowed; empty text, trailing junk, inf and nan all give the
  // fallback -1.
  for (const auto& c : cases) EXPECT_EQ(TextToReal(c.text, -1), c.expected) << c.text;
}

TEST(Marker, NotAvailableHasEightBytes) {
  // The marker is eight bytes with a NUL after N/A, so the plain three-letter text is not taken
  // for it.
  ASSERT_EQ(NotAvailable.size(), 8u);
  EXPECT_EQ(NotAvailable.substr(0, 3), "N/A");
  EXPECT_EQ(NotAvailable[3], '\0');
  EXPECT_EQ(static_cast<unsigned char>(NotAvailable[7]), 0x06);
  EXPECT_FALSE(IsNotAvailable("N/A"));
}

}  // namespace
