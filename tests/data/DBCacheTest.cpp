#include <gtest/gtest.h>

#include <QSqlQuery>
#include <memory>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/PointFlags.h"
#include "data/DatabaseError.h"
#include "data/SqlDateTime.h"
#include "foundation/Messages.h"

namespace kvq::test {
namespace {

using DBCacheTest = DbFixture;

// A request for one group of (station, sensor[, label]) over [start, end].
std::unique_ptr<TDataFileStationSensor> Request(DateTimeValue start, DateTimeValue end,
                                                const std::vector<std::vector<std::string>>& sensors,
                                                int boundary = 0) {
  auto r = std::make_unique<TDataFileStationSensor>();
  r->Start = DateTimeToTimeTag(start);
  r->End = DateTimeToTimeTag(end);
  r->TimeBoundary = boundary;
  auto* group = r->AddItem(std::make_unique<TDataFileStationSensorItem>());
  for (const auto& s : sensors) {
    group->Stations.push_back(s[0]);
    group->Sensors.push_back(s[1]);
    group->Labels.push_back(s.size() > 2 ? s[2] : "");
  }
  r->Count = static_cast<int>(sensors.size());
  return r;
}

std::vector<std::string> Points(const TDBViewDataCacheItem& item) {
  std::vector<std::string> out;
  for (int i = 0; i < item.Count(); ++i)
    out.push_back(DateTimeText(item.Times[static_cast<std::size_t>(i)]).substr(11, 8) + "=" +
                  std::to_string(item.Values[static_cast<std::size_t>(i)]).substr(0, 4));
  return out;
}

// What other software stores in the flag columns: "Y", 0.4, "N", blanks
// (SQLite keeps any of them; PostgreSQL integers only) in an alarm flag,
// blanks or a text in a general one. The statement that leaves flag classes
// out (kvq stats --exclude-flags) and the flags read for the lists, --flags
// and WaterML agree on every row: an alarm flag is set unless it holds
// null, 0, "N" or blanks, a general flag holding blanks only is none.
TEST_P(DBCacheTest, OneDefinitionOfTheFlagClasses) {
  struct Case {
    const char* alarm;    // the HIGH_FLAG as SQL, or null
    const char* general;  // FLAG1 as SQL, or null
    bool sqliteOnly;
    bool alarmSet, flagged;
  };
  const Case cases[] = {
      {"0", "NULL", false, false, false},     {"NULL", "NULL", false, false, false},
      {"1", "'  '", false, true, false},      {"-1", "' x '", false, true, true},
      {"2", "''", false, true, false},        {"'Y'", "NULL", true, true, false},
      {"0.4", "NULL", true, true, false},     {"'N'", "NULL", true, false, false},
      {"'  '", "NULL", true, false, false},   {"0.0", "'0'", true, false, true},
  };
  std::vector<const Case*> used;
  for (const Case& c : cases) {
    if (c.sqliteOnly && IsPostgres()) continue;
    const int minute = static_cast<int>(used.size());
    AddData("ST1", "STAGE", At(2024, 3, 1, 10, minute), 1.0, 1.0);
    Exec("UPDATE KV_DATA1 SET HIGH_FLAG = " + std::string(c.alarm) + ", FLAG1 = " + c.general +
             " WHERE TIME_TAG = ?",
         {DateTimeParam(Db(), At(2024, 3, 1, 10, minute))});
    used.push_back(&c);
  }
  const auto inDatabase = [&](std::uint8_t classes) {
    std::vector<bool> set(used.size(), false);
    for (const std::string& row : Rows("SELECT TIME_TAG FROM KV_DATA1 WHERE " + FlagClassesCondition(classes)))
      set[static_cast<std::size_t>(std::stoi(row.substr(14, 2)))] = true;
    return set;
  };
  auto r = Request(At(2024, 3, 1, 10, 0), At(2024, 3, 1, 11, 0), {{"ST1", "STAGE"}});
  ViewDataCache().LoadSensorData(*r);
  std::vector<TPointFlags> flags;
  ViewDataCache().Flags(ViewDataCache().Items(0), flags, true);
  ASSERT_EQ(flags.size(), used.size());
  const std::vector<bool> alarms = inDatabase(kFlagAlarm), marked = inDatabase(kFlagMarked);
  for (std::size_t i = 0; i < used.size(); ++i) {
    const Case& c = *used[i];
    SCOPED_TRACE(std::string(c.alarm) + " / " + c.general);
    EXPECT_EQ(alarms[i], c.alarmSet);
    EXPECT_EQ((flags[i].Classes & kFlagAlarm) != 0, c.alarmSet);
    EXPECT_EQ(marked[i], c.flagged);
    EXPECT_EQ((flags[i].Classes & kFlagMarked) != 0, c.flagged);
  }
}

TEST_P(DBCacheTest, TimeBoundaryCodesChooseTheEnds) {
  for (int m : {0, 15, 30, 45}) AddData("ST1", "STAGE", At(2024, 3, 1, 10, m), 1.0 + m / 100.0);
  AddData("ST1", "STAGE", At(2024, 3, 1, 9, 45), 0.5);   // before the range
  AddData("ST1", "STAGE", At(2024, 3, 1, 11, 15), 9.0);  // after it
  AddData("ST2", "STAGE", At(2024, 3, 1, 10, 15), 7.0);  // another station
  struct Case {
    int boundary;
    std::vector<std::string> points;
  };
  const Case cases[] = {
      {0, {"10:00:00=1.00", "10:15:00=1.15", "10:30:00=1.30", "10:45:00=1.45"}},
      {1, {"10:00:00=1.00", "10:15:00=1.15", "10:30:00=1.30"}},
      {2, {"10:15:00=1.15", "10:30:00=1.30", "10:45:00=1.45"}},
      {7, {"10:00:00=1.00", "10:15:00=1.15", "10:30:00=1.30", "10:45:00=1.45"}},  // unknown: as 0
  };
  for (const Case& c : cases) {
    auto r = Request(At(2024, 3, 1, 10, 0), At(2024, 3, 1, 10, 45), {{"ST1", "STAGE"}}, c.boundary);
    ViewDataCache().LoadSensorData(*r);
    ASSERT_EQ(ViewDataCache().Count(), 1);
    EXPECT_EQ(Points(ViewDataCache().Items(0)), c.points) << "boundary " << c.boundary;
    EXPECT_EQ(ViewDataCache().RangeStart, r->Start);
    EXPECT_EQ(ViewDataCache().RangeEnd, r->End);
  }
}

// Following: rows another program inserts after each entry's last one come
// in (a late one at a sub-second time too); an entry without rows takes
// them from the start; RangeEnd moves with them; nothing else changes.
TEST_P(DBCacheTest, FollowTakesTheRowsWrittenSince) {
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 0), 1.0);
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 15), 1.15);
  auto r = Request(At(2024, 3, 1, 10, 0), At(2024, 3, 1, 10, 30), {{"ST1", "STAGE"}, {"ST1", "FLOW"}});
  ViewDataCache().LoadSensorData(*r);
  EXPECT_EQ(ViewDataCache().Follow(), 0);
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 15) + 0.5 / 86400, 1.2);
  AddData("ST1", "STAGE", At(2024, 3, 1, 11, 0), 2.0);
  AddData("ST1", "FLOW", At(2024, 3, 1, 10, 5), 5.0);
  EXPECT_EQ(ViewDataCache().Follow(), 3);
  EXPECT_EQ(Points(ViewDataCache().ItemFor("ST1", "STAGE")),
            (std::vector<std::string>{"10:00:00=1.00", "10:15:00=1.15", "10:15:00=1.20", "11:00:00=2.00"}));
  EXPECT_EQ(Points(ViewDataCache().ItemFor("ST1", "FLOW")), (std::vector<std::string>{"10:05:00=5.00"}));
  EXPECT_EQ(ViewDataCache().RangeEnd, DateTimeToTimeTag(At(2024, 3, 1, 11, 0)));
  EXPECT_EQ(ViewDataCache().RangeStart, r->Start);
  EXPECT_EQ(ViewDataCache().Follow(), 0);
}

TEST_P(DBCacheTest, NullValuesAreLeftOutAndReferencesRead) {
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 0), 1.0);
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 15), std::nullopt, 55.0);
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 30), 1.3);
  AddData("ST1", "FLOW", At(2024, 3, 1, 10, 0), 12.5);
  AddData("ST2", "RAIN", At(2024, 3, 1, 10, 0), 0.2);
  AddSensor("ST1", "STAGE", 2.5, std::nullopt);
  AddSensor("ST2", "RAIN", std::nullopt, std::nullopt);
  // FLOW has no KV_SITESENSORS row.
  auto r = Request(At(2024, 3, 1, 0, 0), At(2024, 3, 2, 0, 0), {{"ST1", "STAGE"}, {"ST1", "FLOW"}, {"ST2", "RAIN"}});
  ViewDataCache().LoadSensorData(*r);
  ASSERT_EQ(ViewDataCache().Count(), 3);
  const TDBViewDataCacheItem& stage = ViewDataCache().Items(0);
  EXPECT_EQ(Points(stage), (std::vector<std::string>{"10:00:00=1.00", "10:30:00=1.30"}));
  EXPECT_EQ(stage.Reference1, 2.5);
  EXPECT_EQ(stage.Reference2, 0.0);
  EXPECT_EQ(stage.Column, -1);
  EXPECT_EQ(stage.Decimals, 3);
  const TDBViewDataCacheItem& flow = ViewDataCache().Items(1);
  EXPECT_EQ(flow.Sensor, "FLOW");
  EXPECT_EQ(flow.Reference1, 0.0);
  EXPECT_EQ(ViewDataCache().Items(2).Reference1, 0.0);
  // A second load starts from an empty cache.
  auto r2 = Request(At(2024, 3, 1, 0, 0), At(2024, 3, 2, 0, 0), {{"ST2", "RAIN"}});
  ViewDataCache().LoadSensorData(*r2);
  ASSERT_EQ(ViewDataCache().Count(), 1);
  EXPECT_EQ(ViewDataCache().Items(0).Sensor, "RAIN");
}

TEST_P(DBCacheTest, PostProcessedValuesByLabel) {
  const DateTimeValue day = At(2024, 3, 1, 0, 0);
  AddPostProcessed("ST1", "STAGE", "DAILY_MEAN", day, 1.1);
  AddPostProcessed("ST1", "STAGE", "DAILY_MEAN", day + 1, std::nullopt);
  AddPostProcessed("ST1", "STAGE", "DAILY_MEAN", day + 2, 1.3);
  AddPostProcessed("ST1", "STAGE", "DAILY_MAX", day, 2.0);
  TDBViewDataCache& cache = ViewDataCache();
  auto r = Request(day, day + 3, {{"ST1", "STAGE", "DAILY_MEAN"}, {"ST1", "STAGE", "DAILY_MAX"}});
  cache.LoadPostProcessedData(*r);
  ASSERT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.Items(0).Label, "DAILY_MEAN");
  EXPECT_EQ(cache.Items(0).Count(), 2);
  EXPECT_EQ(cache.Items(1).Count(), 1);
  EXPECT_EQ(&cache.ItemFor("ST1", "STAGE", "DAILY_MAX"), &cache.Items(1));

}

TEST_P(DBCacheTest, MissingTableFailsTheLoadAndKeepsWhatWasFilled) {
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 0), 1.0);
  AddData("ST1", "STAGE", At(2024, 3, 1, 10, 15), 1.1);
  Exec("DROP TABLE KV_SITESENSORS");
  auto r = Request(At(2024, 3, 1, 0, 0), At(2024, 3, 2, 0, 0), {{"ST1", "STAGE"}, {"ST1", "FLOW"}});
  EXPECT_THROW(ViewDataCache().LoadSensorData(*r), EDatabaseError);
  ASSERT_GE(ViewDataCache().Count(), 1);
  // The values came whole; only the references failed.
  EXPECT_EQ(ViewDataCache().Items(0).Count(), 2);
  EXPECT_FALSE(ViewDataCache().Items(0).LoadError.empty());

}

TEST_P(DBCacheTest, QueryFailingHalfWayKeepsThePointsReadSoFar) {
  for (int m : {0, 15, 30}) AddData("ST1", "FLOW", At(2024, 3, 1, 10, m), 5.0);
  for (int m : {0, 15}) AddData("ST1", "STAGE", At(2024, 3, 1, 10, m), 1.0);
  if (IsPostgres()) {
    // The third STAGE row breaks while the rows stream: an expensive function
    // of the select list is evaluated after the sort, row by row.
    AddData("ST1", "STAGE", At(2024, 3, 1, 10, 30), 1.0);
    Exec("ALTER TABLE KV_DATA1 RENAME TO KV_DATA1_BASE");
    Exec("CREATE FUNCTION KVQ_CHECKED(V DOUBLE PRECISION, T TIMESTAMP) RETURNS DOUBLE PRECISION STABLE "
         "COST 10000 LANGUAGE plpgsql AS $$ BEGIN IF T = '2024-03-01 10:30:00' AND V = 1.0 THEN "
         "RAISE EXCEPTION 'sensor record damaged'; END IF; RETURN V; END $$");
    Exec("CREATE VIEW KV_DATA1 AS SELECT STATION_ID, SENSORNAME, TIME_TAG, KVQ_CHECKED(ED_VALUE, TIME_TAG) AS "
         "ED_VALUE FROM KV_DATA1_BASE");
  } else {
    // A time that cannot be read, sorted after the good rows.
    Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, ED_VALUE) VALUES ('ST1', 'STAGE', "
         "'2024-03-01 10:30:xx', 1.0)");
  }
  auto r = Request(At(2024, 3, 1, 0, 0), At(2024, 3, 2, 0, 0), {{"ST1", "FLOW"}, {"ST1", "STAGE"}, {"ST1", "RAIN"}});
  try {
    ViewDataCache().LoadSensorData(*r);
    ADD_FAILURE() << "the broken row went unnoticed";
  } catch (const EDatabaseError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(IsPostgres() ? "sensor record damaged" : "Unreadable TIME_TAG"), std::string::npos) << what;
  }
  ASSERT_EQ(ViewDataCache().Count(), 2);  // RAIN was never reached
  EXPECT_EQ(ViewDataCache().Items(0).Count(), 3);
  EXPECT_TRUE(ViewDataCache().Items(0).LoadError.empty());
  // The rows SQLite streamed before the broken one would pass for all of
  // STAGE's values: the entry holds none and says why.
  EXPECT_EQ(ViewDataCache().Items(1).Count(), 0);
  EXPECT_FALSE(ViewDataCache().Items(1).LoadError.empty());
  // The connection is still good for the next load.
  auto again = Request(At(2024, 3, 1, 0, 0), At(2024, 3, 2, 0, 0), {{"ST1", "FLOW"}});
  ViewDataCache().LoadSensorData(*again);
  EXPECT_EQ(ViewDataCache().Items(0).Count(), 3);
}

// Rows written by other software: on SQLite times as text without
// milliseconds, on PostgreSQL with a sub-millisecond part. Ranges include
// the rows at their bounds, and every write finds the row a view shows,
// updating or deleting it, never adding a twin; with every boundary code.
TEST_P(DBCacheTest, TimesStoredByOtherSoftwareCompareAsTimes) {
  const char* const texts[] = {"2024-05-01 00:00:00", "2024-05-01 00:15:00", "2024-05-01 01:00:00",
                               "2024-05-01 02:00:00"};
  for (const char* t : texts) {
    // PostgreSQL: the rows inside the range carry 0.4 ms
    const bool inside = std::string(t) != texts[0] && std::string(t) != texts[3];
    const std::string stored = IsPostgres() && inside ? std::string(t) + ".0004" : std::string(t);
    Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) VALUES ('ST1', "
         "'STAGE', '" + stored + "', 'X', 1, 1)");
  }
  struct Case {
    int boundary;
    int count;
  };
  for (const Case c : {Case{0, 4}, Case{1, 3}, Case{2, 3}}) {
    auto r = Request(At(2024, 5, 1, 0, 0), At(2024, 5, 1, 2, 0), {{"ST1", "STAGE"}}, c.boundary);
    ViewDataCache().LoadSensorData(*r);
    EXPECT_EQ(ViewDataCache().Items(0).Count(), c.count) << "boundary " << c.boundary;
  }
}

TEST_P(DBCacheTest, WritesWithoutAConnectionFail) {
  // A closed connection is opened again by the next write; one that cannot
  // be opened (no data source) fails the write without a message of its own.
  DBConnection().Disconnect();
  DBConnection().Alias.clear();
  TRecordingSink sink;
  TDBViewDataCache& cache = ViewDataCache();
  TValueWrite w;
  w.Station = "ST1";
  w.Sensor = "STAGE";
  w.Time = At(2024, 3, 1, 0, 0);
  w.Value = 1.0;
  w.Saw = false;
  TBatchOutcome outcome = cache.WriteValues({w}, false, false);
  EXPECT_FALSE(outcome.Written);
  EXPECT_EQ(outcome.Error, "The database is not connected.");
  EXPECT_TRUE(sink.entries.empty());
  DBConnection().Alias = "TESTDB";
  outcome = cache.WriteValues({w}, false, false);
  EXPECT_TRUE(outcome.Written) << BatchFailureText(outcome);
}

INSTANTIATE_TEST_SUITE_P(Backends, DBCacheTest, ::testing::Values("SQLite", "PostgreSQL"), BackendName);

// ---- the cache's own bookkeeping --------------------------------------------------

// Names as the database compares them: "abc" is another station than
// "ABC" (both can be stored, by other software), so each has its values.
TEST(DBCacheItems, ItemForTellsCaseApartAndFindsTheNewestFirst) {
  TDBViewDataCache cache;
  TDBViewDataCacheItem& a = cache.ItemFor("ABC", "X");
  EXPECT_EQ(&cache.ItemFor("ABC", "X"), &a);
  TDBViewDataCacheItem& lower = cache.ItemFor("abc", "x");
  EXPECT_NE(&lower, &a);
  TDBViewDataCacheItem& labelled = cache.ItemFor("ABC", "X", "MEAN");
  EXPECT_NE(&labelled, &a);
  // Searching from the newest back: the labelled entry also matches (station, sensor).
  EXPECT_EQ(&cache.ItemFor("ABC", "X"), &labelled);
  EXPECT_NE(&cache.ItemFor("ABC", "X", "mean"), &labelled);
  EXPECT_EQ(cache.Count(), 4);
  cache.RangeStart = 5;
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(cache.RangeStart, 0);
}

TEST(DBCacheItems, BinarySearchFindsOrPlaces) {
  TDBViewDataCacheItem item("S", "X");
  for (double t : {1.0, 3.0, 5.0, 7.0}) item.Append(t, t * 10);
  struct Case {
    double time;
    bool found;
    int index;
  };
  const Case cases[] = {{1, true, 0}, {7, true, 3}, {5, true, 2}, {0, false, 0}, {4, false, 2}, {8, false, 4}};
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(item.FindTime(c.time, index), c.found) << c.time;
    EXPECT_EQ(index, c.index) << c.time;
  }
  TDBViewDataCacheItem empty("S", "X");
  int index = -1;
  EXPECT_FALSE(empty.FindTime(2.0, index));
  EXPECT_EQ(index, 0);
  item.Put(4.0, 40);
  item.Put(7.0, 71);
  EXPECT_EQ(item.Times, (std::vector<double>{1, 3, 4, 5, 7}));
  EXPECT_EQ(item.Values, (std::vector<double>{10, 30, 40, 50, 71}));
  EXPECT_TRUE(item.Remove(1.0));
  EXPECT_FALSE(item.Remove(2.0));
  EXPECT_EQ(item.Count(), 4);
}

TEST(DBCacheItems, AppendingKeepsWithin24BytesPerPoint) {
  TDBViewDataCacheItem item("S", "X");
  for (int n = 1; n <= 200000; ++n) {
    item.Append(n, n);
    if (n % 997 == 0 || n == 200000) {
      const double bytes = static_cast<double>(item.Times.capacity() + item.Values.capacity()) * sizeof(double);
      ASSERT_LE(bytes / n, 24.0 + 3200.0 / n) << n;  // 200 points of room at the start
    }
  }
  item.Compact();
  EXPECT_EQ(item.Times.capacity(), item.Times.size());
}

}  // namespace
}  // namespace kvq::test
