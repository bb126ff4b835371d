// The graph's point selection and value changes without a window: the
// rubber band's toggle, and set, offset and delete written through the view
// data cache to a real SQLite station database.
#include <gtest/gtest.h>

#include <QVariant>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "GraphFixtures.h"
#include "data/DBCache.h"
#include "foundation/GroupSetup.h"
#include "foundation/Messages.h"
#include "views/ValueChange.h"
#include "views/graph/GraphModel.h"
#include "views/graph/PointSelection.h"

using namespace kvq;

namespace kvq {
// (series, point) in failure messages
void PrintTo(const TSelectedPoint& p, std::ostream* os) { *os << "(" << p.Series << ", " << p.Point << ")"; }
}  // namespace kvq

namespace {

std::vector<TSelectedPoint> Points(int series, std::initializer_list<int> points) {
  std::vector<TSelectedPoint> v;
  for (int p : points) v.push_back({series, p});
  return v;
}

std::vector<TSelectedPoint> Join(std::vector<TSelectedPoint> a, const std::vector<TSelectedPoint>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- the rubber band ----------------------------------------------------------

// Sensors A (values 0..9) and B (10..19) at minutes 0..9 of 03/07/2009, A's
// Ref1 line at 4: series A, A.Ref1, B. The screen maps put a point at x = its
// day count and y = its value, so the band's edges are exact.
class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    const DateTimeValue t0 = TimeTagToDateTime(kvq::testing::At(0, 0));
    for (int i = 0; i < 10; ++i) {
      cache_.ItemFor("S", "A").Append(t0 + i / 1440.0, i);
      cache_.ItemFor("S", "B").Append(t0 + i / 1440.0, 10 + i);
    }
    cache_.ItemFor("S", "A").Reference1 = 4.0;
    model_.Load(*kvq::testing::DatabaseRequest("S", {"A", "B"}), DefaultGroupSetup("1"), cache_, true, true);
    ASSERT_EQ(model_.Series().size(), 3u);
    ASSERT_EQ(model_.Series()[1].Role, TSeriesRole::Reference1);
  }
  double T(int i) const { return model_.Series()[0].Times[static_cast<std::size_t>(i)]; }
  void Toggle(double left, double top, double right, double bottom) {
    selection_.Toggle(model_, maps_, {left, top, right, bottom});
  }

  static constexpr double kFar = 1e9;
  TDBViewDataCache cache_;
  TGraphModel model_;
  std::vector<TScreenMap> maps_ = std::vector<TScreenMap>(3, TScreenMap{0, 1, 0, 1});
  TPointSelection selection_;
};

TEST_F(Selection, EdgesAndReferenceLines) {
  struct Case {
    const char* what;
    double left, top, right, bottom;
    std::vector<TSelectedPoint> expected;
  };
  const Case cases[] = {
      {"left inclusive, right exclusive", T(2), -kFar, T(5), kFar, Join(Points(0, {2, 3, 4}), Points(2, {2, 3, 4}))},
      // A.Ref1 lies at 4, inside the band: never selected
      {"top inclusive, bottom exclusive", -kFar, 3, kFar, 5, Points(0, {3, 4})},
      {"everything but the reference line", -kFar, -kFar, kFar, kFar,
       Join(Points(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), Points(2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    selection_.Clear();
    Toggle(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(selection_.Points(), c.expected);
  }
  // a series without a map is left alone
  selection_.Clear();
  maps_.resize(1);
  Toggle(-kFar, -kFar, kFar, kFar);
  EXPECT_EQ(selection_.Points(), Points(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(Selection, ASecondCatchDeselectsAndTheMergeKeepsOrder) {
  Toggle(T(2), -kFar, T(5), 10);  // A's 2..4
  Toggle(T(4), -kFar, T(7), 10);  // A's 4..6: 4 goes
  EXPECT_EQ(selection_.Points(), Points(0, {2, 3, 5, 6}));

  selection_.Clear();
  Toggle(T(0), 10, T(2), kFar);   // B's 0 and 1 first
  Toggle(T(8), -kFar, kFar, 10);  // then A's 8 and 9, placed before them
  EXPECT_EQ(selection_.Points(), Join(Points(0, {8, 9}), Points(2, {0, 1})));
  EXPECT_EQ(selection_.Count(), 4u);
  EXPECT_TRUE(selection_.Contains(0, 8));
  EXPECT_TRUE(selection_.Contains(2, 1));
  EXPECT_FALSE(selection_.Contains(0, 7));
  EXPECT_FALSE(selection_.Contains(1, 0));
  EXPECT_FALSE(selection_.Contains(2, 2));
}

// Each series is drawn only in its own band, over the visible range: a band
// dragged over another band, or beside the plotting area where points lie
// that are zoomed out of sight, catches none of them; points that leave the
// visible range leave the selection.
TEST_F(Selection, OnlyPointsDrawnInTheirOwnBand) {
  // A drawn in the band of values 0..5 and times 2..7 (A's 6..9 are hidden),
  // B in the band of values 10..20 over the same times
  maps_[0].Clip = {T(2), 0, T(7), 5};
  maps_[2].Clip = {T(2), 10, T(7), 20};
  const struct {
    const char* what;
    TScreenRect band;
    std::vector<TSelectedPoint> expected;
  } cases[] = {
      {"left of the plotting area: nothing zoomed away", {-kFar, -kFar, T(2), kFar}, {}},
      {"over A's band: only A's shown points", {-kFar, -kFar, kFar, 9}, Points(0, {2, 3, 4})},
      {"over B's band: not A's hidden ones", {-kFar, 5, kFar, kFar}, Points(2, {2, 3, 4, 5, 6})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    selection_.Clear();
    selection_.Toggle(model_, maps_, c.band);
    EXPECT_EQ(selection_.Points(), c.expected);
  }
  // zoomed in further: what is no longer drawn is no longer selected
  selection_.Toggle(model_, maps_, {-kFar, -kFar, kFar, 9});
  maps_[0].Clip.Right = T(4);
  maps_[2].Clip.Left = T(5);
  EXPECT_TRUE(selection_.KeepDrawn(model_, maps_));
  EXPECT_EQ(selection_.Points(), Join(Points(0, {2, 3}), Points(2, {5, 6})));
  EXPECT_FALSE(selection_.KeepDrawn(model_, maps_));
}

// ---- writing the values ----------------------------------------------------------

// Sensor STAGE of a station with values at minutes 0, 1, ... of 03/07/2009,
// loaded into the program's cache and a graph as the main window and the
// view load them.
class ValueChangeDb : public kvq::test::DbFixture {
 protected:
  static DateTimeValue Minute(int i) { return TimeTagToDateTime(kvq::testing::At(0, 0) + 60 * i); }

  // KV_DATA1 rows, or KV_PPDATA1 rows of `label` when it is not empty.
  void Add(const std::string& station, const std::string& sensor, const std::vector<double>& values,
           const std::string& label = "") {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (label.empty())
        AddData(station, sensor, Minute(static_cast<int>(i)), values[i], values[i]);
      else
        AddPostProcessed(station, sensor, label, Minute(static_cast<int>(i)), values[i]);
    }
  }
  void Load(const std::string& station, const std::string& label = "") {
    auto request = kvq::testing::DatabaseRequest(station, {"STAGE"});
    request->PostProcessed = !label.empty();
    request->Items(0)->Labels = {label};
    if (label.empty())
      ViewDataCache().LoadSensorData(*request);
    else
      ViewDataCache().LoadPostProcessedData(*request);
    model_ = TGraphModel();
    model_.Load(*request, DefaultGroupSetup("1"), ViewDataCache(), false, false);
    ASSERT_EQ(model_.Series().size(), 1u);
  }
  std::vector<TSelectedPoint> All() const {
    std::vector<TSelectedPoint> all;
    for (std::size_t i = 0; i < model_.Series()[0].Times.size(); ++i) all.push_back({0, static_cast<std::int32_t>(i)});
    return all;
  }
  // The stored values in time order, as the database gives them back.
  std::vector<std::string> Stored(const std::string& station, const std::string& sensor = "STAGE",
                                  const std::string& label = "") {
    if (label.empty())
      return Rows("SELECT ED_VALUE FROM KV_DATA1 WHERE STATION_ID = ? AND SENSORNAME = ? ORDER BY TIME_TAG",
                  {QString::fromStdString(station), QString::fromStdString(sensor)});
    return Rows("SELECT PP_VALUE FROM KV_PPDATA1 WHERE STATION_ID = ? AND SENSORNAME = ? AND DATA_LABEL = ? "
                "ORDER BY TIME_TAG",
                {QString::fromStdString(station), QString::fromStdString(sensor), QString::fromStdString(label)});
  }
  static std::vector<std::string> Texts(const std::vector<double>& values) {
    std::vector<std::string> texts;
    for (double v : values) texts.push_back(QVariant(v).toString().toStdString());
    return texts;
  }
  // The series' values, the cache's and the database's all equal `values`.
  void ExpectValues(const std::string& station, const std::vector<double>& values, const std::string& label = "") {
    EXPECT_EQ(model_.Series()[0].Values, values);
    const TDBViewDataCacheItem& cached =
        label.empty() ? ViewDataCache().ItemFor(station, "STAGE") : ViewDataCache().ItemFor(station, "STAGE", label);
    EXPECT_EQ(cached.Values, values);
    EXPECT_EQ(cached.Times, model_.Series()[0].Times);
    EXPECT_EQ(Stored(station, "STAGE", label), Texts(values));
  }
  TChangeResult Apply(const std::vector<TSelectedPoint>& selection, TValueChange change,
                      TChangeTarget target = {kSourceDatabase, false, false}) {
    return ApplyValueChange(model_, selection, change, target, ViewDataCache());
  }

  TGraphModel model_;
};

// Set and offset write every selected value at the series' own station and
// sensor: "ST.1.STAGE" is never split into station "ST" and sensor "1.STAGE",
// whose rows lie at the same times.
TEST_P(ValueChangeDb, SetAndOffsetWriteEverySelectedValue) {
  struct Case {
    const char* what;
    std::string station;
    std::vector<double> values;
    TValueChange change;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"an offset of 0.5 on 1 and 2", "ST.1", {1, 2}, {TModifyAction::Set, 0.5, true}, {1.5, 2.5}},
      {"a plain set", "ST.2", {1, 2, 3}, {TModifyAction::Set, -4.25, false}, {-4.25, -4.25, -4.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string decoy = c.station.substr(c.station.find('.') + 1) + ".STAGE";
    Add(c.station, "STAGE", c.values);
    Add("ST", decoy, c.values);
    Load(c.station);
    const TChangeResult r = Apply(All(), c.change);
    EXPECT_EQ(r.Changed, static_cast<int>(c.values.size()));
    EXPECT_EQ(r.Failed, 0);
    EXPECT_TRUE(r.Kept.empty());
    EXPECT_TRUE(r.Refusal.empty());
    ExpectValues(c.station, c.expected);
    EXPECT_EQ(Stored("ST", decoy), Texts(c.values));
  }
}

// Points 3 and 7 of one series leave the series, the database and the cache.
TEST_P(ValueChangeDb, DeleteRemovesTheSelectedPoints) {
  Add("ST.1", "STAGE", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Exec("CREATE TABLE DELETED (V DOUBLE PRECISION)");
  Exec("CREATE TRIGGER LOG_DELETE AFTER DELETE ON KV_DATA1 BEGIN INSERT INTO DELETED VALUES (OLD.ED_VALUE); END");
  Load("ST.1");
  const std::vector<DateTimeValue> times = model_.Series()[0].Times;
  const TChangeResult r = Apply(Points(0, {3, 7}), {TModifyAction::Delete, 0, false});
  EXPECT_EQ(r.Changed, 2);
  EXPECT_EQ(r.Failed, 0);
  EXPECT_TRUE(r.Kept.empty());
  EXPECT_EQ(Rows("SELECT V FROM DELETED ORDER BY V"), (std::vector<std::string>{"3", "7"}));
  ExpectValues("ST.1", {0, 1, 2, 4, 5, 6, 8, 9});
  std::vector<DateTimeValue> left = times;
  left.erase(left.begin() + 7);
  left.erase(left.begin() + 3);
  EXPECT_EQ(model_.Series()[0].Times, left);
}

// What each source takes; a refused change writes nothing and keeps the
// selection, a source that is no database writes nothing and keeps none.
TEST_P(ValueChangeDb, SourcesThatTakeNoChanges) {
  Add("ST.1", "STAGE", {1, 2});
  Load("ST.1");
  struct Case {
    const char* what;
    int type;
    bool postProcessed;
    TModifyAction action;
    bool allowed;
    std::string refusal;
  };
  const std::string hdb = "Updates for HDB are not supported.", insql = "Updates for INSQL are not supported.";
  const Case cases[] = {
      {"database set", kSourceDatabase, false, TModifyAction::Set, true, ""},
      {"database post-processed delete", kSourceDatabase, true, TModifyAction::Delete, true, ""},
      {"INSQL post-processed set", kSourceINSQL, true, TModifyAction::Set, true, ""},
      {"HDB set", kSourceHDB, false, TModifyAction::Set, false, hdb},
      {"HDB post-processed set", kSourceHDB, true, TModifyAction::Set, false, hdb},
      {"HDB delete", kSourceHDB, false, TModifyAction::Delete, false, hdb},
      {"INSQL set", kSourceINSQL, false, TModifyAction::Set, false, insql},
      {"INSQL post-processed delete", kSourceINSQL, true, TModifyAction::Delete, false, insql},
      {"data files", kSourceOmbrix2, false, TModifyAction::Set, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TChangeTarget target{c.type, c.postProcessed, false};
    std::string refusal = "?";
    EXPECT_EQ(ChangeAllowed(target, c.action, &refusal), c.allowed);
    EXPECT_EQ(refusal, c.refusal);
    if (c.allowed) continue;
    const TChangeResult r = Apply(All(), {c.action, 7, false}, target);
    EXPECT_EQ(r.Refusal, c.refusal);
    EXPECT_EQ(r.Changed, 0);
    EXPECT_EQ(r.Failed, 0);
    EXPECT_EQ(r.Kept, c.refusal.empty() ? std::vector<TSelectedPoint>{} : All());
    ExpectValues("ST.1", {1, 2});
  }
}

TEST_P(ValueChangeDb, InsqlTakesPostProcessedValuesSet) {
  Add("ST.1", "STAGE", {1, 2}, "DAILY");
  Load("ST.1", "DAILY");
  const TChangeResult r = Apply(All(), {TModifyAction::Set, 4, false}, {kSourceINSQL, true, false});
  EXPECT_EQ(r.Changed, 2);
  ExpectValues("ST.1", {4, 4}, "DAILY");
}

// One write that fails, or one value another program changed meanwhile:
// nothing of the batch is written, every point stays selected with its old
// value, and the message says why.
TEST_P(ValueChangeDb, OneFailureWritesNothing) {
  struct Case {
    const char* what;
    const char* trigger;          // makes the write of value 2 (or 5) fail
    const char* meanwhile;        // another program's change after the load
    TValueChange change;
    const char* message;
    int differ;
  };
  const Case cases[] = {
      {"a set", "CREATE TRIGGER LOCK_TWO BEFORE UPDATE ON KV_DATA1 WHEN OLD.ED_VALUE = 2 BEGIN SELECT "
                "RAISE(ABORT, 'value 2 is locked'); END",
       nullptr, {TModifyAction::Set, 9, false}, "value 2 is locked", 0},
      {"a delete", "CREATE TRIGGER LOCK_FIVE BEFORE DELETE ON KV_DATA1 WHEN OLD.ED_VALUE = 5 BEGIN SELECT "
                   "RAISE(ABORT, 'value 5 is locked'); END",
       nullptr, {TModifyAction::Delete, 0, false}, "value 5 is locked", 0},
      {"an offset over a value changed meanwhile", nullptr, "UPDATE KV_DATA1 SET ED_VALUE = 20 WHERE ED_VALUE = 2",
       {TModifyAction::Set, 1, true}, "Error 627: 1 of the values are no longer as they were read", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DROP TRIGGER IF EXISTS LOCK_TWO");
    Exec("DROP TRIGGER IF EXISTS LOCK_FIVE");
    Exec("DELETE FROM KV_DATA1");
    Add("ST.1", "STAGE", {0, 1, 2, 3, 4, 5, 6});
    if (c.trigger) Exec(c.trigger);
    Load("ST.1");
    if (c.meanwhile) Exec(c.meanwhile);
    const std::vector<double> stored = model_.Series()[0].Values;
    const auto rows = Stored("ST.1", "STAGE");
    TRecordingSink sink;
    const TChangeResult r = Apply(All(), c.change);
    EXPECT_EQ(r.Changed, 0);
    EXPECT_EQ(r.Failed, 7);
    EXPECT_EQ(r.Differ, c.differ);
    EXPECT_EQ(r.Kept, All());
    EXPECT_EQ(model_.Series()[0].Values, stored);
    EXPECT_NE(ChangeFailureText(r).find(c.message), std::string::npos) << ChangeFailureText(r);
    EXPECT_NE(ChangeFailureText(r).find("othing was written"), std::string::npos) << ChangeFailureText(r);
    EXPECT_EQ(Stored("ST.1", "STAGE"), rows);
    EXPECT_TRUE(sink.entries.empty());
  }
  EXPECT_EQ(ChangeFailureText(TChangeResult{}), "");
}

INSTANTIATE_TEST_SUITE_P(Backends, ValueChangeDb, ::testing::Values(std::string("SQLite")), kvq::test::BackendName);

}  // namespace
