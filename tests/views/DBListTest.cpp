// The database list's rows without a window: first rows of the intervals,
// the row limit, approximate times, "(All Data)", statistics, the number
// convention, and edits and batch changes written through the view data
// cache to SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "data/DBCache.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Messages.h"
#include "data/PointFlags.h"
#include "views/lists/DBList.h"

using namespace kvq;

namespace {

TimeTag Tag(int y, int mo, int d, int h, int mi, int s = 0) { return EncodeTimeTag(y, mo, d, h, mi, s); }
DateTimeValue When(int y, int mo, int d, int h, int mi, int s = 0) { return TimeTagToDateTime(Tag(y, mo, d, h, mi, s)); }

int IntervalIndex(const char* name) {
  const auto items = DBListIntervals();
  const TIntervalItem* item = FindInterval(items, name);
  return item ? static_cast<int>(item - items.data()) : -1;
}

std::vector<TimeTag> RowTimes(const TDBListModel& m) {
  std::vector<TimeTag> t;
  for (int r = 0; r < m.RowCount(); ++r) t.push_back(m.RowTime(r));
  return t;
}

std::vector<std::string> Column(const TDBListModel& m, int c) {
  std::vector<std::string> v;
  for (int r = 0; r < m.RowCount(); ++r) v.push_back(m.ShownText(r, c));
  return v;
}

// A cache of its own, filled by hand: the walks only read the cache.
class DBListRows : public ::testing::Test {
 protected:
  void Range(TimeTag start, TimeTag end) {
    cache_.RangeStart = start;
    cache_.RangeEnd = end;
  }
  TDBViewDataCacheItem& Sensor(const char* name, int decimals = 2) {
    TDBViewDataCacheItem& item = cache_.ItemFor("ST", name);
    item.Decimals = decimals;
    return item;
  }
  TDBListModel& Show(const char* interval) {
    model_.TakeCacheEntries();
    model_.SetInterval(IntervalIndex(interval));
    EXPECT_EQ(model_.Refresh(), TDBListModel::TRefresh::Done) << model_.Message();
    return model_;
  }
  TDBViewDataCache cache_;
  TDBListModel model_{cache_};
};

TEST(DBListTable, TwentyEightItemsWithAllDataLast) {
  const auto items = DBListIntervals();
  ASSERT_EQ(items.size(), 28u);
  EXPECT_STREQ(items[5].Name, "5 Min");
  EXPECT_STREQ(items[11].Name, "3 Hours");
  EXPECT_EQ(items[11].Seconds, 10800);
  EXPECT_STREQ(items[kDBListAllData].Name, "(All Data)");
  EXPECT_EQ(items[kDBListAllData].Seconds, 0);
  EXPECT_EQ(DBListRowLimitText(), "Error 1406: KV Quillon can only display a maximum number of 86399 records.");
}

TEST_F(DBListRows, FirstRowsOfTheIntervals) {
  struct Case {
    const char* interval;
    int day, hour, minute;
    TimeTag start, end;
    std::vector<TimeTag> rows;  // the first rows (all of them when short)
  };
  const Case cases[] = {
      {"1 Hour", 0, 0, 0, Tag(2024, 1, 1, 0, 30), Tag(2024, 1, 1, 3, 10),
       {Tag(2024, 1, 1, 0, 0), Tag(2024, 1, 1, 1, 0), Tag(2024, 1, 1, 2, 0), Tag(2024, 1, 1, 3, 0)}},
      // the hour offset moves the first row to the next day's 06:00
      {"1 Day", 0, 6, 0, Tag(2024, 1, 1, 8, 0), Tag(2024, 1, 3, 8, 0),
       {Tag(2024, 1, 2, 6, 0), Tag(2024, 1, 3, 6, 0)}},
      // 2024-01-04 is a Thursday: the next Wednesday
      {"1 Week", 2, 0, 0, Tag(2024, 1, 4, 9, 0), Tag(2024, 1, 20, 0, 0),
       {Tag(2024, 1, 10, 0, 0), Tag(2024, 1, 17, 0, 0)}},
      // offsets finer than the interval do not count
      {"15 Min", 3, 5, 7, Tag(2024, 1, 1, 0, 20), Tag(2024, 1, 1, 0, 50),
       {Tag(2024, 1, 1, 0, 15), Tag(2024, 1, 1, 0, 30), Tag(2024, 1, 1, 0, 45)}},
      // calendar months, not 31-day steps
      {"1 Month", 0, 0, 0, Tag(2024, 1, 15, 0, 0), Tag(2024, 5, 2, 0, 0),
       {Tag(2024, 1, 1, 0, 0), Tag(2024, 2, 1, 0, 0), Tag(2024, 3, 1, 0, 0), Tag(2024, 4, 1, 0, 0),
        Tag(2024, 5, 1, 0, 0)}},
      {"1 Year", 0, 0, 0, Tag(2023, 6, 1, 0, 0), Tag(2025, 1, 1, 0, 0),
       {Tag(2023, 1, 1, 0, 0), Tag(2024, 1, 1, 0, 0), Tag(2025, 1, 1, 0, 0)}},
  };
  Sensor("A");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    Range(c.start, c.end);
    model_.SetDay(c.day);
    model_.SetHour(c.hour);
    model_.SetMinute(c.minute);
    EXPECT_EQ(RowTimes(Show(c.interval)), c.rows);
  }
  EXPECT_EQ(model_.RowLabel(1), "01/01/24 00:00:00");
}

TEST_F(DBListRows, TooManyRowsGiveError1406AndNoRow) {
  Sensor("A").Append(When(2024, 1, 1, 0, 0), 1.0);
  Range(Tag(2024, 1, 1, 0, 0), Tag(2024, 1, 3, 0, 0));
  model_.TakeCacheEntries();
  model_.SetInterval(IntervalIndex("1 Sec"));
  EXPECT_EQ(model_.Refresh(), TDBListModel::TRefresh::TooManyRows);
  EXPECT_EQ(model_.Message(), DBListRowLimitText());
  EXPECT_EQ(model_.RowCount(), 0);
  EXPECT_EQ(model_.Heading(1, 0), "A");
  model_.SetInterval(IntervalIndex("1 Min"));  // 2881 rows are fine
  EXPECT_EQ(model_.Refresh(), TDBListModel::TRefresh::Done);
  EXPECT_EQ(model_.RowCount(), 2881);
  // the message states the true maximum: 86,399 rows of seconds are shown,
  // 86,400 are not
  model_.SetInterval(IntervalIndex("1 Sec"));
  Range(Tag(2024, 1, 1, 0, 0), Tag(2024, 1, 1, 0, 0) + 86398);
  model_.TakeCacheEntries();
  EXPECT_EQ(model_.Refresh(), TDBListModel::TRefresh::Done);
  EXPECT_EQ(model_.RowCount(), 86399);
  Range(Tag(2024, 1, 1, 0, 0), Tag(2024, 1, 1, 0, 0) + 86399);
  model_.TakeCacheEntries();
  EXPECT_EQ(model_.Refresh(), TDBListModel::TRefresh::TooManyRows);
}

TEST_F(DBListRows, ApproximateTimesTakeTheNearestRowWithinTheDeadband) {
  struct Case {
    const char* what;
    bool approx;
    int deadband;
    std::vector<std::pair<TimeTag, double>> points;
    std::vector<std::string> rows;  // 10:00, 11:00, 12:00
  };
  const TimeTag ten = Tag(2024, 3, 5, 10, 0);
  const Case cases[] = {
      {"off: only exact times", false, 30, {{ten + 30, 1}, {ten + 3600, 2}}, {"", "2.00", ""}},
      {"on, 1 minute", true, 1, {{ten + 30, 1}, {ten + 3600, 2}}, {"1.00", "2.00", ""}},
      {"the earlier value in the window keeps the cell", true, 1, {{ten - 50, 1}, {ten + 30, 2}}, {"1.00", "", ""}},
      {"nearest row, not the later one", true, 60, {{ten + 600, 1}, {ten + 3600 + 3000, 2}}, {"1.00", "", "2.00"}},
      {"a tie goes to the earlier row", true, 30, {{ten + 1800, 1}}, {"1.00", "", ""}},
      {"outside the deadband nowhere", true, 10, {{ten + 1800, 1}}, {"", "", ""}},
      {"no row past the end", true, 60, {{ten + 2 * 3600 + 2400, 7}}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cache_.Clear();
    TDBViewDataCacheItem& a = Sensor("A");
    for (const auto& [t, v] : c.points) a.Append(TimeTagToDateTime(t), v);
    Range(ten, ten + 2 * 3600 + 2400);  // ends at 12:40
    model_.SetApproxTimes(c.approx);
    model_.SetDeadband(c.deadband);
    Show("1 Hour");
    EXPECT_EQ(model_.DeadbandSeconds(), c.approx ? c.deadband * 60 : 0);
    EXPECT_EQ(RowTimes(model_), (std::vector<TimeTag>{ten, ten + 3600, ten + 7200}));
    EXPECT_EQ(Column(model_, 0), c.rows);
  }
  // "(All Data)" has no approximate times
  model_.SetApproxTimes(true);
  Show("(All Data)");
  EXPECT_EQ(model_.DeadbandSeconds(), 0);
  EXPECT_FALSE(model_.ApproxTimes());
}

TEST_F(DBListRows, AllDataInterleavesSensorsOneRowPerTime) {
  const DateTimeValue t0 = When(2024, 3, 5, 10, 0);
  const double min = 1.0 / 1440;
  for (int i : {0, 2, 4}) Sensor("A", 1).Append(t0 + i * min, i);
  for (int i : {1, 2, 5}) Sensor("B", 3).Append(t0 + i * min, 10 + i);
  Sensor("EMPTY", 2);
  Show("(All Data)");
  ASSERT_EQ(model_.RowCount(), 5);
  EXPECT_EQ(Column(model_, 0), (std::vector<std::string>{"0.0", "", "2.0", "4.0", ""}));
  EXPECT_EQ(Column(model_, 1), (std::vector<std::string>{"", "11.000", "12.000", "", "15.000"}));
  EXPECT_EQ(Column(model_, 2), (std::vector<std::string>(5, "")));
  EXPECT_EQ(model_.RowLabel(4), "03/05/24 10:05:00");
  EXPECT_EQ(model_.CopyText(0, 1, 0, 1),
            "\tST\tST\r\nDate/Time\tA\tB\r\n03/05/24 10:00:00\t0.0\t\r\n03/05/24 10:01:00\t\t11.000");
}

TEST_F(DBListRows, SubSecondTimesKeepTheirOwnRowAndWriteTime) {
  const DateTimeValue t = When(2024, 3, 5, 10, 0) + 0.25 / 86400;
  Sensor("A").Append(t, 5);
  Sensor("B").Append(When(2024, 3, 5, 10, 0), 6);
  Show("(All Data)");
  ASSERT_EQ(model_.RowCount(), 2);
  EXPECT_EQ(model_.RowDateTime(1), t);
  EXPECT_EQ(model_.CellWriteTime(1, 0), t);
  EXPECT_EQ(model_.CellPoint(1, 0), 0);
  Range(Tag(2024, 3, 5, 10, 0), Tag(2024, 3, 5, 10, 0));
  Show("1 Hour");  // 10:00:00.25 is shown at 10:00, and written back at its own time
  ASSERT_EQ(model_.RowCount(), 1);
  EXPECT_EQ(model_.ShownText(0, 0), "5.00");
  EXPECT_EQ(model_.CellWriteTime(0, 0), t);
  EXPECT_EQ(model_.CellWriteTime(0, 1), When(2024, 3, 5, 10, 0));
}

// Rows a fraction of a second around an hour boundary: each belongs to the
// second that holds it; the row stored at the boundary is the one shown
// (and written), also when an earlier one lies within the deadband.
TEST_F(DBListRows, RowsAroundABoundaryBelongToTheirOwnSecond) {
  const DateTimeValue eleven = When(2024, 3, 5, 11, 0);
  const DateTimeValue early = eleven - 0.4 / 86400, late = eleven + 3599.7 / 86400;
  Sensor("A").Append(early, 1);
  Sensor("A").Append(eleven, 2);
  Sensor("A").Append(late, 3);
  Range(Tag(2024, 3, 5, 10, 0), Tag(2024, 3, 5, 12, 0));
  for (bool approx : {false, true}) {
    SCOPED_TRACE(approx ? "approximate, 1 minute" : "exact");
    model_.SetApproxTimes(approx);
    model_.SetDeadband(1);
    Show("1 Hour");
    ASSERT_EQ(RowTimes(model_), (std::vector<TimeTag>{Tag(2024, 3, 5, 10, 0), Tag(2024, 3, 5, 11, 0),
                                                      Tag(2024, 3, 5, 12, 0)}));
    EXPECT_EQ(Column(model_, 0), (std::vector<std::string>{"", "2.00", approx ? "3.00" : ""}));
    EXPECT_EQ(model_.CellWriteTime(1, 0), eleven);
  }
  model_.SetApproxTimes(false);
  // "(All Data)": each at its own time
  Show("(All Data)");
  ASSERT_EQ(model_.RowCount(), 3);
  EXPECT_EQ(model_.RowDateTime(0), early);
  EXPECT_EQ(model_.RowDateTime(2), late);
  // statistics: 10:59:59.600 in the hour from 10:00, 11:59:59.700 in the one from 11:00
  model_.SetStatsMode(true);
  model_.SetStatKinds({kStatCount, kStatSum});
  Show("1 Hour");
  EXPECT_EQ(model_.ShownText(0, 1), "1");
  EXPECT_EQ(model_.ShownText(1, 1), "2");
  EXPECT_EQ(model_.ShownText(1, 0), "5.00");
}

TEST_F(DBListRows, StatisticsOfEachIntervalAndPlaceholders) {
  const TimeTag t0 = Tag(2024, 3, 5, 10, 0);
  // A: 10:00..11:55 every 5 minutes, values (i*7)%11 - 3; B: only in the first hour
  std::vector<double> a;
  for (int i = 0; i < 24; ++i) {
    a.push_back((i * 7) % 11 - 3.5);
    Sensor("A", 2).Append(TimeTagToDateTime(t0 + i * 300), a.back());
  }
  Sensor("B", 3).Append(TimeTagToDateTime(t0 + 60), 4.0);
  Range(t0, t0 + 3 * 3600 - 1);
  model_.SetStatsMode(true);
  model_.SetStatKinds({kStatCount, kStatMin, kStatTimeMin, kStatAvg, kStatStd, kStatSum, kStatDelta});
  Show("1 Hour");
  ASSERT_EQ(model_.RowCount(), 3);
  ASSERT_EQ(model_.ColumnCount(), 14);
  // kind order whatever the order given
  EXPECT_EQ(model_.Heading(1, 0), "Min");
  EXPECT_EQ(model_.Heading(1, 6), "Count");
  EXPECT_EQ(model_.Heading(0, 7), "ST.B");
  for (int h = 0; h < 2; ++h) {
    double sum = 0, sq = 0, mn = 1e9, mx = -1e9;
    int minAt = 0;
    for (int i = h * 12; i < h * 12 + 12; ++i) {
      sum += a[i];
      sq += a[i] * a[i];
      if (a[i] < mn) { mn = a[i]; minAt = i; }
      mx = std::max(mx, a[i]);
    }
    const double avg = sum / 12, sd = std::sqrt((sq - 12 * avg * avg) / 11);
    SCOPED_TRACE(h);
    EXPECT_EQ(model_.CellText(h, 0), ValueText(mn, 2));
    EXPECT_EQ(model_.CellText(h, 1), ListTimeText(t0 + minAt * 300, false));
    EXPECT_EQ(model_.CellText(h, 2), ValueText(avg, 2));
    EXPECT_EQ(model_.CellText(h, 3), ValueText(sd, 2));
    EXPECT_EQ(model_.CellText(h, 4), ValueText(mx - mn, 2));
    EXPECT_EQ(model_.CellText(h, 5), ValueText(sum, 2));
    EXPECT_EQ(model_.CellText(h, 6), "12");
  }
  // an interval without values: placeholders, an empty time, a count of 0
  EXPECT_EQ(model_.CellText(2, 0), "---.--");
  EXPECT_EQ(model_.CellText(2, 1), "");
  EXPECT_EQ(model_.CellText(2, 6), "0");
  EXPECT_EQ(model_.CellText(0, 7), "4.000");
  EXPECT_EQ(model_.CellText(1, 7), "---.---");
  EXPECT_EQ(model_.CellText(1, 13), "0");
  EXPECT_FALSE(model_.EditAllowed());
  EXPECT_FALSE(model_.SetCellText(0, 0, "5"));
}

TEST_F(DBListRows, EditsArePendingUntilUndoneOrReverted) {
  Sensor("A").Append(When(2024, 3, 5, 10, 0), 1.5);
  Range(Tag(2024, 3, 5, 10, 0), Tag(2024, 3, 5, 11, 0));
  Show("1 Hour");
  EXPECT_TRUE(model_.SetCellText(1, 0, "--"));  // "--" in an empty cell is no change
  EXPECT_FALSE(model_.Pending());
  EXPECT_TRUE(model_.SetCellText(1, 0, "5"));
  EXPECT_TRUE(model_.CellPending(1, 0));
  EXPECT_TRUE(model_.SetCellText(0, 0, "2.5"));
  EXPECT_EQ(model_.PendingCount(), 2);
  model_.RevertCell(0, 0);  // Escape
  EXPECT_EQ(model_.ShownText(0, 0), "1.50");
  EXPECT_FALSE(model_.CellPending(0, 0));
  EXPECT_TRUE(model_.SetCellText(1, 0, ""));  // typed back to what it was
  EXPECT_FALSE(model_.Pending());
  // approximate times with an interval: cells are not where their points are
  model_.SetApproxTimes(true);
  EXPECT_FALSE(model_.EditAllowed());
}

// ---- the number convention, also run with the process locale set -------------

class DBListNumbers : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, GetParam());  // may be missing on the machine: Qt's own stays set
    QLocale::setDefault(QLocale(QString::fromLatin1(GetParam()).section('.', 0, 0)));
  }
  void TearDown() override {
    std::setlocale(LC_ALL, saved_.c_str());
    QLocale::setDefault(QLocale::c());
  }
  std::string saved_;
};

TEST_P(DBListNumbers, OneConventionWhateverTheLocale) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"12.345", true, 12.345}, {" -0.5 ", true, -0.5}, {"1e3", true, 1000}, {"7", true, 7},
      {"12,345", false, 0},     {"1,234.5", false, 0},  {"1.234,5", false, 0}, {"12.3x", false, 0},
      {"", false, 0},           {"--", false, 0},       {"1 234", false, 0},   {"nan", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -99;
    EXPECT_EQ(ParseDBListNumber(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
  EXPECT_EQ(DBListValueText(12345.678, 2), "12345.68");
  EXPECT_EQ(DBListValueText(-0.001, 2), "0.00");
  EXPECT_EQ(DBListValueText(3, 0), "3");
  EXPECT_EQ(DBListShortestText(12.5), "12.5");
  EXPECT_EQ(DBListShortestText(1234567), "1234567");
}

INSTANTIATE_TEST_SUITE_P(Locales, DBListNumbers, ::testing::Values("de_DE.UTF-8", "en_GB.UTF-8", "C"));

// ---- writing through the cache, on SQLite and PostgreSQL -----------------------

class DBListDb : public kvq::test::DbFixture {
 protected:
  // STAGE at 10:00, 10:05 ... of 2024-03-05 (values 1, 2 ...), RAIN at 10:05.
  void Load(int points = 4) {
    for (int i = 0; i < points; ++i) AddData("ST", "STAGE", When(2024, 3, 5, 10, 5 * i), i + 1.0, i + 1.0);
    AddData("ST", "RAIN", When(2024, 3, 5, 10, 5), 0.25, 0.25);
    LoadCache();
  }
  void LoadCache() {
    request_ = std::make_unique<TDataFileStationSensor>();
    request_->Start = Tag(2024, 3, 5, 10, 0);
    request_->End = Tag(2024, 3, 5, 10, 20);
    request_->SourceType = kSourceDatabase;
    auto* group = request_->AddItem(std::make_unique<TDataFileStationSensorItem>());
    for (const char* s : {"STAGE", "RAIN"}) {
      group->Stations.push_back("ST");
      group->Sensors.push_back(s);
      group->Labels.emplace_back();
      auto entry = std::make_unique<TStationSensorItem>();
      entry->RightDigit = 2;
      group->Entries.push_back(std::move(entry));
    }
    request_->Count = 2;
    ViewDataCache().Clear();
    ViewDataCache().LoadSensorData(*request_);
    model_.Retrieve(*request_);
    model_.SetInterval(IntervalIndex("5 Min"));
    ASSERT_EQ(model_.Refresh(), TDBListModel::TRefresh::Done);
  }
  std::vector<std::string> Stored(const char* sensor = "STAGE") {
    return Rows("SELECT TIME_TAG, ED_VALUE FROM KV_DATA1 WHERE STATION_ID = 'ST' AND SENSORNAME = ? ORDER BY TIME_TAG",
                {QString::fromLatin1(sensor)});
  }
  std::vector<std::string> Values(const char* sensor = "STAGE") {
    return Rows("SELECT ED_VALUE FROM KV_DATA1 WHERE STATION_ID = 'ST' AND SENSORNAME = ? ORDER BY TIME_TAG",
                {QString::fromLatin1(sensor)});
  }
  TChangeTarget target_{kSourceDatabase, false, false};
  std::unique_ptr<TDataFileStationSensor> request_;
  TDBListModel model_{ViewDataCache()};
};

// Save writes every edited cell in one batch: an existing row gets its new
// value, an empty cell a new row. A text that is not a number writes
// nothing at all, and every edit stays.
TEST_P(DBListDb, ApplyWritesEditedCellsAllOrNone) {
  Load();
  ASSERT_EQ(model_.RowCount(), 5);
  EXPECT_EQ(Column(model_, 0), (std::vector<std::string>{"1.00", "2.00", "3.00", "4.00", ""}));
  ASSERT_TRUE(model_.SetCellText(1, 0, "12.345"));  // an existing row
  ASSERT_TRUE(model_.SetCellText(4, 0, "9"));       // a new row at 10:20
  ASSERT_TRUE(model_.SetCellText(2, 1, "abc"));     // not a number
  auto r = model_.ApplyEdits(target_);
  EXPECT_EQ(r.Written, 0);
  EXPECT_EQ(r.Invalid, 1);
  EXPECT_EQ(TDBListModel::WriteFailureText(r),
            "1 of the changed values are not numbers; nothing was written, and the changes stay.");
  EXPECT_EQ(model_.PendingCount(), 3);
  EXPECT_EQ(Values(), (std::vector<std::string>{"1", "2", "3", "4"}));
  ASSERT_TRUE(model_.SetCellText(2, 1, "0.5"));
  r = model_.ApplyEdits(target_);
  EXPECT_TRUE(r.Ok()) << TDBListModel::WriteFailureText(r);
  EXPECT_EQ(r.Written, 3);
  EXPECT_EQ(model_.PendingCount(), 0);
  EXPECT_EQ(Values(), (std::vector<std::string>{"1", "12.345", "3", "4", "9"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1 WHERE SENSORNAME = 'STAGE'"), (std::vector<std::string>{"5"}));
  EXPECT_EQ(Rows("SELECT SOURCE, ORIG_VALUE FROM KV_DATA1 WHERE SENSORNAME = 'STAGE' AND ED_VALUE = 9"),
            (std::vector<std::string>{" |9"}));
  EXPECT_EQ(model_.ShownText(1, 0), "12.345");
  // the cache has the values as well: a refresh shows them
  model_.DiscardEdits();
  model_.Refresh();
  EXPECT_EQ(Column(model_, 0), (std::vector<std::string>{"1.00", "12.35", "3.00", "4.00", "9.00"}));
}

TEST_P(DBListDb, ASubSecondPointIsUpdatedNeverTwinned) {
  AddData("ST", "STAGE", When(2024, 3, 5, 10, 5) + 0.4 / 86400, 2.0, 2.0);
  AddData("ST", "RAIN", When(2024, 3, 5, 10, 5), 0.25, 0.25);
  LoadCache();
  ASSERT_EQ(model_.ShownText(1, 0), "2.00");
  ASSERT_TRUE(model_.SetCellText(1, 0, "7.5"));
  EXPECT_TRUE(model_.ApplyEdits(target_).Ok());
  EXPECT_EQ(Values(), (std::vector<std::string>{"7.5"}));
}

// A batch that cannot be written (a table gone, a row another program
// changed) writes nothing and keeps every edit pending.
TEST_P(DBListDb, AFailedSaveKeepsEveryEditPending) {
  Load();
  ASSERT_TRUE(model_.SetCellText(0, 0, "5"));
  ASSERT_TRUE(model_.SetCellText(1, 0, "6"));
  Exec("ALTER TABLE KV_DATA1 RENAME TO KV_DATA1_GONE");
  auto r = model_.ApplyEdits(target_);
  EXPECT_EQ(r.Failed, 2);
  EXPECT_EQ(r.Written, 0);
  EXPECT_EQ(model_.PendingCount(), 2);
  EXPECT_EQ(TDBListModel::WriteFailureText(r).rfind("Error 628: The values could not be written; nothing was written.", 0),
            0u);
  Exec("ALTER TABLE KV_DATA1_GONE RENAME TO KV_DATA1");
  // another program changed the first value meanwhile
  Exec("UPDATE KV_DATA1 SET ED_VALUE = 1.5 WHERE SENSORNAME = 'STAGE' AND ED_VALUE = 1");
  r = model_.ApplyEdits(target_);
  EXPECT_EQ(r.Differ, 1);
  EXPECT_EQ(model_.PendingCount(), 2);
  EXPECT_EQ(TDBListModel::WriteFailureText(r).rfind("Error 627: 1 of the values are no longer as they were read", 0), 0u);
  EXPECT_EQ(Values(), (std::vector<std::string>{"1.5", "2", "3", "4"}));
  Exec("UPDATE KV_DATA1 SET ED_VALUE = 1 WHERE SENSORNAME = 'STAGE' AND ED_VALUE = 1.5");
  EXPECT_TRUE(model_.ApplyEdits(target_).Ok());
  EXPECT_FALSE(model_.Pending());
  EXPECT_EQ(Values(), (std::vector<std::string>{"5", "6", "3", "4"}));
}

TEST_P(DBListDb, BatchOffsetSetAndDelete) {
  Load();
  TValueChange offset{TModifyAction::Set, 0.5, true};
  auto r = model_.ApplyBatch(0, 4, 0, 1, offset, target_);  // empty cells are not offset
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Written, 5);
  EXPECT_EQ(Values(), (std::vector<std::string>{"1.5", "2.5", "3.5", "4.5"}));
  EXPECT_EQ(Values("RAIN"), (std::vector<std::string>{"0.75"}));
  EXPECT_EQ(model_.ShownText(0, 0), "1.5");
  r = model_.ApplyBatch(3, 4, 1, 1, TValueChange{TModifyAction::Set, -2, false}, target_);
  EXPECT_EQ(r.Written, 2);
  EXPECT_EQ(Values("RAIN"), (std::vector<std::string>{"0.75", "-2", "-2"}));
  r = model_.ApplyBatch(1, 2, 0, 0, TValueChange{TModifyAction::Delete, 0, false}, target_);
  EXPECT_EQ(r.Written, 2);
  EXPECT_EQ(model_.ShownText(1, 0), "deleted");
  EXPECT_EQ(Values(), (std::vector<std::string>{"1.5", "4.5"}));
  // HDB takes no changes: nothing written
  r = model_.ApplyBatch(0, 0, 0, 0, TValueChange{TModifyAction::Set, 1, false}, TChangeTarget{kSourceHDB, false, false});
  EXPECT_EQ(r.Refusal, "Updates for HDB are not supported.");
  EXPECT_EQ(Values(), (std::vector<std::string>{"1.5", "4.5"}));
}

TEST_P(DBListDb, AFailingBatchWritesNothing) {
  Load();
  if (IsPostgres()) {
    Exec("CREATE FUNCTION kvq_refuse() RETURNS trigger AS $$ BEGIN IF NEW.ED_VALUE > 3.2 THEN "
         "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    Exec("CREATE TRIGGER kvq_refuse BEFORE UPDATE ON KV_DATA1 FOR EACH ROW EXECUTE FUNCTION kvq_refuse()");
  } else {
    Exec("CREATE TRIGGER kvq_refuse BEFORE UPDATE ON KV_DATA1 WHEN NEW.ED_VALUE > 3.2 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  const auto r = model_.ApplyBatch(0, 4, 0, 0, TValueChange{TModifyAction::Set, 0.5, true}, target_);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Written, 0);
  EXPECT_EQ(r.Failed, 4);
  EXPECT_NE(TDBListModel::WriteFailureText(r).find("refused"), std::string::npos);
  EXPECT_EQ(Values(), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(model_.ShownText(0, 0), "1.00");
}

// With the originals shown each sensor's column is followed by the original
// value of its corrected points (empty where the value is the original):
// those cells take no typing and no batch, a write shows the new originals,
// and the CSV names the column.
TEST_P(DBListDb, OriginalsStandBesideCorrectedValues) {
  AddData("ST", "STAGE", When(2024, 3, 5, 10, 0), 1.0, 1.0);
  AddData("ST", "STAGE", When(2024, 3, 5, 10, 5), 2.5, 2.0);  // corrected before
  AddData("ST", "RAIN", When(2024, 3, 5, 10, 5), 0.25, 0.25);
  LoadCache();
  model_.SetShowOriginals(true);
  ASSERT_EQ(model_.Refresh(), TDBListModel::TRefresh::Done);
  ASSERT_EQ(model_.ColumnCount(), 4);
  EXPECT_EQ(model_.Heading(1, 0), "STAGE");
  EXPECT_EQ(model_.Heading(1, 1), "STAGE original");
  EXPECT_EQ(model_.ColumnEntry(2), 1);
  EXPECT_EQ(Column(model_, 0), (std::vector<std::string>{"1.00", "2.50", "", "", ""}));
  EXPECT_EQ(Column(model_, 1), (std::vector<std::string>{"", "2.00", "", "", ""}));
  EXPECT_EQ(Column(model_, 2), (std::vector<std::string>{"", "0.25", "", "", ""}));
  EXPECT_EQ(model_.CellPoint(1, 1), -1);
  EXPECT_FALSE(model_.SetCellText(1, 1, "7"));
  // a cell edit and a batch over every column: the originals' columns are left out
  ASSERT_TRUE(model_.SetCellText(0, 0, "1.75"));
  ASSERT_TRUE(model_.ApplyEdits(target_).Ok());
  EXPECT_EQ(Column(model_, 1), (std::vector<std::string>{"1.00", "2.00", "", "", ""}));
  const auto r = model_.ApplyBatch(0, 4, 0, 3, TValueChange{TModifyAction::Set, 1, true}, target_);
  EXPECT_TRUE(r.Ok()) << TDBListModel::WriteFailureText(r);
  EXPECT_EQ(r.Written, 3);
  EXPECT_EQ(Values(), (std::vector<std::string>{"2.75", "3.5"}));
  EXPECT_EQ(Column(model_, 3), (std::vector<std::string>{"", "0.25", "", "", ""}));
  EXPECT_EQ(model_.CsvLines().front(), "Time,ST.STAGE,ST.STAGE original,ST.RAIN,ST.RAIN original");
  // a value taken away shows its original on its row; one that reads as the
  // original at the sensor's decimals shows none
  AddData("ST", "STAGE", When(2024, 3, 5, 10, 10), std::nullopt, 7.0);
  AddData("ST", "STAGE", When(2024, 3, 5, 10, 15), 1.0000000001, 1.0);
  LoadCache();
  EXPECT_EQ(Column(model_, 0), (std::vector<std::string>{"2.75", "3.50", "", "1.00", ""}));
  EXPECT_EQ(Column(model_, 1), (std::vector<std::string>{"1.00", "2.00", "7.00", "", ""}));
  EXPECT_TRUE(model_.OriginalsError().empty());
  if (!IsPostgres()) {
    // an original that is no number: that sensor's column stays empty and
    // says why, the values and the other sensors' originals are all there
    Exec("UPDATE KV_DATA1 SET ORIG_VALUE = '1,5', ED_VALUE = 2 WHERE SENSORNAME = 'RAIN'");
    LoadCache();
    EXPECT_EQ(Column(model_, 2), (std::vector<std::string>{"", "2.00", "", "", ""}));
    EXPECT_EQ(Column(model_, 3), (std::vector<std::string>{"", "", "", "", ""}));
    EXPECT_EQ(Column(model_, 1), (std::vector<std::string>{"1.00", "2.00", "7.00", "", ""}));
    EXPECT_NE(model_.OriginalsError().find("1,5"), std::string::npos) << model_.OriginalsError();
    Exec("UPDATE KV_DATA1 SET ORIG_VALUE = 2 WHERE SENSORNAME = 'RAIN'");
  }
  // "(All Data)" and statistics: originals beside the points, none in statistics
  model_.SetInterval(kDBListAllData);
  ASSERT_EQ(model_.Refresh(), TDBListModel::TRefresh::Done);
  EXPECT_EQ(Column(model_, 1), (std::vector<std::string>{"1.00", "2.00", ""}));
  model_.SetStatsMode(true);
  ASSERT_EQ(model_.Refresh(), TDBListModel::TRefresh::Done);
  EXPECT_EQ(model_.ColumnCount(), 2);
  EXPECT_FALSE(model_.ColumnIsOriginal(1));
}

// What the database says of each value: a column beside it on request, a
// tool tip, and statistics that leave out the values of a flag class.
TEST_P(DBListDb, FlagsBesideTheValuesAndOutOfTheStatistics) {
  AddData("ST", "STAGE", When(2024, 3, 5, 10, 0), 1.0, 1.0);
  AddData("ST", "STAGE", When(2024, 3, 5, 10, 5), 2.5, 2.0);  // corrected
  AddData("ST", "STAGE", When(2024, 3, 5, 10, 10), 3.0, 3.0);
  AddData("ST", "STAGE", When(2024, 3, 5, 10, 15), 4.0, 4.0);
  AddData("ST", "RAIN", When(2024, 3, 5, 10, 5), 0.25, 0.25);
  Exec("UPDATE KV_DATA1 SET HIGH_FLAG = 1, SOURCE = 'GOES' WHERE SENSORNAME = 'STAGE' AND ED_VALUE = 3");
  Exec("UPDATE KV_DATA1 SET FLAG3 = 'E' WHERE SENSORNAME = 'STAGE' AND ED_VALUE = 4");
  // blanks alone, as fixed-width columns keep "no flag", are none
  Exec("UPDATE KV_DATA1 SET FLAG2 = '  ' WHERE SENSORNAME = 'STAGE' AND ED_VALUE = 1");
  LoadCache();
  model_.SetShowOriginals(true);
  model_.SetShowFlags(true);
  ASSERT_EQ(model_.Refresh(), TDBListModel::TRefresh::Done);
  ASSERT_EQ(model_.ColumnCount(), 6);
  EXPECT_EQ(model_.Heading(1, 2), "STAGE flags");
  EXPECT_EQ(model_.ColumnEntry(3), 1);
  EXPECT_TRUE(model_.ColumnIsFlags(5));
  EXPECT_EQ(Column(model_, 2), (std::vector<std::string>{"source \"T\"", "corrected from 2.00; source \"T\"",
                                                          "alarm: high; source \"GOES\"", "FLAG3 E; source \"T\"", ""}));
  EXPECT_EQ(Column(model_, 1), (std::vector<std::string>{"", "2.00", "", "", ""}));
  EXPECT_FALSE(model_.SetCellText(1, 2, "x"));  // nobody types into the flags
  EXPECT_EQ(model_.CsvLines().front(),
            "Time,ST.STAGE,ST.STAGE original,ST.STAGE flags,ST.RAIN,ST.RAIN original,ST.RAIN flags");
  // the tool tip of a value says the same, also without the column
  model_.SetShowFlags(false);
  model_.SetShowOriginals(false);
  ASSERT_EQ(model_.Refresh(), TDBListModel::TRefresh::Done);
  EXPECT_EQ(model_.CellToolTip(2, 0), "alarm: high; source \"GOES\"");
  EXPECT_EQ(model_.CellToolTip(4, 0), "");  // no value there
  // statistics of the 20 minutes, every value, then without each class
  model_.SetInterval(IntervalIndex("1 Hour"));
  model_.SetStatsMode(true);
  model_.SetStatKinds({kStatCount, kStatSum});
  const struct {
    std::uint8_t excluded;
    const char* count;
    const char* sum;
  } cases[] = {
      {0, "4", "10.50"},
      {kFlagCorrected, "3", "8.00"},
      {kFlagAlarm, "3", "7.50"},
      {kFlagMarked, "3", "6.50"},
      {kAllFlagClasses, "1", "1.00"},
  };
  for (const auto& c : cases) {
    model_.SetExcludedFlags(c.excluded);
    ASSERT_EQ(model_.Refresh(), TDBListModel::TRefresh::Done);
    EXPECT_EQ(model_.ShownText(0, 0), c.sum) << int(c.excluded);
    EXPECT_EQ(model_.ShownText(0, 1), c.count) << int(c.excluded);
    EXPECT_EQ(model_.ShownText(0, 3), "1") << int(c.excluded);  // RAIN carries no flag
    EXPECT_TRUE(model_.FlagsError().empty()) << model_.FlagsError();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DBListDb, ::testing::Values(std::string("SQLite"), std::string("PostgreSQL")),
                         kvq::test::BackendName);

}  // namespace
