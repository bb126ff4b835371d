// The masked time and date field: the mask, directive and initial text of
// each kind, Qt's form of the mask, and what the field shows when the
// window sets a text.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "params/ValidEdit.h"

namespace kvq {
namespace {

struct KindCase {
  TValidate kind;
  int digits;
  bool isSigned;
  const char* mask;
  const char* directive;
  const char* initial;  // null: today, checked apart
};

TEST(ValidEdit, EachKindHasItsMaskDirectiveAndInitialText) {
  const KindCase cases[] = {
      {veNone, 5, false, "", "", ""},
      {veInteger, 5, false, "!#0000;1;_", "%05i", "00000"},
      {veInteger, 3, true, "!#000;1;_", "%04i", "0000"},
      {veLongInt, 5, false, "!#0000;1;_", "%05l", "00000"},
      {veWord, 5, false, "!00000;1;_", "%05w", "00000"},
      {veWord, 2, true, "!000;1;_", "%03w", "000"},
      {veDate, 5, false, "!00-00-0000;1;_", "%d", nullptr},
      {veTime, 5, false, "!00:00:00;1;_", "%t", "00:00:00"},
      {veDateTime, 5, false, "!00-00-0000 00:00:00;1;_", "%j", nullptr},
      {veTimeSigned, 5, false, "!#00:00:00;1;_", "%t", "+00:00:00"},
  };
  const TimeTag now = EncodeTimeTag(2026, 3, 7, 14, 5, 9);
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(ValidEditMask(c.kind, c.digits, c.isSigned, "-"), c.mask);
    EXPECT_EQ(ValidEditDirective(c.kind, c.digits, c.isSigned), c.directive);
    if (c.initial) {
      EXPECT_EQ(ValidEditInitialText(c.kind, c.digits, c.isSigned, now), c.initial);
    }
  }
  // Today at midnight, in the region's separators (month first).
  const std::string d = DateSeparator(), t = TimeSeparator();
  EXPECT_EQ(ValidEditInitialText(veDate, 5, false, now), "03" + d + "07" + d + "2026");
  EXPECT_EQ(ValidEditInitialText(veDateTime, 5, false, now),
            "03" + d + "07" + d + "2026 00" + t + "00" + t + "00");
}

TEST(ValidEdit, QtMaskRequiresEveryDigit) {
  EXPECT_EQ(QtInputMask("!00:00:00;1;_"), QStringLiteral("99:99:99;_"));
  EXPECT_EQ(QtInputMask("!#00:00:00;1;_"), QStringLiteral("#99:99:99;_"));
  EXPECT_EQ(QtInputMask("!00.00.0000 00:00:00;1;_"), QStringLiteral("99.99.9999 99:99:99;_"));
  EXPECT_EQ(QtInputMask(""), QString());

  // A time field does not take "1:2:3" as a whole time: the digits it lacks
  // stay blanks and the field is not acceptable.
  TValidEdit edit(nullptr, veTime);
  edit.setReadOnly(false);
  edit.clear();
  edit.setCursorPosition(0);
  edit.insert(QStringLiteral("1:2:3"));
  EXPECT_FALSE(edit.hasAcceptableInput()) << edit.displayText().toStdString();
  edit.SetShownText(QStringLiteral("01:02:03"));
  EXPECT_TRUE(edit.hasAcceptableInput());
  EXPECT_EQ(edit.text(), QStringLiteral("01:02:03"));
}

TEST(ValidEdit, ShowsTheWindowsTextWholeAndBlanksWhenEmpty) {
  TValidEdit time(nullptr, veTime);
  EXPECT_EQ(time.text(), QStringLiteral("00:00:00"));  // initial text
  time.SetShownText(QStringLiteral("12:30:00"));
  EXPECT_EQ(time.displayText(), QStringLiteral("12:30:00"));
  EXPECT_EQ(time.ShownText(), QStringLiteral("12:30:00"));

  // 100 hours and more do not fit the mask: shown whole, not cut to "10:00:00".
  time.SetShownText(QStringLiteral("120:00:00"));
  EXPECT_EQ(time.displayText(), QStringLiteral("120:00:00"));
  time.SetShownText(QStringLiteral("06:00:00"));  // the mask comes back
  EXPECT_EQ(time.inputMask(), QStringLiteral("99:99:99;_"));
  EXPECT_EQ(time.displayText(), QStringLiteral("06:00:00"));

  time.ClearText();
  EXPECT_EQ(time.ShownText(), QString());
  EXPECT_EQ(time.displayText(), QStringLiteral("__:__:__"));

  TValidEdit signedTime(nullptr, veTimeSigned);
  signedTime.SetShownText(QStringLiteral("-00:15:00"));
  EXPECT_EQ(signedTime.displayText(), QStringLiteral("-00:15:00"));
  signedTime.SetDefault(QStringLiteral("+00:05:00"));
  EXPECT_EQ(signedTime.displayText(), QStringLiteral("+00:05:00"));
}

}  // namespace
}  // namespace kvq
