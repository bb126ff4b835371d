// A database that goes away in the middle of work: a backend killed by the
// server's administrator, a server stopped and started again, an SQLite file
// removed or locked by another program. Each read and write must fail with
// one message, never pass for an empty or short result, lose nothing already
// stored, and the next call after the server is back must work.
#include <gtest/gtest.h>

#include <optional>

#include <QSqlQuery>
#include <QVariant>
#include <filesystem>
#include <map>

#include "DbFixture.h"
#include "BackendKiller.h"
#include "PgTestServer.h"
#include "data/AliasCatalogue.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DataMgr.h"
#include "data/DatabaseError.h"
#include "data/NamedConnection.h"
#include "data/SqlFailure.h"
#include "foundation/Messages.h"

namespace kvq::test {
namespace {

constexpr int kRows = 40;  // rows of each sensor, one every 15 minutes

bool StartsWith1411(const std::string& text) { return text.rfind("Error 1411: Database error - ", 0) == 0; }

class LostConnectionTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure()) return;
    for (const char* sensor : {"FAST1", "SLOW", "FAST2"})
      for (int i = 0; i < kRows; ++i) AddData("ST1", sensor, Row(i), 1.0 + i);
  }

  static DateTimeValue Row(int i) { return At(2024, 3, 1, 0, 0) + i / 96.0; }
  static TimeTag From() { return EncodeTimeTag(2024, 3, 1, 0, 0, 0); }
  static TimeTag To() { return EncodeTimeTag(2024, 3, 2, 0, 0, 0); }

  // PostgreSQL: the rows of sensor SLOW come 20 ms apart, the others at once,
  // through a view in place of KV_DATA1.
  void SlowDownSensor() {
    Exec("ALTER TABLE KV_DATA1 RENAME TO KV_DATA1_BASE");
    Exec("CREATE FUNCTION KVQ_SLOW(S VARCHAR, V DOUBLE PRECISION) RETURNS DOUBLE PRECISION VOLATILE COST 10000 "
         "LANGUAGE plpgsql AS $$ BEGIN IF S = 'SLOW' THEN PERFORM pg_sleep(0.02); END IF; RETURN V; END $$");
    Exec("CREATE VIEW KV_DATA1 AS SELECT STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, "
         "KVQ_SLOW(SENSORNAME, ED_VALUE) AS ED_VALUE FROM KV_DATA1_BASE");
  }

  // Terminates the program's backend from a second connection, between two
  // statements.
  void TerminateProgramBackend() {
    QSqlQuery q(Db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next());
    const int pid = q.value(0).toInt();
    q.finish();
    TNamedConnection admin("kvq-test-admin");
    std::string error;
    ASSERT_TRUE(admin.Open("TESTDB", DBConnection().UserName, DBConnection().Password, false, &error)) << error;
    QSqlQuery kill(admin.Database());
    ASSERT_TRUE(kill.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)));
  }

  static std::unique_ptr<TDataFileStationSensor> Request(const std::vector<std::string>& sensors) {
    auto r = std::make_unique<TDataFileStationSensor>();
    r->Start = From();
    r->End = To();
    auto* group = r->AddItem(std::make_unique<TDataFileStationSensorItem>());
    for (const auto& s : sensors) {
      group->Stations.push_back("ST1");
      group->Sensors.push_back(s);
    }
    return r;
  }

  // A data manager over the database asking for ST1.<sensors>; it reads at
  // Retrieve.
  struct TDbRead {
    std::vector<std::unique_ptr<TSensor>> sensors;
    TDataMgr dm;
    std::map<std::string, int> values;  // values delivered per sensor
  };
  static void PrepareDbRead(TDbRead& read, const std::vector<std::string>& names) {
    read.dm.SourceType = 1;
    for (const auto& n : names) {
      auto s = std::make_unique<TSensor>();
      s->Interval = 900;
      s->FirstTime = From();
      s->LastTime = To();
      read.dm.AddRequested("ST1." + n, s.get());
      read.sensors.push_back(std::move(s));
    }
    read.dm.OnValue = [&read](TDataMgr& m, int index, TimeTag, double, bool missing, bool&) {
      if (!missing) ++read.values[m.RequestedName(index)];
    };
    read.dm.PrepareRequest();
  }

  static std::vector<std::string> FailedNames(const TDataMgr& dm) {
    std::vector<std::string> names;
    for (const auto& f : dm.Failures()) names.push_back(f.Name);
    return names;
  }
};

TEST_P(LostConnectionTest, LoadOfSeveralSensorsKilledHalfWay) {
  if (!IsPostgres()) GTEST_SKIP() << "an SQLite file has no backend to kill";
  SlowDownSensor();
  auto request = Request({"FAST1", "SLOW", "FAST2"});
  TRecordingSink sink;
  {
    TBackendKiller killer;
    try {
      ViewDataCache().LoadSensorData(*request);
      ADD_FAILURE() << "the load went through a killed connection";
    } catch (const EDatabaseError& e) {
      EXPECT_PRED1(StartsWith1411, e.what());
    }
    ASSERT_TRUE(killer.Join());
  }
  TDBViewDataCache& cache = ViewDataCache();
  ASSERT_EQ(cache.Count(), 2);  // FAST2 was never reached
  EXPECT_EQ(cache.Items(0).Count(), kRows);
  EXPECT_TRUE(cache.Items(0).LoadError.empty());
  // The rows of SLOW read before the kill are not shown as its values.
  EXPECT_EQ(cache.Items(1).Count(), 0);
  EXPECT_PRED1(StartsWith1411, cache.Items(1).LoadError);
  // Qt's own warnings are not what the user reads; the load said nothing itself.
  EXPECT_TRUE(sink.entries.empty());

  // The next load connects anew; nothing stored was lost.
  cache.LoadSensorData(*Request({"FAST1", "FAST2"}));
  ASSERT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.Items(0).Count(), kRows);
  EXPECT_EQ(cache.Items(1).Count(), kRows);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1_BASE"), std::vector<std::string>{std::to_string(3 * kRows)});
}

TEST_P(LostConnectionTest, DataManagerNamesTheSensorsItCouldNotRead) {
  if (!IsPostgres()) GTEST_SKIP() << "an SQLite file has no backend to kill";
  SlowDownSensor();
  TDbRead read;
  PrepareDbRead(read, {"FAST1", "SLOW", "FAST2"});
  std::map<std::string, int> intervals;
  read.dm.OnValue = [&](TDataMgr& m, int index, TimeTag, double, bool, bool&) { ++intervals[m.RequestedName(index)]; };
  {
    TBackendKiller killer;
    read.dm.Retrieve(From(), To(), true, 0, 86400);
    ASSERT_TRUE(killer.Join());
  }
  // SLOW broke off; FAST2 comes after a lost connection and is not tried.
  EXPECT_EQ(FailedNames(read.dm), (std::vector<std::string>{"ST1.SLOW", "ST1.FAST2"}));
  for (const auto& f : read.dm.Failures()) EXPECT_PRED1(StartsWith1411, f.Message);
  // The rows of SLOW read before the kill make no interval: neither a
  // figure from part of its rows nor an empty one that would pass for a
  // sensor without data.
  EXPECT_EQ(intervals, (std::map<std::string, int>{{"ST1.FAST1", 2}}));

  // With the server still up, the next request reconnects and reads all.
  TDbRead again;
  PrepareDbRead(again, {"FAST1", "SLOW", "FAST2"});
  again.dm.Retrieve(From(), To(), false, 0, 0);
  EXPECT_TRUE(again.dm.Failures().empty());
  EXPECT_EQ(again.values,
            (std::map<std::string, int>{{"ST1.FAST1", kRows}, {"ST1.SLOW", kRows}, {"ST1.FAST2", kRows}}));
}

TEST_P(LostConnectionTest, StoppedServerFailsEverySensorWithOneAttempt) {
  if (!IsPostgres()) GTEST_SKIP() << "an SQLite file has no server";
  TPgTestServer& pg = TPgTestServer::Shared();
  ASSERT_TRUE(pg.Stop());
  TRecordingSink sink;
  TDbRead read;
  PrepareDbRead(read, {"FAST1", "SLOW", "FAST2"});
  read.dm.Retrieve(From(), To(), false, 0, 0);
  EXPECT_EQ(FailedNames(read.dm), (std::vector<std::string>{"ST1.FAST1", "ST1.SLOW", "ST1.FAST2"}));
  for (const auto& f : read.dm.Failures()) EXPECT_PRED1(StartsWith1411, f.Message);
  EXPECT_TRUE(read.values.empty());
  EXPECT_TRUE(sink.entries.empty());  // reported together by the caller

  std::string error;
  ASSERT_TRUE(pg.Start(&error)) << error;
  TDbRead again;
  PrepareDbRead(again, {"FAST1", "SLOW", "FAST2"});
  again.dm.Retrieve(From(), To(), false, 0, 0);
  EXPECT_TRUE(again.dm.Failures().empty());
  EXPECT_EQ(again.values.size(), 3u);
}

// One value written (where `seen` was shown, else where none was) or deleted
// through the cache; false with the reason in `error`.
bool Write(TDBViewDataCache& cache, double value, DateTimeValue time, std::optional<double> seen, std::string& error) {
  TValueWrite w;
  w.Station = "ST1";
  w.Sensor = "FAST1";
  w.Time = time;
  w.Value = value;
  w.Saw = seen.has_value();
  w.Seen = seen.value_or(0.0);
  const TBatchOutcome outcome = cache.WriteValues({w}, false, false);
  error = outcome.Written ? std::string() : outcome.Error.empty() ? BatchFailureText(outcome) : outcome.Error;
  return outcome.Written;
}

bool Remove(TDBViewDataCache& cache, DateTimeValue time, double seen, std::string& error) {
  TValueWrite w;
  w.Station = "ST1";
  w.Sensor = "FAST1";
  w.Time = time;
  w.Delete = true;
  w.Seen = seen;
  const TBatchOutcome outcome = cache.WriteValues({w}, false, false);
  error = outcome.Written ? std::string() : outcome.Error.empty() ? BatchFailureText(outcome) : outcome.Error;
  return outcome.Written;
}

// A write whose connection went away fails with the 1411 message, leaves the
// table as it was, and the next write reconnects and succeeds.
TEST_P(LostConnectionTest, WritesAfterTheConnectionWentAway) {
  if (!IsPostgres()) GTEST_SKIP() << "an SQLite file has no server";
  enum class Loss { Terminated, ServerStopped };
  for (Loss loss : {Loss::Terminated, Loss::ServerStopped}) {
    SCOPED_TRACE(loss == Loss::Terminated ? "terminated" : "server stopped");
    ASSERT_TRUE(DBConnection().Connect());
    const auto before = Rows("SELECT TIME_TAG, ED_VALUE FROM KV_DATA1 WHERE SENSORNAME = 'FAST1' ORDER BY TIME_TAG");
    TPgTestServer& pg = TPgTestServer::Shared();
    if (loss == Loss::Terminated)
      TerminateProgramBackend();
    else
      ASSERT_TRUE(pg.Stop());

    TRecordingSink sink;
    TDBViewDataCache& cache = ViewDataCache();
    std::string error;
    if (loss == Loss::Terminated) {
      // The backend is gone; the write reconnects first and goes through.
      EXPECT_TRUE(Write(cache, 99.0, Row(1), 2.0, error)) << error;
      EXPECT_EQ(Rows("SELECT ED_VALUE FROM KV_DATA1 WHERE SENSORNAME = 'FAST1' AND ED_VALUE = 99"),
                std::vector<std::string>{"99"});
      Exec("UPDATE KV_DATA1 SET ED_VALUE = 2 WHERE SENSORNAME = 'FAST1' AND ED_VALUE = 99");
      continue;
    }
    EXPECT_FALSE(Write(cache, 99.0, Row(1), 2.0, error));
    EXPECT_PRED1(StartsWith1411, error);
    EXPECT_FALSE(Write(cache, 98.0, Row(kRows + 5), std::nullopt, error));
    EXPECT_FALSE(Remove(cache, Row(2), 3.0, error));
    EXPECT_PRED1(StartsWith1411, error);
    EXPECT_TRUE(sink.entries.empty());

    ASSERT_TRUE(pg.Start(&error)) << error;
    ASSERT_TRUE(DBConnection().Connect());
    EXPECT_EQ(Rows("SELECT TIME_TAG, ED_VALUE FROM KV_DATA1 WHERE SENSORNAME = 'FAST1' ORDER BY TIME_TAG"), before);
    EXPECT_TRUE(Write(cache, 99.0, Row(1), 2.0, error)) << error;
    EXPECT_TRUE(Remove(cache, Row(2), 3.0, error)) << error;
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1 WHERE SENSORNAME = 'FAST1'"),
              std::vector<std::string>{std::to_string(kRows - 1)});
  }
}

// SQLite: another program holds the file locked while it writes, or the file
// is removed under the open connection.
TEST_P(LostConnectionTest, SqliteFileLockedOrRemoved) {
  if (IsPostgres()) GTEST_SKIP() << "SQLite files only";
  // Wait 0.2 s for a lock, not SQLite's default 5 s.
  TAliasInfo alias;
  ASSERT_TRUE(FindAlias("TESTDB", alias));
  alias.Options = "QSQLITE_BUSY_TIMEOUT=200";
  std::string error;
  ASSERT_TRUE(SaveAlias(alias, &error)) << error;
  DBConnection().Disconnect();
  ASSERT_TRUE(DBConnection().Connect());

  TRecordingSink sink;
  TDBViewDataCache& cache = ViewDataCache();
  {
    TNamedConnection other("kvq-test-other-writer");
    ASSERT_TRUE(other.Open("TESTDB", "", "", false, &error)) << error;
    QSqlQuery lock(other.Database());
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    ASSERT_TRUE(lock.exec(QStringLiteral("UPDATE KV_DATA1 SET ED_VALUE = 7 WHERE SENSORNAME = 'FAST2'")));

    EXPECT_FALSE(Write(cache, 99.0, Row(1), 2.0, error));
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    try {
      cache.LoadSensorData(*Request({"FAST1"}));
      ADD_FAILURE() << "a locked file read as empty";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    }
    TDbRead read;
    PrepareDbRead(read, {"FAST1"});
    read.dm.Retrieve(From(), To(), false, 0, 0);
    EXPECT_EQ(FailedNames(read.dm), std::vector<std::string>{"ST1.FAST1"});
    ASSERT_TRUE(lock.exec(QStringLiteral("COMMIT")));
  }
  // The other program's write and ours both land once the lock is gone.
  EXPECT_TRUE(Write(cache, 99.0, Row(1), 2.0, error)) << error;
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1 WHERE SENSORNAME = 'FAST2' AND ED_VALUE = 7"),
            std::vector<std::string>{std::to_string(kRows)});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1 WHERE SENSORNAME = 'FAST1' AND ED_VALUE = 99"),
            std::vector<std::string>{"1"});

  // A removed file: SQLite would go on writing into the deleted file, and the
  // write would be gone with it. It fails instead.
  std::filesystem::path file(alias.Database);
  if (file.is_relative()) file = std::filesystem::path(AliasesFilePath()).parent_path() / file;
  std::filesystem::rename(file, file.string() + ".moved");
  EXPECT_FALSE(Write(cache, 55.0, Row(3), 4.0, error));
  EXPECT_PRED1(StartsWith1411, error);
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  TDbRead read;
  PrepareDbRead(read, {"FAST1"});
  read.dm.Retrieve(From(), To(), false, 0, 0);
  EXPECT_EQ(FailedNames(read.dm), std::vector<std::string>{"ST1.FAST1"});
  // Put back, the file is opened again and holds every value written.
  std::filesystem::rename(file.string() + ".moved", file);
  EXPECT_TRUE(Write(cache, 55.0, Row(3), 4.0, error)) << error;
  EXPECT_EQ(Rows("SELECT ED_VALUE FROM KV_DATA1 WHERE SENSORNAME = 'FAST1' ORDER BY TIME_TAG LIMIT 4"),
            (std::vector<std::string>{"1", "99", "3", "55"}));
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
}

// Qt's SQL layer writes warnings of its own next to the program's message;
// they are kept from the user unless asked for.
std::vector<std::string> gPassedOn;
void CaptureMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  gPassedOn.push_back(text.toStdString());
}

TEST(SqlMessageFilter, DriverWarningsOnlyWhenVerbose) {
  const QtMessageHandler before = qInstallMessageHandler(CaptureMessage);
  InstallSqlMessageFilter(false);
  qWarning("QSqlQuery::prepare: database not open");
  qWarning("Unable to free statement: no connection to the server");
  qWarning("QPSQLDriver::beginTransaction: Database not open");
  qWarning("a warning of another part of the program");
  EXPECT_EQ(gPassedOn, std::vector<std::string>{"a warning of another part of the program"});
  gPassedOn.clear();
  InstallSqlMessageFilter(true);
  qWarning("QSqlQuery::prepare: database not open");
  EXPECT_EQ(gPassedOn, std::vector<std::string>{"QSqlQuery::prepare: database not open"});
  InstallSqlMessageFilter(false);
  qInstallMessageHandler(before);
}

INSTANTIATE_TEST_SUITE_P(Backends, LostConnectionTest, ::testing::Values("SQLite", "PostgreSQL"), BackendName);

}  // namespace
}  // namespace kvq::test
