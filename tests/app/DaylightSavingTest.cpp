// Wall-clock times on the days the clocks change. These cases run under the
// machine's zone and again under America/New_York, Europe/Berlin and UTC
// (see tests/CMakeLists.txt): whatever the zone, a stored time loads, shows
// and saves as it was written, and the relative choices count on the wall
// clock.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QWidget>

#include "app/MainSettings.h"
#include "app/QtTime.h"
#include "app/RetrievalList.h"
#include "app/TimeRange.h"
#include "foundation/SettingsFile.h"
#include "foundation/TimeBase.h"

using namespace kvq;

namespace {

struct TWallClock {
  int y, mo, d, h, mi, s;
  const char* what;
};

// Change days in both zones, their skipped and repeated hours, and an
// ordinary day.
const TWallClock kTimes[] = {
    {2024, 3, 10, 12, 0, 0, "New York spring forward, noon"},
    {2024, 3, 10, 2, 30, 0, "New York skipped hour"},
    {2024, 11, 3, 1, 30, 0, "New York repeated hour"},
    {2024, 11, 3, 12, 0, 0, "New York fall back, noon"},
    {2024, 3, 31, 2, 30, 0, "Berlin skipped hour"},
    {2024, 3, 31, 4, 0, 0, "Berlin spring forward, 04:00"},
    {2024, 10, 27, 2, 30, 0, "Berlin repeated hour"},
    {2024, 6, 14, 23, 59, 59, "an ordinary day"},
};

DateTimeValue At(const TWallClock& t) {
  return TimeTagToDateTime(EncodeTimeTag(t.y, t.mo, t.d, t.h, t.mi, t.s));
}

// The six widgets of the "Data Retrieval" group and the time range over them.
class Pickers : public ::testing::Test {
 protected:
  Pickers()
      : since_(new QComboBox(&parent_)),
        until_(new QComboBox(&parent_)),
        startDate_(new QDateEdit(&parent_)),
        startTime_(new QTimeEdit(&parent_)),
        endDate_(new QDateEdit(&parent_)),
        endTime_(new QTimeEdit(&parent_)),
        range_(since_, startDate_, startTime_, until_, endDate_, endTime_) {
    startTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  }
  ~Pickers() override { SetClockSource(nullptr); }

  QWidget parent_;
  QComboBox* since_;
  QComboBox* until_;
  QDateEdit* startDate_;
  QTimeEdit* startTime_;
  QDateEdit* endDate_;
  QTimeEdit* endTime_;
  TTimeRange range_;
};

TEST_F(Pickers, StoredTimesShowAndComeBackAsWritten) {
  for (const TWallClock& t : kTimes) {
    SCOPED_TRACE(t.what);
    const DateTimeValue v = At(t);
    EXPECT_EQ(ToQDateTime(v).date(), QDate(t.y, t.mo, t.d));
    EXPECT_EQ(ToQDateTime(v).time(), QTime(t.h, t.mi, t.s));
    range_.SetValue(true, v);
    EXPECT_EQ(startDate_->date(), QDate(t.y, t.mo, t.d));
    EXPECT_EQ(startTime_->time(), QTime(t.h, t.mi, t.s));
    EXPECT_EQ(DateTimeToTimeTag(range_.Value(true)), DateTimeToTimeTag(v));
    DateTimeValue back = 0;
    ASSERT_TRUE(ParseLocaleDateTime(LocaleDateTimeText(v), back)) << LocaleDateTimeText(v).toStdString();
    EXPECT_EQ(DateTimeToTimeTag(back), DateTimeToTimeTag(v));
  }
}

// The main settings file's fixed times, loaded into the pickers and saved
// again, run after run: the file stays byte-identical.
TEST_F(Pickers, FixedTimesSurviveLoadAndSaveUnchanged) {
  const TWallClock pairs[][2] = {{kTimes[0], kTimes[3]}, {kTimes[1], kTimes[2]}, {kTimes[4], kTimes[6]},
                                 {kTimes[5], kTimes[7]}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(std::string(pair[0].what) + " .. " + pair[1].what);
    TSettingsFile file("");
    TSelectionSettings stored;
    stored.FromType = TTimeRange::kAsEntered;
    stored.FromValue = At(pair[0]);
    stored.ToType = TTimeRange::kAsEntered;
    stored.ToValue = At(pair[1]);
    WriteSelection(file, stored);
    const std::string written = file.Text();
    for (int run = 0; run < 3; ++run) {
      TStationSensorCache entries;
      QTreeWidget listWidget;
      TRetrievalList list(&listWidget);
      RestoreSelection(ReadSelection(file), list, entries, range_);
      TSettingsFile again("");
      WriteSelection(again, CaptureSelection(list, range_, 0));
      EXPECT_EQ(again.Text(), written) << "run " << run;
    }
  }
}

// "Now", "Today" and the hour choices on the change days count on the wall
// clock, as the time tags of the data do.
TEST_F(Pickers, RelativeChoicesOnChangeDays) {
  struct Case {
    TWallClock now;
    int item;
    QDateTime expected;
  };
  const Case cases[] = {
      {{2024, 3, 10, 8, 0, 0, ""}, TTimeRange::kNow, QDateTime(QDate(2024, 3, 10), QTime(8, 0))},
      {{2024, 3, 10, 8, 0, 0, ""}, TTimeRange::kToday, QDateTime(QDate(2024, 3, 10), QTime(0, 0))},
      {{2024, 3, 10, 8, 0, 0, ""}, 11 /* Last 6 Hours */, QDateTime(QDate(2024, 3, 10), QTime(2, 0))},
      {{2024, 3, 10, 3, 15, 0, ""}, 14 /* Last Hour */, QDateTime(QDate(2024, 3, 10), QTime(2, 0))},
      {{2024, 11, 3, 8, 0, 0, ""}, 11 /* Last 6 Hours */, QDateTime(QDate(2024, 11, 3), QTime(2, 0))},
      {{2024, 3, 31, 4, 0, 0, ""}, TTimeRange::kNow, QDateTime(QDate(2024, 3, 31), QTime(4, 0))},
      {{2024, 3, 31, 4, 0, 0, ""}, 13 /* Last 2 Hours */, QDateTime(QDate(2024, 3, 31), QTime(2, 0))},
      {{2024, 10, 27, 3, 30, 0, ""}, 8 /* Yesterday */, QDateTime(QDate(2024, 10, 26), QTime(0, 0))},
  };
  for (const Case& c : cases) {
    const TimeTag now = EncodeTimeTag(c.now.y, c.now.mo, c.now.d, c.now.h, c.now.mi, c.now.s);
    SetClockSource([now] { return now; });
    range_.SetItem(true, c.item);
    SCOPED_TRACE(TTimeRange::Items()[c.item].toStdString() + " at " +
                 ToQDateTime(TimeTagToDateTime(now)).toString(Qt::ISODate).toStdString());
    EXPECT_EQ(startDate_->date(), c.expected.date());
    EXPECT_EQ(startTime_->time(), c.expected.time());
  }
}

}  // namespace
