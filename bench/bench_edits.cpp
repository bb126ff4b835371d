// Corrections of 100,000 values of one sensor, on SQLite and on PostgreSQL:
// an offset and a delete through the view data cache (the graph's Modify
// and the list's batches: the cache loaded, the batch written with each
// value compared) and through `kvq edit` (a whole process), against the
// database's own client running the same UPDATE or DELETE (a whole process:
// sqlite3, psql) in the same run. Goals on SQLite: at most 5x the client's
// time; PostgreSQL's ratios are reported. The ratios are printed last.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "BenchAliases.h"
#include "BenchTiming.h"
#include "PgTestServer.h"
#include "data/AliasCatalogue.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/EditJournal.h"
#include "data/Schema.h"
#include "data/SqlDateTime.h"
#include "data/ValueBatch.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"

using namespace kvq;

namespace {

constexpr int kRows = 100000;
constexpr int kRuns = 3;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "bench_edits: %s\n", text.c_str());
  std::exit(1);
}

void Exec(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql)) Fail(sql.toStdString() + ": " + q.lastError().text().toStdString());
}

// One sensor every 15 minutes from 2020 on, and a neighbour the changes skip.
DateTimeValue First() { return TimeTagToDateTime(EncodeTimeTag(2020, 1, 1, 0, 0, 0)); }
DateTimeValue Last() { return First() + (kRows - 1) / 96.0; }

std::string Where() {
  return "STATION_ID = 'ST1' AND SENSORNAME = 'STAGE' AND TIME_TAG BETWEEN '" + DateTimeText(First()) + "' AND '" +
         DateTimeText(Last()) + "'";
}

// The best of kRuns of `run`, with `prepare` (not timed) before each.
double Best(const std::function<void()>& prepare, const std::function<void()>& run) {
  return kvqbench::BestPrepared(kRuns, [&] { if (prepare) prepare(); }, run);
}

void RunProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  if (!p.waitForFinished(600000) || p.exitCode() != 0)
    Fail(program.toStdString() + " failed: " + p.readAllStandardError().toStdString());
}

struct TTimes {
  double cacheOffset = 0, kvqOffset = 0, peerOffset = 0;
  double cacheDelete = 0, kvqDelete = 0, peerDelete = 0;
  // the batch alone (the cache loaded before), with the journal of
  // corrections and without it
  double journalled = 0, unjournalled = 0;
};

class TBench {
 public:
  TBench(std::string alias, std::string user, std::string password, QString client, QStringList clientArgs,
         QProcessEnvironment env, std::function<void(const QSqlDatabase&)> fill)
      : alias_(std::move(alias)),
        user_(std::move(user)),
        password_(std::move(password)),
        client_(std::move(client)),
        clientArgs_(std::move(clientArgs)),
        env_(std::move(env)),
        fill_(std::move(fill)) {}

  // Run keeps a fixed order: connect, fill once, then time the offsets, the deletes and finally
  // the journal's cost, all on the one shared connection that Connect opened and that is closed
  // before returning.
  TTimes Run() {
    TTimes t;
    Connect();
    Fill();
    // The offset runs are not refilled between runs: each adds 1 again to every STAGE value, but
    // the range still holds kRows rows, so the count check in ThroughCache keeps passing.
    t.cacheOffset = Best(nullptr, [&] { ThroughCache(false); });
    t.kvqOffset = Best(nullptr, [&] { Kvq({QStringLiteral("--offset"), QStringLiteral("1")}); });
    t.peerOffset = Best(nullptr, [&] { Client("UPDATE KV_DATA1 SET ED_VALUE = ED_VALUE + 1 WHERE " + Where()); });
    // A delete empties the range, so Fill runs untimed before each delete run; without it the next
    // run would load no rows and fail the count check.
    t.cacheDelete = Best([&] { Fill(); }, [&] { ThroughCache(true); });
    t.kvqDelete = Best([&] { Fill(); }, [&] { Kvq({QStringLiteral("--delete")}); });
    t.peerDelete = Best([&] { Fill(); }, [&] { Client("DELETE FROM KV_DATA1 WHERE " + Where()); });
    // the journal's cost: the same offset batch with the journal (emptied
    // first) and with its table renamed away
    const QSqlDatabase db = DBConnection().Database();
    if (!HasJournal(db)) {  // a database made without the journal: its figures only
      DBConnection().Disconnect();
      return t;
    }
    // The journal is emptied together with each refill, so every journalled run starts from the
    // same empty journal rather than one grown by the runs before it.
    t.journalled = BatchOnly([&] {
      Fill();
      Exec(db, QStringLiteral("DELETE FROM KV_EDIT_JOURNAL"));
    });
    // Renaming the table lets the same batch run with the journal table absent; it is renamed back
    // before disconnecting, so the database ends up as CreateSchema made it.
    Exec(db, QStringLiteral("ALTER TABLE KV_EDIT_JOURNAL RENAME TO KV_EDIT_JOURNAL_AWAY"));
    t.unjournalled = BatchOnly([&] { Fill(); });
    Exec(db, QStringLiteral("ALTER TABLE KV_EDIT_JOURNAL_AWAY RENAME TO KV_EDIT_JOURNAL"));
    DBConnection().Disconnect();
    return t;
  }

 private:
  // The connection is the shared DBConnection(), not a member, so Fill, ThroughCache and Run all
  // work through whatever Connect opened here.
  void Connect() {
    TDBConnection& c = DBConnection();
    c.Alias = alias_;
    c.UserName = user_;
    c.Password = password_;
    if (!c.Connect()) Fail("cannot connect to " + alias_);
  }

  // Every row of KV_DATA1 is deleted, FLOW's too, and fill_ then inserts both sensors again, so
  // each run starts from the same kRows rows per sensor.
  void Fill() {
    const QSqlDatabase db = DBConnection().Database();
    Exec(db, QStringLiteral("DELETE FROM KV_DATA1"));
    fill_(db);
  }

  // The best time of an offset batch of every value, the cache loaded
  // (untimed) before each; `prepare` runs untimed first.
  double BatchOnly(const std::function<void()>& prepare) {
    // Best starts far above any real time so the first run always replaces it; ThroughCache lowers
    // it with each run's batch time alone.
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
      if (prepare) prepare();
      ThroughCache(false, &best);
    }
    return best;
  }

  // What the graph's Modify does with every point selected: the cache
  // loaded for the range, then one batch from the values shown (its time
  // kept in `batchSeconds` when better).
  void ThroughCache(bool remove, double* batchSeconds = nullptr) {
    // The request asks for one group (station ST1, sensor STAGE, one empty label) over the range
    // First() to Last(), which holds exactly the STAGE rows that Fill inserts.
    TDataFileStationSensor request;
    request.Start = DateTimeToTimeTag(First());
    request.End = DateTimeToTimeTag(Last());
    auto* group = request.AddItem(std::make_unique<TDataFileStationSensorItem>());
    group->Stations = {"ST1"};
    group->Sensors = {"STAGE"};
    group->Labels = {""};
    request.Count = 1;
    TDBViewDataCache& cache = ViewDataCache();
    cache.LoadSensorData(request);
    const TDBViewDataCacheItem& item = cache.Items(0);
    // There is one write per loaded point, in the same order as the item's Times and Values.
    std::vector<TValueWrite> writes(static_cast<std::size_t>(item.Count()));
    for (std::size_t i = 0; i < writes.size(); ++i) {
      TValueWrite& w = writes[i];
      w.Station = "ST1";
      w.Sensor = "STAGE";
      w.Time = item.Times[i];
      w.Delete = remove;
      // Seen carries the value as it was loaded, so the batch has something to compare each stored
      // value with before writing.
      w.Seen = item.Values[i];
      w.Value = item.Values[i] + 1;
      w.Relative = true;
      w.Step = 1;
    }
    // Only WriteValues is timed; the load and the building of the writes are left outside the
    // clock.
    const auto a = std::chrono::steady_clock::now();
    const TBatchOutcome outcome = cache.WriteValues(writes, false, false);
    if (batchSeconds)
      *batchSeconds =
          std::min(*batchSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    // Both the offset and the delete cover every row of the range, so anything other than kRows
    // written values ends the benchmark.
    if (!outcome.Written || outcome.Count != kRows)
      Fail("the batch failed (" + std::to_string(outcome.Count) + " written): " + BatchFailureText(outcome));
    // The cache is cleared so that the next run loads the rows afresh instead of reusing what this
    // run loaded.
    cache.Clear();
  }

  // kvq is taken from the folder of this program. Its password goes through KVQ_PASSWORD in the
  // environment, and --user is passed only when a user is set, which the SQLite alias has not.
  void Kvq(QStringList change) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KVQ_PASSWORD"), QString::fromStdString(password_));
    QStringList args{QStringLiteral("edit"), QStringLiteral("--alias"), QString::fromStdString(alias_),
                     QStringLiteral("--aliases"), QString::fromStdString(AliasesFilePath()), QStringLiteral("--from"),
                     QString::fromStdString(FormatStr("%j", DateTimeToTimeTag(First()))), QStringLiteral("--to"),
                     QString::fromStdString(FormatStr("%j", DateTimeToTimeTag(Last())))};
    if (!user_.empty()) args << QStringLiteral("--user") << QString::fromStdString(user_);
    // The change flags come before the station.sensor name, which is always the last argument.
    args << change << QStringLiteral("ST1.STAGE");
    RunProcess(QCoreApplication::applicationDirPath() + QStringLiteral("/kvq"), args, env);
  }

  // The SQL becomes the last argument: after the database path for sqlite3, and after -c for psql.
  void Client(const std::string& sql) {
    QStringList args = clientArgs_;
    args << QString::fromStdString(sql);
    RunProcess(client_, args, env_);
  }

  std::string alias_, user_, password_;
  QString client_;
  QStringList clientArgs_;
  QProcessEnvironment env_;
  std::function<void(const QSqlDatabase&)> fill_;
};

void AddSiteRows(const QSqlDatabase& db) {
  Exec(db, QStringLiteral("INSERT INTO KV_SITES (STATION_ID, ENABLED, REPORTING_INTERVAL) VALUES ('ST1', 'Y', 0.25)"));
  Exec(db, QStringLiteral("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('ST1', 'STAGE', 'Y')"));
}

// The schema and site rows are made under a separately named connection; it is closed and removed
// before TBench connects through the alias.
TTimes SQLite(const QTemporaryDir& dir) {
  const std::string path = dir.filePath("edits.sqlite").toStdString();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open()) Fail("cannot create " + path);
    std::string error;
    if (!CreateSchema(db, &error)) Fail(error);
    AddSiteRows(db);
    db.close();
  }
  // The block above ends before this call, so the QSqlDatabase that used "bench-make" no longer
  // exists when the connection is removed, as Qt requires.
  QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
  if (const std::string error = kvqbench::SaveSqliteAlias(path); !error.empty()) Fail(error);
  TBench bench("BENCH_SQLITE", "", "", QStringLiteral("sqlite3"), {QString::fromStdString(path)},
               QProcessEnvironment::systemEnvironment(), [](const QSqlDatabase& db) {
                 // The recursive CTE counts i from 0 to kRows-1, which gives kRows rows. For
                 // example, i = 97 is 87,300 seconds after midnight, 2020-01-02 00:15, with the
                 // value 97. Only %1 and %2 are replaced by arg; the strftime fields are left
                 // alone.
                 for (const char* sensor : {"FLOW", "STAGE"})
                   Exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                           "%1) INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, "
                                           "ORIG_VALUE, ED_VALUE) SELECT 'ST1', '%2', strftime('%Y-%m-%d %H:%M:%f', "
                                           "'2020-01-01', '+' || (i * 900) || ' seconds'), 'S', i % 100, i % 100 "
                                           "FROM n")
                                .arg(kRows - 1)
                                .arg(QString::fromLatin1(sensor)));
               });
  return bench.Run();
}

// The schema is made over the shared connection and then disconnected, so TBench::Run opens it
// again with the same alias and credentials.
TTimes PostgreSQL() {
  std::string error = kvqbench::StartPgAlias();
  if (!error.empty()) Fail(error);
  test::TPgTestServer& pg = test::TPgTestServer::Shared();
  {
    TDBConnection& c = DBConnection();
    c.Alias = "BENCH_PG";
    c.UserName = pg.User();
    c.Password = pg.Password();
    if (!c.Connect()) Fail("cannot connect to the benchmark server");
    if (!CreateSchema(c.Database(), &error)) Fail(error);
    AddSiteRows(c.Database());
    c.Disconnect();
  }
  // psql on the PATH is preferred; otherwise the one in the test server's bin folder is used.
  QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
  if (psql.isEmpty()) psql = QString::fromStdString(pg.BinDir() + "/psql");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PGPASSWORD"), QString::fromStdString(pg.Password()));
  // -X skips the user's psqlrc and ON_ERROR_STOP=1 makes a failing statement end psql with a
  // nonzero exit, which RunProcess reports. -c comes last so the SQL appended by Client follows
  // it.
  TBench bench("BENCH_PG", pg.User(), pg.Password(), psql,
               {QStringLiteral("-h"), QString::fromStdString(pg.Host()), QStringLiteral("-p"),
                QString::number(pg.Port()), QStringLiteral("-U"), QString::fromStdString(pg.User()),
                QStringLiteral("-d"), QString::fromStdString(pg.Database()), QStringLiteral("-X"),
                QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c")},
               env, [](const QSqlDatabase& db) {
                 // generate_series includes both of its ends, so 0 to kRows-1 gives kRows rows per
                 // sensor, one every 15 minutes.
                 for (const char* sensor : {"FLOW", "STAGE"})
                   Exec(db, QStringLiteral("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, "
                                           "ORIG_VALUE, ED_VALUE) SELECT 'ST1', '%2', TIMESTAMP '2020-01-01' + i * "
                                           "INTERVAL '15 minutes', 'S', i % 100, i % 100 FROM generate_series(0, %1) "
                                           "AS i")
                                .arg(kRows - 1)
                                .arg(QString::fromLatin1(sensor)));
                 // Statistics are refreshed after each refill, so the planner sees the fresh rows
                 // before the next timed statement.
                 Exec(db, QStringLiteral("ANALYZE KV_DATA1"));
               });
  const TTimes t = bench.Run();
  pg.Destroy();
  return t;
}

}  // namespace

// SQLite runs before PostgreSQL, one after the other, because both work through the one shared
// DBConnection().
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) Fail("no temporary folder");
  // The aliases file lives in the temporary folder, so the aliases saved by the benchmark go when
  // the folder is removed.
  SetAliasesFilePath(dir.filePath("aliases.ini").toStdString());
  std::printf("Corrections of %d values of one sensor (best of %d)\n", kRows, kRuns);
  const TTimes lite = SQLite(dir);
  const TTimes pg = PostgreSQL();
  const auto line = [](const char* what, const TTimes& t, const char* client) {
    std::printf("  %-10s offset: cache %.3f s  kvq edit %.3f s  %s %.3f s\n", what, t.cacheOffset, t.kvqOffset, client,
                t.peerOffset);
    std::printf("  %-10s delete: cache %.3f s  kvq edit %.3f s  %s %.3f s\n", what, t.cacheDelete, t.kvqDelete, client,
                t.peerDelete);
  };
  line("SQLite", lite, "sqlite3");
  line("PostgreSQL", pg, "psql");
  // Each ratio divides our time by the client's, so below 1 means faster than the client; the
  // PostgreSQL ratios are printed with no goal.
  std::printf("ratio PostgreSQL offset cache/psql:     %.2f (reported)\n", pg.cacheOffset / pg.peerOffset);
  std::printf("ratio PostgreSQL offset kvq edit/psql:  %.2f (reported)\n", pg.kvqOffset / pg.peerOffset);
  std::printf("ratio PostgreSQL delete cache/psql:     %.2f (reported)\n", pg.cacheDelete / pg.peerDelete);
  std::printf("ratio PostgreSQL delete kvq edit/psql:  %.2f (reported)\n", pg.kvqDelete / pg.peerDelete);
  std::printf("  journal of corrections, offset batch of %d values: SQLite %.3f s (%.3f s without), PostgreSQL %.3f s "
              "(%.3f s without)\n",
              kRows, lite.journalled, lite.unjournalled, pg.journalled, pg.unjournalled);
  // A ratio of 1.5 would mean that keeping the journal makes the offset batch take half as long
  // again as it does without it.
  std::printf("ratio SQLite journalled/unjournalled batch:      %.2f (goal <= 1.5)\n", lite.journalled / lite.unjournalled);
  std::printf("ratio PostgreSQL journalled/unjournalled batch:  %.2f (goal <= 1.5)\n", pg.journalled / pg.unjournalled);
  std::printf("ratio SQLite offset cache/sqlite3:      %.2f (goal <= 5)\n", lite.cacheOffset / lite.peerOffset);
  std::printf("ratio SQLite offset kvq edit/sqlite3:   %.2f (goal <= 5)\n", lite.kvqOffset / lite.peerOffset);
  std::printf("ratio SQLite delete cache/sqlite3:      %.2f (goal <= 5)\n", lite.cacheDelete / lite.peerDelete);
  std::printf("ratio SQLite delete kvq edit/sqlite3:   %.2f (goal <= 5)\n", lite.kvqDelete / lite.peerDelete);
  // The exit code is 0 whatever the ratios; the goals are only printed and are never checked.
  return 0;
}
