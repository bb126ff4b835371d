// Batches of value changes through the view data cache and changes over a
// range (kvq edit), on SQLite and PostgreSQL: all or nothing, only where the
// row is still as the user saw it, never an invented row or original value,
// times matched as times in every layout other software stores, and a
// writer killed part way leaving all or nothing.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DbFixture.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/NamedConnection.h"
#include "data/RangeChange.h"
#include "data/SqlDateTime.h"
#include "data/ValueBatch.h"

namespace kvq::test {
namespace {

constexpr double kMs = 1.0 / 86400000.0;

class ValueBatchTest : public DbFixture {
 protected:
  // Loads the cache with the sensors over one day from `day`.
  void Load(DateTimeValue day, const std::vector<std::pair<std::string, std::string>>& sensors,
            bool postProcessed = false, const std::string& label = {}) {
    TDataFileStationSensor r;
    r.Start = DateTimeToTimeTag(day);
    r.End = DateTimeToTimeTag(day + 1);
    auto* group = r.AddItem(std::make_unique<TDataFileStationSensorItem>());
    for (const auto& [station, sensor] : sensors) {
      group->Stations.push_back(station);
      group->Sensors.push_back(sensor);
      group->Labels.push_back(label);
    }
    r.Count = static_cast<int>(sensors.size());
    if (postProcessed)
      ViewDataCache().LoadPostProcessedData(r);
    else
      ViewDataCache().LoadSensorData(r);
  }
  static TValueWrite Set(const std::string& sensor, DateTimeValue t, double value, std::optional<double> seen) {
    TValueWrite w;
    w.Station = "ST1";
    w.Sensor = sensor;
    w.Time = t;
    w.Value = value;
    w.Saw = seen.has_value();
    w.Seen = seen.value_or(0.0);
    return w;
  }
  static TValueWrite Delete(const std::string& sensor, DateTimeValue t, double seen) {
    TValueWrite w = Set(sensor, t, 0.0, seen);
    w.Delete = true;
    return w;
  }
  // A row written by "another program" through a connection of its own.
  void Other(const std::string& sql) {
    TNamedConnection other("kvq-test-other");
    std::string error;
    ASSERT_TRUE(other.Open("TESTDB", DBConnection().UserName, DBConnection().Password, false, &error)) << error;
    {
      QSqlQuery q(other.Database());
      ASSERT_TRUE(q.exec(QString::fromStdString(sql))) << sql;
    }
  }
  // Every KV_DATA1 row as "STATION.SENSOR time|SOURCE|ORIG|ED", times read as times.
  std::vector<std::string> Data() {
    std::vector<std::string> out;
    for (const std::string& row :
         Rows("SELECT STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE FROM KV_DATA1")) {
      std::vector<std::string> f;
      std::size_t from = 0;
      for (std::size_t at = row.find('|'); at != std::string::npos; at = row.find('|', from)) {
        f.push_back(row.substr(from, at - from));
        from = at + 1;
      }
      f.push_back(row.substr(from));
      DateTimeValue t = 0;
      EXPECT_TRUE(ParseDateTimeText(f[2], t)) << f[2];
      out.push_back(f[0] + "." + f[1] + " " + DateTimeText(t) + "|" + f[3] + "|" + f[4] + "|" + f[5]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_P(ValueBatchTest, ChangesApplyWhereTheRowIsAsSeen) {
  const DateTimeValue day = At(2024, 3, 1, 0, 0);
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 0), 1.0, 1.0);
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 15), std::nullopt, 0.5);  // a row without a value
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 30), 1.25, 1.25);
  AddData("ST1", "FLOW", At(2024, 3, 1, 10, 0), 5.0, 5.0);
  Load(day, {{"ST1", "STAGE"}, {"ST1", "FLOW"}});
  const TBatchOutcome outcome = ViewDataCache().WriteValues(
      {Set("STAGE", At(2024, 3, 1, 10, 0), 2.0, 1.0),
       Set("STAGE", At(2024, 3, 1, 10, 15), 3.0, std::nullopt),  // the empty row takes it: no twin
       Set("STAGE", At(2024, 3, 1, 10, 45), 4.5, std::nullopt),  // no row: a new one
       Delete("FLOW", At(2024, 3, 1, 10, 0), 5.0)},
      false, false);
  ASSERT_TRUE(outcome.Written) << BatchFailureText(outcome);
  EXPECT_EQ(outcome.Count, 4);
  EXPECT_EQ(Data(), (std::vector<std::string>{"ST1.STAGE 2024-03-01 10:00:00.000|T|1|2",
                                              "ST1.STAGE 2024-03-01 10:15:00.000|T|0.5|3",
                                              "ST1.STAGE 2024-03-01 10:30:00.000|T|1.25|1.25",
                                              "ST1.STAGE 2024-03-01 10:45:00.000| |4.5|4.5"}));
  EXPECT_EQ(ViewDataCache().Items(0).Values, (std::vector<double>{2.0, 3.0, 1.25, 4.5}));
  EXPECT_EQ(ViewDataCache().Items(1).Count(), 0);
  // an empty batch writes nothing and succeeds
  EXPECT_TRUE(ViewDataCache().WriteValues({}, false, false).Written);
}

// Another program changed a row between the read and the write: the whole
// batch is refused, the rows stay as they are, and the message counts them.
TEST_P(ValueBatchTest, ARowNotAsSeenRefusesTheWholeBatch) {
  const DateTimeValue day = At(2024, 3, 1, 0, 0);
  const struct {
    const char* name;
    std::string meanwhile;  // run by the other program
    std::vector<TValueWrite> writes;
    int differ;
  } cases[] = {
      {"changed", "UPDATE KV_DATA1 SET ED_VALUE = 9 WHERE SENSORNAME = 'STAGE'",
       {Set("STAGE", day + 10.0 / 24, 2.0, 1.0), Set("FLOW", day + 10.0 / 24, 6.0, 5.0)}, 1},
      {"deleted", "DELETE FROM KV_DATA1 WHERE SENSORNAME = 'FLOW'",
       {Set("STAGE", day + 10.0 / 24, 2.0, 1.0), Delete("FLOW", day + 10.0 / 24, 5.0)}, 1},
      {"offset twice", "UPDATE KV_DATA1 SET ED_VALUE = ED_VALUE + 1",
       {Set("STAGE", day + 10.0 / 24, 2.0, 1.0), Set("FLOW", day + 10.0 / 24, 6.0, 5.0)}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM KV_DATA1");
    AddData("ST1", "STAGE", day + 10.0 / 24, 1.0, 1.0);
    AddData("ST1", "FLOW", day + 10.0 / 24, 5.0, 5.0);
    Load(day, {{"ST1", "STAGE"}, {"ST1", "FLOW"}});
    Other(c.meanwhile);
    const std::vector<std::string> before = Data();
    const TBatchOutcome outcome = ViewDataCache().WriteValues(c.writes, false, false);
    EXPECT_FALSE(outcome.Written);
    EXPECT_EQ(outcome.Differ, c.differ);
    EXPECT_EQ(outcome.Count, 0);
    EXPECT_EQ(Data(), before);
    EXPECT_EQ(BatchFailureText(outcome).rfind("Error 627: ", 0), 0u) << BatchFailureText(outcome);
  }
  // where the user saw no value, a row made meanwhile is not overwritten
  Exec("DELETE FROM KV_DATA1");
  Load(day, {{"ST1", "STAGE"}});
  AddData("ST1", "STAGE", day + 11.0 / 24, 7.0, 7.0);
  TBatchOutcome outcome = ViewDataCache().WriteValues({Set("STAGE", day + 11.0 / 24, 1.0, std::nullopt)}, false, false);
  EXPECT_EQ(outcome.Differ, 1);
  EXPECT_EQ(Data(), std::vector<std::string>{"ST1.STAGE 2024-03-01 11:00:00.000|T|7|7"});
  // a value that is no finite number is refused before anything is written
  outcome = ViewDataCache().WriteValues({Set("STAGE", day + 11.0 / 24, 2.0, 7.0),
                                         Set("STAGE", day + 12.0 / 24, 1e308 * 10, std::nullopt)},
                                        false, false);
  EXPECT_EQ(outcome.NotFinite, 1);
  EXPECT_EQ(BatchFailureText(outcome).rfind("Error 626: ", 0), 0u);
  EXPECT_EQ(Data(), std::vector<std::string>{"ST1.STAGE 2024-03-01 11:00:00.000|T|7|7"});
  // a table that is gone: the database's reason, nothing written
  Exec("DROP TABLE KV_DATA1");
  outcome = ViewDataCache().WriteValues({Set("STAGE", day, 1.0, std::nullopt)}, false, false);
  EXPECT_FALSE(outcome.Written);
  EXPECT_EQ(BatchFailureText(outcome).rfind("Error 628: ", 0), 0u);
  EXPECT_NE(QString::fromStdString(outcome.Error).toLower().indexOf("kv_data1"), -1) << outcome.Error;
}

TEST_P(ValueBatchTest, PostProcessedValuesAreChangedNeverAdded) {
  const DateTimeValue day = At(2024, 3, 1, 0, 0);
  AddPostProcessed("ST1", "STAGE", "DAILY_MEAN", day, 1.1);
  AddPostProcessed("ST1", "STAGE", "DAILY_MEAN", day + 1.0 / 24, std::nullopt);
  AddPostProcessed("ST1", "STAGE", "DAILY_MEAN", day + 2.0 / 24, 1.3);
  AddPostProcessed("ST1", "STAGE", "DAILY_MAX", day, 2.0);
  Load(day, {{"ST1", "STAGE"}}, true, "DAILY_MEAN");
  const auto pp = [](TValueWrite w) {
    w.Label = "DAILY_MEAN";
    return w;
  };
  // no row at 05:00: nothing is written, not even the other changes
  TBatchOutcome outcome = ViewDataCache().WriteValues(
      {pp(Set("STAGE", day + 2.0 / 24, 9.0, 1.3)), pp(Set("STAGE", day + 5.0 / 24, 9.0, std::nullopt))}, true, false);
  EXPECT_EQ(outcome.Differ, 1);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_PPDATA1"), std::vector<std::string>{"4"});
  outcome = ViewDataCache().WriteValues({pp(Set("STAGE", day + 2.0 / 24, 9.0, 1.3)),
                                         pp(Set("STAGE", day + 1.0 / 24, 7.0, std::nullopt)),
                                         pp(Delete("STAGE", day, 1.1))},
                                        true, false);
  ASSERT_TRUE(outcome.Written) << BatchFailureText(outcome);
  EXPECT_EQ(Rows("SELECT DATA_LABEL, PP_VALUE FROM KV_PPDATA1 ORDER BY DATA_LABEL, TIME_TAG"),
            (std::vector<std::string>{"DAILY_MAX|2", "DAILY_MEAN|7", "DAILY_MEAN|9"}));
  EXPECT_EQ(ViewDataCache().Items(0).Values, (std::vector<double>{7.0, 9.0}));
}

// Times as other software stores them: on SQLite text without milliseconds,
// with "T", without seconds, a date alone, with a sub-millisecond part; on
// PostgreSQL sub-milliseconds. Reads see them on the bounds' days too, and
// every write finds them, never adding a twin; a range change counts them.
TEST_P(ValueBatchTest, TimesInEveryStoredLayout) {
  const std::vector<std::string> sqlite = {"2024-05-01 00:15:00.000", "2024-05-01 00:30:00", "2024-05-01T00:45:00",
                                           "2024-05-01T01:00:00.000", "2024-05-01 01:15",   "2024-05-02",
                                           "2024-05-01 01:30:00.0004", "2024-05-01T23:59:59"};
  const std::vector<std::string> postgres = {"2024-05-01 00:15:00", "2024-05-01 00:30:00.0004", "2024-05-02 00:00:00",
                                             "2024-05-01 23:59:59.9996"};
  const std::vector<std::string>& texts = IsPostgres() ? postgres : sqlite;
  for (std::size_t i = 0; i < texts.size(); ++i)
    Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) VALUES ('ST1', "
         "'STAGE', '" + texts[i] + "', 'X', 1, " + std::to_string(i + 1) + ")");
  const DateTimeValue day = At(2024, 5, 1, 0, 0);
  Load(day, {{"ST1", "STAGE"}});
  const TDBViewDataCacheItem& item = ViewDataCache().Items(0);
  ASSERT_EQ(item.Count(), static_cast<int>(texts.size()));
  // in time order, though SQLite orders the texts otherwise
  EXPECT_TRUE(std::is_sorted(item.Times.begin(), item.Times.end()));
  // every point offset by 10, from the value shown
  std::vector<TValueWrite> writes;
  for (int i = 0; i < item.Count(); ++i)
    writes.push_back(Set("STAGE", item.Times[static_cast<std::size_t>(i)], item.Values[static_cast<std::size_t>(i)] + 10,
                         item.Values[static_cast<std::size_t>(i)]));
  TBatchOutcome outcome = ViewDataCache().WriteValues(writes, false, false);
  ASSERT_TRUE(outcome.Written) << BatchFailureText(outcome);
  EXPECT_EQ(outcome.Count, static_cast<int>(texts.size()));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1 WHERE ED_VALUE > 10"),
            std::vector<std::string>{std::to_string(texts.size())});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1"), std::vector<std::string>{std::to_string(texts.size())});
  if (!IsPostgres()) {
    // the texts stay as the other software wrote them
    std::vector<std::string> stored = Rows("SELECT TIME_TAG FROM KV_DATA1");
    std::vector<std::string> expected = texts;
    std::sort(stored.begin(), stored.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
  }
  // a range over the day changes every one of them but the next midnight
  // (on PostgreSQL also 23:59:59.9996, shown as that midnight)
  TRangeChange change;
  change.Kind = TRangeChange::TKind::Offset;
  change.Number = 100;
  change.Start = day;
  change.End = day + 1;
  change.Boundary = 1;  // the end left out
  change.Sensors = {{"ST1", "STAGE"}};
  const TRangeOutcome range = ChangeRange(Db(), change);
  ASSERT_TRUE(range.Written) << range.Error;
  EXPECT_EQ(range.Count, static_cast<int>(texts.size()) - (IsPostgres() ? 2 : 1));
  // deleting every point by the cache leaves nothing
  Load(day, {{"ST1", "STAGE"}});
  const TDBViewDataCacheItem& reloaded = ViewDataCache().Items(0);
  writes.clear();
  for (int i = 0; i < reloaded.Count(); ++i)
    writes.push_back(
        Delete("STAGE", reloaded.Times[static_cast<std::size_t>(i)], reloaded.Values[static_cast<std::size_t>(i)]));
  outcome = ViewDataCache().WriteValues(writes, false, false);
  ASSERT_TRUE(outcome.Written) << BatchFailureText(outcome);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1"), std::vector<std::string>{"0"});
}

// One offset, one value or deletes over a whole run of a sensor's values go
// to the database as one statement, after the rows there are found to be
// the ones seen: a value changed meanwhile still refuses the batch, a row
// added meanwhile between them is left as it is.
// A range change touches only rows it can tell are in the range, at the
// millisecond the views show them; rows whose stored time or value it cannot
// read refuse the whole change.
TEST_P(ValueBatchTest, RangeChangesReadEveryRowTheyTouch) {
  struct Case {
    const char* name;
    std::vector<std::string> times;  // stored TIME_TAG texts, value 1 each
    const char* value;               // stored value of the first row ("" keeps 1)
    TRangeChange::TKind kind;
    int fromMinute, toMinute;  // 06:MM, both included
    int count, unreadable, notNumbers;
    bool sqliteOnly;
    int endYear = 2024;
  };
  using K = TRangeChange::TKind;
  const std::vector<Case> cases = {
      // a time past the minute's 59.9997 s is the next minute, as shown
      {"sub-millisecond", {"2024-05-01T06:14:59.9997", "2024-05-01 06:00:00.000123"}, "", K::Set, 15, 15, 1, 0, 0, false},
      {"sub-millisecond, start", {"2024-05-01 06:00:00.000123", "2024-05-01 05:59:59.9996"}, "", K::Set, 0, 0, 2, 0, 0, false},
      // layouts that are no time: on the range's day, and sorting inside it
      {"unreadable on the day", {"2024-05-01 06:05:00", "2024-05-01 3:07:00", "2024-05-01 20:07:00,000"}, "",
       K::Delete, 0, 30, 0, 2, 0, true},
      {"unreadable elsewhere", {"2024-05-01 06:05:00", "2024/04/01 12:00:00", "20240401T120000"}, "", K::Delete, 0,
       30, 0, 2, 0, true, 2025},
      // an offset cannot add to text; a set or a delete may replace it
      {"text value, offset", {"2024-05-01 06:05:00"}, "''", K::Offset, 0, 30, 0, 0, 1, true},
      {"comma value, offset", {"2024-05-01 06:05:00"}, "'1,5'", K::Offset, 0, 30, 0, 0, 1, true},
      {"text value, set", {"2024-05-01 06:05:00"}, "''", K::Set, 0, 30, 1, 0, 0, true},
      {"infinite value, offset", {"2024-05-01 06:05:00"}, "9e999", K::Offset, 0, 30, 0, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sqliteOnly && IsPostgres()) continue;
    Exec("DELETE FROM KV_DATA1");
    for (std::size_t i = 0; i < c.times.size(); ++i)
      Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) VALUES ('ST1', "
           "'STAGE', '" + c.times[i] + "', 'X', 1, " + (i == 0 && *c.value ? c.value : "1") + ")");
    const std::vector<std::string> before = Rows("SELECT TIME_TAG, ED_VALUE FROM KV_DATA1 ORDER BY TIME_TAG");
    TRangeChange change;
    change.Kind = c.kind;
    change.Number = 5;
    change.Start = At(2024, 5, 1, 6, c.fromMinute);
    change.End = At(c.endYear, 5, 1, 6, c.toMinute);
    change.Boundary = 0;
    change.Sensors = {{"ST1", "STAGE"}};
    const TRangeOutcome outcome = ChangeRange(Db(), change);
    EXPECT_EQ(outcome.Unreadable, c.unreadable);
    EXPECT_EQ(outcome.NotNumbers, c.notNumbers);
    EXPECT_EQ(outcome.Written, c.unreadable == 0 && c.notNumbers == 0) << outcome.Error;
    EXPECT_EQ(outcome.Count, c.count);
    if (!outcome.Written) {
      EXPECT_EQ(Rows("SELECT TIME_TAG, ED_VALUE FROM KV_DATA1 ORDER BY TIME_TAG"), before);
    }
  }
}

TEST_P(ValueBatchTest, WholeRunsAreOneStatementAndStillChecked) {
  const DateTimeValue day = At(2024, 4, 1, 0, 0);
  const auto fill = [&] {
    Exec("DELETE FROM KV_DATA1");
    for (int i = 0; i < 100; ++i) AddData("ST1", "STAGE", day + i / 144.0, i, i);
    Load(day, {{"ST1", "STAGE"}});
  };
  const auto offsetAll = [&](double step) {
    std::vector<TValueWrite> writes;
    const TDBViewDataCacheItem& item = ViewDataCache().Items(0);
    for (int i = 0; i < item.Count(); ++i) {
      TValueWrite w = Set("STAGE", item.Times[static_cast<std::size_t>(i)], item.Values[static_cast<std::size_t>(i)] + step,
                          item.Values[static_cast<std::size_t>(i)]);
      w.Relative = true;
      w.Step = step;
      writes.push_back(w);
    }
    return ViewDataCache().WriteValues(writes, false, false);
  };
  const auto sum = [&] { return Rows("SELECT COUNT(*), SUM(ED_VALUE) FROM KV_DATA1"); };
  fill();
  TBatchOutcome outcome = offsetAll(0.5);
  ASSERT_TRUE(outcome.Written) << BatchFailureText(outcome);
  EXPECT_EQ(outcome.Count, 100);
  EXPECT_EQ(sum(), std::vector<std::string>{"100|5000"});
  // a value changed meanwhile
  fill();
  Other("UPDATE KV_DATA1 SET ED_VALUE = 1000 WHERE ED_VALUE = 50");
  outcome = offsetAll(0.5);
  EXPECT_EQ(outcome.Differ, 1);
  EXPECT_EQ(sum(), std::vector<std::string>{"100|5900"});
  // a row added meanwhile between the values seen: not touched
  fill();
  Other("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) VALUES ('ST1', "
        "'STAGE', '" + DateTimeText(day + 10.5 / 144) + "', 'O', 7, 7)");
  outcome = offsetAll(1);
  ASSERT_TRUE(outcome.Written) << BatchFailureText(outcome);
  EXPECT_EQ(sum(), std::vector<std::string>{"101|5057"});
  EXPECT_EQ(Rows("SELECT ED_VALUE FROM KV_DATA1 WHERE SOURCE = 'O'"), std::vector<std::string>{"7"});
  // deletes of the whole run, a row added meanwhile kept
  Load(day, {{"ST1", "STAGE"}});
  std::vector<TValueWrite> writes;
  const TDBViewDataCacheItem& item = ViewDataCache().Items(0);
  const std::int64_t added = DateTimeToMilliseconds(day + 10.5 / 144);
  for (int i = 0; i < item.Count(); ++i)
    if (DateTimeToMilliseconds(item.Times[static_cast<std::size_t>(i)]) != added)
      writes.push_back(Delete("STAGE", item.Times[static_cast<std::size_t>(i)], item.Values[static_cast<std::size_t>(i)]));
  outcome = ViewDataCache().WriteValues(writes, false, false);
  ASSERT_TRUE(outcome.Written) << BatchFailureText(outcome);
  EXPECT_EQ(outcome.Count, 100);
  EXPECT_EQ(sum(), std::vector<std::string>{"1|7"});
}

// Random sequences of sets, offsets, deletes, typed cells, range changes and
// other programs' changes against a model of the table.
TEST_P(ValueBatchTest, RandomSequencesMatchAModel) {
  std::mt19937 random(20261213);
  const DateTimeValue day = At(2024, 6, 3, 0, 0);
  const std::vector<std::string> sensors = {"STAGE", "FLOW"};
  // (sensor, minute) -> value; absent: no row
  std::map<std::pair<std::string, int>, double> model;
  const auto text = [&](int minute, int layout) {
    std::string t = DateTimeText(day + minute / 1440.0);
    if (IsPostgres()) return t;
    switch (layout % 4) {
      case 1: return t.substr(0, 19);
      case 2: t[10] = 'T'; return t.substr(0, 19);
      case 3: return t.substr(0, 16);
      default: return t;
    }
  };
  for (int m = 0; m < 1440; m += 15)
    for (const std::string& s : sensors)
      if (random() % 3) {
        const double v = static_cast<double>(random() % 1000) / 8;
        model[{s, m}] = v;
        Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) VALUES ('ST1', '" +
             s + "', '" + text(m, static_cast<int>(random())) + "', 'T', 0, " + std::to_string(v) + ")");
      }
  const auto check = [&](int step) {
    std::map<std::pair<std::string, int>, double> stored;
    for (const std::string& row : Rows("SELECT SENSORNAME, TIME_TAG, ED_VALUE FROM KV_DATA1")) {
      const std::size_t a = row.find('|'), b = row.rfind('|');
      DateTimeValue t = 0;
      ASSERT_TRUE(ParseDateTimeText(row.substr(a + 1, b - a - 1), t));
      const int minute = static_cast<int>(DateTimeToMilliseconds(t - day) / 60000);
      ASSERT_TRUE(stored.emplace(std::pair{row.substr(0, a), minute}, std::stod(row.substr(b + 1))).second)
          << "a twin row at step " << step;
    }
    ASSERT_EQ(stored, model) << "step " << step;
  };
  for (int step = 0; step < 60; ++step) {
    Load(day, {{"ST1", "STAGE"}, {"ST1", "FLOW"}});
    const int kind = static_cast<int>(random() % 5);
    if (kind == 4) {
      // a range change, as kvq edit makes it
      TRangeChange change;
      change.Kind = static_cast<TRangeChange::TKind>(random() % 3);
      change.Number = static_cast<double>(random() % 100) / 4;
      const int first = static_cast<int>(random() % 96) * 15, last = first + static_cast<int>(random() % 20) * 15;
      change.Start = day + first / 1440.0;
      change.End = day + last / 1440.0;
      const std::string s = sensors[random() % 2];
      change.Sensors = {{"ST1", s}};
      const TRangeOutcome outcome = ChangeRange(Db(), change);
      ASSERT_TRUE(outcome.Written) << outcome.Error;
      for (auto it = model.begin(); it != model.end();) {
        if (it->first.first != s || it->first.second < first || it->first.second > last) {
          ++it;
          continue;
        }
        if (change.Kind == TRangeChange::TKind::Delete) {
          it = model.erase(it);
          continue;
        }
        it->second = change.Kind == TRangeChange::TKind::Set ? change.Number : it->second + change.Number;
        ++it;
      }
      check(step);
      continue;
    }
    // a batch as the graph or the list makes it, from what the cache shows
    std::vector<TValueWrite> writes;
    std::map<std::pair<std::string, int>, std::optional<double>> after;
    for (int n = static_cast<int>(random() % 12); n >= 0; --n) {
      const std::string s = sensors[random() % 2];
      const int minute = static_cast<int>(random() % 96) * 15;
      if (after.count({s, minute})) continue;
      const auto found = model.find({s, minute});
      const std::optional<double> seen =
          found == model.end() ? std::nullopt : std::optional<double>(found->second);
      const double value = static_cast<double>(random() % 1000) / 8;
      if (seen && random() % 3 == 0) {
        writes.push_back(Delete(s, day + minute / 1440.0, *seen));
        after[{s, minute}] = std::nullopt;
      } else if (seen && random() % 2) {
        writes.push_back(Set(s, day + minute / 1440.0, *seen + value, seen));  // an offset
        after[{s, minute}] = *seen + value;
      } else {
        writes.push_back(Set(s, day + minute / 1440.0, value, seen));  // a typed cell, also an empty one
        after[{s, minute}] = value;
      }
    }
    // now and then another program changes one of those rows first
    const bool meddle = kind == 3 && !writes.empty() && writes[0].Saw;
    if (meddle) {
      const TValueWrite& w = writes[0];
      const int minute = static_cast<int>(DateTimeToMilliseconds(w.Time - day) / 60000);
      Exec("DELETE FROM KV_DATA1 WHERE SENSORNAME = '" + w.Sensor + "' AND " +
           (IsPostgres() ? "TIME_TAG = '" + DateTimeText(w.Time) + "'"
                         : "strftime('%Y-%m-%d %H:%M:%f', TIME_TAG) = '" + DateTimeText(w.Time) + "'"));
      model.erase({w.Sensor, minute});
    }
    const TBatchOutcome outcome = ViewDataCache().WriteValues(writes, false, false);
    if (meddle) {
      EXPECT_FALSE(outcome.Written) << "step " << step;
      EXPECT_GE(outcome.Differ, 1);
    } else {
      ASSERT_TRUE(outcome.Written) << BatchFailureText(outcome);
      for (const auto& [key, value] : after) {
        if (value)
          model[key] = *value;
        else
          model.erase(key);
      }
    }
    check(step);
  }
}

// A writer killed part way through a batch of 50,000 values leaves all of
// them or none, whenever the kill comes; the next writer works.
TEST_P(ValueBatchTest, KilledWriterLeavesAllOrNothing) {
  const DateTimeValue day = At(2024, 1, 1, 0, 0);
  constexpr int kRows = 50000;
  if (IsPostgres()) {
    Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) SELECT 'ST1', 'STAGE', "
         "TIMESTAMP '2024-01-01' + i * INTERVAL '1 minute', 'T', 1, 1 FROM generate_series(0, " +
         std::to_string(kRows - 1) + ") AS i");
  } else {
    Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows - 1) +
         ") INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) SELECT 'ST1', "
         "'STAGE', strftime('%Y-%m-%d %H:%M:%f', '2024-01-01', '+' || i || ' minutes'), 'T', 1, 1 FROM n");
  }
  std::vector<TValueWrite> writes;
  for (int i = 0; i < kRows; ++i) writes.push_back(Set("STAGE", day + i / 1440.0, 2.0, 1.0));
  const std::string user = DBConnection().UserName, password = DBConnection().Password;
  for (int delay : {5, 40, 120, 400}) {
    SCOPED_TRACE(delay);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // a program of its own: its own connection
      TNamedConnection own("kvq-test-child");
      std::string error;
      if (!own.Open("TESTDB", user, password, false, &error)) ::_exit(3);
      const TBatchOutcome outcome = WriteValueBatch(own.Database(), writes, false);
      ::_exit(outcome.Written ? 0 : 4);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::vector<std::string> counts = Rows("SELECT ED_VALUE, COUNT(*) FROM KV_DATA1 GROUP BY ED_VALUE");
    ASSERT_EQ(counts.size(), 1u) << counts.size() << " kinds of value: half a batch";
    const bool done = counts[0] == "2|" + std::to_string(kRows);
    EXPECT_TRUE(done || counts[0] == "1|" + std::to_string(kRows)) << counts[0];
    if (done) Exec("UPDATE KV_DATA1 SET ED_VALUE = 1");
  }
  // the next writer is not held up by what the killed one left
  const TBatchOutcome outcome = WriteValueBatch(Db(), {Set("STAGE", day, 3.0, 1.0)}, false);
  EXPECT_TRUE(outcome.Written) << BatchFailureText(outcome);
}

INSTANTIATE_TEST_SUITE_P(Backends, ValueBatchTest, ::testing::Values("SQLite", "PostgreSQL"), BackendName);

}  // namespace
}  // namespace kvq::test
