// The journal of corrections: random sequences of sets, offsets, deletes,
// cell edits, range changes, undos and redos on both databases. After every
// step the values rebuilt "as of" each earlier step equal what was stored
// then; taking everything back leaves the table as it was, byte for byte.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QThread>
#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "DbFixture.h"
#include "data/DBConnect.h"
#include "data/DatabaseError.h"
#include "data/EditJournal.h"
#include "data/RangeChange.h"
#include "data/SqlDateTime.h"
#include "data/ValueBatch.h"

namespace kvq::test {
namespace {

constexpr int kTimes = 24;  // a row every 15 minutes, some without a value

class EditJournalTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure()) return;
    // rows with everything another program may have stored: a source, an
    // original value apart from the edited one, flags; on SQLite also times
    // in other layouts and a value stored as text
    for (int i = 0; i < kTimes; ++i) {
      if (i % 5 == 4) continue;  // no row there
      const std::string time = IsPostgres() || i % 7 != 3 ? Text(Time(i)) : Text(Time(i)).substr(0, 16);
      const std::string value = i % 6 == 5 ? "NULL" : std::to_string(1.25 * i);
      Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE, FLAG1, "
           "HIGH_FLAG, ROC_FLAG) VALUES ('ST1', 'Q', '" + time + "', 'I', " + std::to_string(0.5 * i) + ", " + value +
           ", " + (i % 2 ? "'E'" : "NULL") + ", " + std::to_string(i % 3) + ", 1)");
    }
  }

  static DateTimeValue Time(int i) { return At(2024, 3, 1, 0, 0) + i / 96.0; }

  // The whole table, as exactly as each database can say it.
  std::vector<std::string> Dump() {
    return Rows(IsPostgres()
                    ? "SELECT STATION_ID, SENSORNAME, CAST(TIME_TAG AS TEXT), SOURCE, ORIG_VALUE, ED_VALUE, FLAG1, "
                      "FLAG2, FLAG3, FLAG4, HIGH_HIGH_FLAG, HIGH_FLAG, LOW_FLAG, LOW_LOW_FLAG, ROC_FLAG, NO_CHG_FLAG "
                      "FROM KV_DATA1 ORDER BY 1, 2, 3"
                    : "SELECT STATION_ID, SENSORNAME, TIME_TAG, typeof(TIME_TAG), SOURCE, typeof(ORIG_VALUE), "
                      "quote(ORIG_VALUE), typeof(ED_VALUE), quote(ED_VALUE), FLAG1, FLAG2, FLAG3, FLAG4, "
                      "HIGH_HIGH_FLAG, HIGH_FLAG, LOW_FLAG, LOW_LOW_FLAG, ROC_FLAG, NO_CHG_FLAG FROM KV_DATA1 ORDER BY "
                      "1, 2, 3");
  }

  // The values of ST1.Q now: time (ms) -> value.
  std::map<std::int64_t, double> Values() {
    std::map<std::int64_t, double> out;
    for (const std::string& row : Rows(IsPostgres() ? "SELECT CAST(TIME_TAG AS TEXT), ED_VALUE FROM KV_DATA1 WHERE "
                                                      "ED_VALUE IS NOT NULL"
                                                    : "SELECT TIME_TAG, ED_VALUE FROM KV_DATA1 WHERE ED_VALUE IS NOT "
                                                      "NULL")) {
      const std::size_t bar = row.find('|');
      DateTimeValue t = 0;
      EXPECT_TRUE(ParseDateTimeText(std::string_view(row).substr(0, bar), t)) << row;
      out[DateTimeToMilliseconds(t)] = std::stod(row.substr(bar + 1));
    }
    return out;
  }

  // The values as they stood at UTC time `utc`, from today's and the journal.
  std::map<std::int64_t, double> ValuesAsOf(const std::string& utc) {
    std::vector<DateTimeValue> times;
    std::vector<double> values;
    for (const auto& [ms, v] : Values()) {
      times.push_back(MillisecondsToDateTime(ms));
      values.push_back(v);
    }
    RebuildAsOf(times, values, JournalSince(Db(), "ST1", "Q", Time(0) - 1, Time(kTimes) + 1, utc));
    std::map<std::int64_t, double> out;
    for (std::size_t i = 0; i < times.size(); ++i) out[DateTimeToMilliseconds(times[i])] = values[i];
    return out;
  }

  static std::string UtcNow() {
    // past the millisecond of the step before, and before the next
    QThread::msleep(3);
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
  }
};

TEST_P(EditJournalTest, EverythingTakenBackLeavesTheTableAsItWas) {
  ASSERT_TRUE(HasJournal(Db()));
  const std::vector<std::string> start = Dump();
  std::mt19937 random(IsPostgres() ? 17 : 29);
  struct TStep {
    std::string utc;
    std::map<std::int64_t, double> values;
  };
  std::vector<TStep> steps{{UtcNow(), Values()}};
  QThread::msleep(3);
  int undone = 0, written = 0;
  for (int step = 0; step < 40; ++step) {
    const std::map<std::int64_t, double> now = Values();
    const int kind = static_cast<int>(random() % 7);
    if (kind <= 3) {
      // a batch of the graph or the list on some of the values shown, or
      // (cell) a value where none was shown
      std::vector<TValueWrite> writes;
      for (int i = 0; i < kTimes; ++i) {
        if (random() % 3 != 0) continue;
        const std::int64_t ms = DateTimeToMilliseconds(Time(i));
        const bool shown = now.count(ms) > 0;
        TValueWrite w;
        w.Station = "ST1";
        w.Sensor = "Q";
        w.Time = Time(i);
        w.Saw = shown;
        w.Seen = shown ? now.at(ms) : 0.0;
        if (kind == 0 && shown) {
          w.Value = static_cast<double>(random() % 1000) / 8;
        } else if (kind == 1 && shown) {
          w.Relative = true;
          w.Step = 0.5;
          w.Value = w.Seen + 0.5;
        } else if (kind == 2 && shown) {
          w.Delete = true;
        } else if (kind == 3 && !shown) {
          w.Value = static_cast<double>(random() % 100);
        } else {
          continue;
        }
        writes.push_back(w);
      }
      const TBatchOutcome outcome = WriteValueBatch(Db(), writes, false, kind == 3 ? "cell" : "");
      ASSERT_TRUE(outcome.Written) << BatchFailureText(outcome);
      if (!writes.empty()) {
        EXPECT_TRUE(outcome.Journalled);
        ++written;
      }
    } else if (kind == 4) {
      // kvq edit over a range
      TRangeChange change;
      change.Kind = static_cast<TRangeChange::TKind>(random() % 3);
      change.Number = 2.0;
      const int first = static_cast<int>(random() % kTimes);
      change.Start = Time(first);
      change.End = Time(std::min(kTimes - 1, first + 4));
      change.Sensors = {{"ST1", "Q"}};
      const TRangeOutcome outcome = ChangeRange(Db(), change);
      ASSERT_TRUE(outcome.Written) << outcome.Error;
      EXPECT_TRUE(outcome.Journalled);
      ++written;
    } else {
      const auto batches = JournalBatches(Db(), JournalUserName(DBConnection().UserName));
      const std::int64_t target = kind == 5 ? UndoTarget(batches) : RedoTarget(batches);
      if (target == 0) continue;
      const TRevertOutcome outcome = RevertBatch(Db(), target, false, DBConnection().UserName);
      ASSERT_TRUE(outcome.Written) << outcome.Error << " later " << outcome.Later;
      ++undone;
    }
    steps.push_back({UtcNow(), Values()});
    QThread::msleep(3);
    // every state so far, as it stood
    for (const TStep& s : steps) ASSERT_EQ(ValuesAsOf(s.utc), s.values) << "as of " << s.utc << ", step " << step;
  }
  EXPECT_GT(written, 5);
  // everything taken back, newest first
  for (int guard = 0; guard < 200; ++guard) {
    const std::int64_t target = UndoTarget(JournalBatches(Db(), JournalUserName(DBConnection().UserName)));
    if (target == 0) break;
    const TRevertOutcome outcome = RevertBatch(Db(), target, false, DBConnection().UserName);
    ASSERT_TRUE(outcome.Written) << outcome.Error << " later " << outcome.Later;
  }
  EXPECT_EQ(Dump(), start);
}

// A batch whose rows were changed again later is not taken back over the
// later change unless asked; a failed take-back changes nothing.
TEST_P(EditJournalTest, ALaterChangeIsNotOverwrittenUnlessAsked) {
  const auto set = [&](double seen, double value) {
    TValueWrite w;
    w.Station = "ST1";
    w.Sensor = "Q";
    w.Time = Time(1);
    w.Seen = seen;
    w.Value = value;
    const TBatchOutcome outcome = WriteValueBatch(Db(), {w}, false);
    EXPECT_TRUE(outcome.Written) << BatchFailureText(outcome);
    return outcome.Batch;
  };
  // what comes after a batch and keeps it from being taken back unasked
  const struct {
    const char* what;
    std::function<void()> later;
  } cases[] = {
      {"a later correction", [&] { set(7, 8); }},
      {"a later correction to the same value", [&] { set(7, 7); }},
      {"another program's new source", [&] { Exec("UPDATE KV_DATA1 SET SOURCE = 'T' WHERE ED_VALUE = 7"); }},
  };
  for (const auto& c : cases) {
    const std::int64_t batch = set(1.25, 7);
    c.later();
    const std::vector<std::string> before = Dump();
    const TRevertOutcome outcome = RevertBatch(Db(), batch, false, "");
    EXPECT_FALSE(outcome.Written) << c.what;
    EXPECT_EQ(outcome.Later, 1) << c.what;
    EXPECT_EQ(Dump(), before) << c.what;
    // back to the start for the next case
    Exec("UPDATE KV_DATA1 SET ED_VALUE = 1.25, SOURCE = 'I' WHERE TIME_TAG = '" + Text(Time(1)) + "'");
  }
  const std::int64_t first = set(1.25, 7);
  set(7, 8);
  TRevertOutcome outcome;
  outcome = RevertBatch(Db(), first, true, "");
  ASSERT_TRUE(outcome.Written) << outcome.Error;
  EXPECT_EQ(Values().at(DateTimeToMilliseconds(Time(1))), 1.25);
  // a batch taken back already, and one the journal does not know
  outcome = RevertBatch(Db(), first, true, "");
  EXPECT_FALSE(outcome.Written);
  EXPECT_NE(outcome.Error.find("taken back already"), std::string::npos) << outcome.Error;
  outcome = RevertBatch(Db(), 999999, false, "");
  EXPECT_FALSE(outcome.Written);
  EXPECT_NE(outcome.Error.find("no batch 999999"), std::string::npos) << outcome.Error;
}

// An old value stored as text that is no number is no number "as of" then
// either: the read fails as reading it from the table does.
TEST_P(EditJournalTest, AnOldTextValueIsNotReadAsZero) {
  if (IsPostgres()) GTEST_SKIP() << "PostgreSQL stores numbers only";
  Exec("UPDATE KV_DATA1 SET ED_VALUE = '---' WHERE TIME_TAG = '" + Text(Time(1)) + "'");
  const std::string before = UtcNow();
  QThread::msleep(3);  // the change comes a millisecond later at least
  ASSERT_TRUE(ChangeRange(Db(), [] {
                TRangeChange c;
                c.Start = Time(1);
                c.End = Time(1);
                c.Number = 7;
                c.Sensors = {{"ST1", "Q"}};
                return c;
              }())
                  .Written);
  const auto later = JournalSince(Db(), "ST1", "Q", Time(0), Time(2), before);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].OldValueText, "---");
  std::vector<DateTimeValue> times{Time(1)};
  std::vector<double> values{7};
  EXPECT_THROW(RebuildAsOf(times, values, later), EDatabaseError);
}

// A database without the journal's tables keeps taking corrections.
TEST_P(EditJournalTest, WithoutAJournalCorrectionsStillLand) {
  Exec("DROP TABLE KV_EDIT_JOURNAL");
  ASSERT_FALSE(HasJournal(Db()));
  TValueWrite w;
  w.Station = "ST1";
  w.Sensor = "Q";
  w.Time = Time(1);
  w.Seen = 1.25;
  w.Value = 3;
  const TBatchOutcome outcome = WriteValueBatch(Db(), {w}, false);
  EXPECT_TRUE(outcome.Written) << BatchFailureText(outcome);
  EXPECT_FALSE(outcome.Journalled);
  EXPECT_EQ(Values().at(DateTimeToMilliseconds(Time(1))), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, EditJournalTest, ::testing::Values("SQLite", "PostgreSQL"), BackendName);

}  // namespace
}  // namespace kvq::test
