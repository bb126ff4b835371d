#include <gtest/gtest.h>

#include <string>

#include "foundation/TextCodec.h"

using namespace kvq;

// Names as loggers and editors write them: UTF-8, or Windows-1252 bytes.
TEST(TextCodec, NamesReadAndRaised) {
  struct Case {
    std::string bytes, utf8, upper;
  };
  const Case cases[] = {
      {"Z\xfcrich", "Z\xc3\xbcrich", "Z\xc3\x9cRICH"},                            // Windows-1252 ü
      {"Z\xe4rich", "Z\xc3\xa4rich", "Z\xc3\x84RICH"},                            // ä: another name
      {"Z\xc3\xbcrich-S\xc3\xbc" "d", "Z\xc3\xbcrich-S\xc3\xbc" "d", "Z\xc3\x9cRICH-S\xc3\x9c" "D"},  // UTF-8 as is
      {"\x80 \x9f", "\xe2\x82\xac \xc5\xb8", "\xe2\x82\xac \xc5\xb8"},          // € Ÿ
      {"a\x81" "b", "a\xc2\x81" "b", "A\xc2\x81" "B"},                            // undefined: kept apart
      {"stra\xc3\x9f" "e", "stra\xc3\x9f" "e", "STRA\xc3\x9f" "E"},              // ß has no single capital
      {"\xc0\xaf", "\xc3\x80\xc2\xaf", "\xc3\x80\xc2\xaf"},                       // overlong: not UTF-8
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac", "\xc3\x8d\xc2\xa0\xe2\x82\xac"},  // a surrogate: not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(TextAsUtf8(c.bytes), c.utf8);
    EXPECT_TRUE(IsUtf8(TextAsUtf8(c.bytes)));
    EXPECT_EQ(UpperCaseText(TextAsUtf8(c.bytes)), c.upper);
  }
  // bytes that are no UTF-8 have only their ASCII letters raised
  EXPECT_EQ(UpperCaseText("z\xfc" "a"), "Z\xfc" "A");
}
