// The view data cache loading 1,000,000 KV_DATA1 rows of one sensor, on
// SQLite and on PostgreSQL, against each database's own client producing the
// same query's rows in the same run (sqlite3 to /dev/null, psql \copy to
// /dev/null). Goals: at most 2x the client's time; at most 24 bytes of cache
// per point. Then `kvq values --alias` printing the sensor's rows, one line
// a row, against the client printing the rows of the same statement
// (sqlite3, psql -A -t), both to /dev/null: at most 1x (the cache's load
// at most 0.5x sqlite3's). And the daily statistics of the rows through
// `kvq stats --alias` against pandas reading the same rows (read_sql; psql's
// COPY for PostgreSQL) and resampling per day, whole processes each: at
// least 2x. The ratios are printed last.
#include <malloc.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>

#include "BenchTiming.h"
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchAliases.h"
#include "PgTestServer.h"
#include "data/AliasCatalogue.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/Schema.h"
#include "data/SqlDateTime.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"

using namespace kvq;
using Clock = kvqbench::Clock;

namespace {

constexpr int kRows = 1000000;
constexpr int kRuns = 3;

using kvqbench::Seconds;

template <class F>
double Best(F f) {
  return kvqbench::Best(kRuns, f);
}

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "bench_dbcache: %s\n", text.c_str());
  std::exit(1);
}

void Exec(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql)) Fail(sql.toStdString() + ": " + q.lastError().text().toStdString());
}

// The rows: one sensor every 15 minutes from 1990 on (about 28.5 years),
// and a neighbour sensor the query must skip. Functions, not constants: the
// time base may not be initialised yet while static objects are made.
DateTimeValue First() { return TimeTagToDateTime(EncodeTimeTag(1990, 1, 1, 0, 0, 0)); }
DateTimeValue Last() { return First() + (kRows - 1) / 96.0; }

std::string Query() {
  return "SELECT * FROM KV_DATA1 WHERE (STATION_ID='ST1') AND (SENSORNAME='STAGE') AND ('" + DateTimeText(First()) +
         "' <= TIME_TAG) AND (TIME_TAG <='" + DateTimeText(Last()) + "') ORDER BY TIME_TAG ";
}

struct Result {
  double ours = 0;
  double peer = 0;
  double bytesPerPoint = 0;
  int points = 0;
  double kvq = 0;        // kvq values --alias
  double peerPrint = 0;  // the client printing the rows
  double kvqStats = 0;   // kvq stats --alias, daily
  double pandasStats = 0;  // pandas reading the rows and resampling per day
};

// The sensor's station and sensor rows, which kvq reads for its interval and
// decimals.
void AddSiteRows(const QSqlDatabase& db) {
  Exec(db, QStringLiteral("INSERT INTO KV_SITES (STATION_ID, ENABLED, REPORTING_INTERVAL) VALUES ('ST1', 'Y', 1)"));
  Exec(db, QStringLiteral("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED, RIGHT_DIGIT) VALUES "
                          "('ST1', 'STAGE', 'Y', 2)"));
}

// The statement kvq runs for the sensor: every column of its rows.
std::string PrintQuery() { return Query(); }

// kvq values --alias over the whole sensor, its lines to /dev/null; with
// `daily`, kvq stats --alias of every day instead.
double RunKvq(const std::string& alias, const std::string& user, const std::string& password, bool daily = false) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KVQ_PASSWORD"), QString::fromStdString(password));
  const QString kvq = QCoreApplication::applicationDirPath() + QStringLiteral("/kvq");
  return kvqbench::Best(kRuns, [&] {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    QStringList args{daily ? QStringLiteral("stats") : QStringLiteral("values"),
                     QStringLiteral("--alias"),
                     QString::fromStdString(alias),
                     QStringLiteral("--user"),
                     QString::fromStdString(user),
                     QStringLiteral("--aliases"),
                     QString::fromStdString(AliasesFilePath()),
                     QStringLiteral("--from"),
                     QString::fromStdString(FormatStr("%j", DateTimeToTimeTag(First()))),
                     QStringLiteral("--to"),
                     QString::fromStdString(FormatStr("%j", DateTimeToTimeTag(Last())))};
    if (daily) args << QStringLiteral("--interval") << QStringLiteral("86400");
    args << QStringLiteral("ST1.STAGE");
    p.start(kvq, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
      Fail("kvq failed: " + p.readAllStandardError().toStdString());
  });
}

// Loads the sensor through the cache; time, points and heap bytes per point.
Result LoadThroughCache(const std::string& alias, const std::string& user, const std::string& password) {
  TDBConnection& c = DBConnection();
  c.Alias = alias;
  c.UserName = user;
  c.Password = password;
  if (!c.Connect()) Fail("cannot connect to " + alias);
  TDataFileStationSensor request;
  request.Start = DateTimeToTimeTag(First());
  request.End = DateTimeToTimeTag(Last());
  auto* group = request.AddItem(std::make_unique<TDataFileStationSensorItem>());
  group->Stations = {"ST1"};
  group->Sensors = {"STAGE"};
  Result r;
  TDBViewDataCache& cache = ViewDataCache();
  r.ours = Best([&] {
    cache.Clear();
    cache.LoadSensorData(request);
  });
  cache.Clear();
  const std::size_t before = mallinfo2().uordblks;
  cache.LoadSensorData(request);
  const std::size_t after = mallinfo2().uordblks;
  r.points = cache.Items(0).Count();
  if (r.points != kRows) Fail("loaded " + std::to_string(r.points) + " points instead of " + std::to_string(kRows));
  r.bytesPerPoint = static_cast<double>(after - before) / r.points;
  cache.Clear();
  c.Disconnect();
  return r;
}

// The pandas peer of the daily statistics, and the statement a pandas user
// would write for it: the two columns it needs, not every column.
QString PandasScript() { return QStringLiteral(KVQ_BENCH_DIR "/pandas_dbstats.py"); }
QString PandasQuery() {
  QString q = QString::fromStdString(Query());
  return q.replace(QStringLiteral("SELECT *"), QStringLiteral("SELECT TIME_TAG, ED_VALUE"));
}

double RunClient(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  return Best([&] {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
      Fail(program.toStdString() + " failed: " + p.readAllStandardError().toStdString());
  });
}

Result SQLite(const QTemporaryDir& dir) {
  const std::string path = dir.filePath("bench.sqlite").toStdString();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open()) Fail("cannot create " + path);
    std::string error;
    if (!CreateSchema(db, &error)) Fail(error);
    for (const char* sensor : {"FLOW", "STAGE"}) {
      Exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) "
                              "SELECT 'ST1', '%2', strftime('%Y-%m-%d %H:%M:%f', '1990-01-01', '+' || (i * 900) || "
                              "' seconds'), 'S', (i % 1000) / 100.0, (i % 1000) / 100.0 FROM n")
                   .arg(kRows - 1)
                   .arg(QString::fromLatin1(sensor)));
    }
    AddSiteRows(db);
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
  if (const std::string error = kvqbench::SaveSqliteAlias(path); !error.empty()) Fail(error);
  Result r = LoadThroughCache("BENCH_SQLITE", "", "");
  r.peer = RunClient(QStringLiteral("sqlite3"), {QString::fromStdString(path), QString::fromStdString(Query())},
                     QProcessEnvironment::systemEnvironment());
  r.kvq = RunKvq("BENCH_SQLITE", "", "");
  r.peerPrint = RunClient(QStringLiteral("sqlite3"), {QString::fromStdString(path), QString::fromStdString(PrintQuery())},
                          QProcessEnvironment::systemEnvironment());
  r.kvqStats = RunKvq("BENCH_SQLITE", "", "", true);
  r.pandasStats = RunClient(QStringLiteral("/usr/bin/python3"),
                            {PandasScript(), QStringLiteral("sqlite"), QString::fromStdString(path), PandasQuery()},
                            QProcessEnvironment::systemEnvironment());
  return r;
}

Result PostgreSQL() {
  std::string error = kvqbench::StartPgAlias();
  if (!error.empty()) Fail(error);
  test::TPgTestServer& pg = test::TPgTestServer::Shared();
  {
    TDBConnection& c = DBConnection();
    c.Alias = "BENCH_PG";
    c.UserName = pg.User();
    c.Password = pg.Password();
    if (!c.Connect()) Fail("cannot connect to the benchmark server");
    {
      const QSqlDatabase db = c.Database();
      if (!CreateSchema(db, &error)) Fail(error);
      for (const char* sensor : {"FLOW", "STAGE"}) {
        Exec(db, QStringLiteral("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, "
                                "ED_VALUE) SELECT 'ST1', '%2', TIMESTAMP '1990-01-01' + i * INTERVAL '15 minutes', "
                                "'S', (i % 1000) / 100.0, (i % 1000) / 100.0 FROM generate_series(0, %1) AS i")
                     .arg(kRows - 1)
                     .arg(QString::fromLatin1(sensor)));
      }
      AddSiteRows(db);
      Exec(db, QStringLiteral("VACUUM ANALYZE KV_DATA1"));
    }
    c.Disconnect();
  }
  Result r = LoadThroughCache("BENCH_PG", pg.User(), pg.Password());
  QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
  if (psql.isEmpty()) psql = QString::fromStdString(pg.BinDir() + "/psql");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PGPASSWORD"), QString::fromStdString(pg.Password()));
  r.peer = RunClient(psql,
                     {QStringLiteral("-h"), QString::fromStdString(pg.Host()), QStringLiteral("-p"),
                      QString::number(pg.Port()), QStringLiteral("-U"), QString::fromStdString(pg.User()),
                      QStringLiteral("-d"), QString::fromStdString(pg.Database()), QStringLiteral("-X"),
                      QStringLiteral("-q"), QStringLiteral("-c"),
                      QStringLiteral("\\copy (%1) to /dev/null").arg(QString::fromStdString(Query()))},
                     env);
  r.kvq = RunKvq("BENCH_PG", pg.User(), pg.Password());
  r.peerPrint = RunClient(psql,
                          {QStringLiteral("-h"), QString::fromStdString(pg.Host()), QStringLiteral("-p"),
                           QString::number(pg.Port()), QStringLiteral("-U"), QString::fromStdString(pg.User()),
                           QStringLiteral("-d"), QString::fromStdString(pg.Database()), QStringLiteral("-X"),
                           QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-F,"),
                           QStringLiteral("-c"), QString::fromStdString(PrintQuery())},
                          env);
  r.kvqStats = RunKvq("BENCH_PG", pg.User(), pg.Password(), true);
  r.pandasStats = RunClient(QStringLiteral("/usr/bin/python3"),
                            {PandasScript(), QStringLiteral("psql"),
                             QStringLiteral("%1 -h %2 -p %3 -U %4 -d %5 -X -q")
                                 .arg(psql, QString::fromStdString(pg.Host()), QString::number(pg.Port()),
                                      QString::fromStdString(pg.User()), QString::fromStdString(pg.Database())),
                             PandasQuery()},
                            env);
  pg.Destroy();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) Fail("no temporary folder");
  SetAliasesFilePath(dir.filePath("aliases.ini").toStdString());
  std::printf("LoadSensorData of %d KV_DATA1 rows of one sensor (best of %d)\n", kRows, kRuns);
  const Result lite = SQLite(dir);
  std::printf("  SQLite      cache %.3f s   sqlite3 %.3f s   %.1f bytes/point\n", lite.ours, lite.peer,
              lite.bytesPerPoint);
  const Result pg = PostgreSQL();
  std::printf("  PostgreSQL  cache %.3f s   psql \\copy %.3f s   %.1f bytes/point\n", pg.ours, pg.peer,
              pg.bytesPerPoint);
  std::printf("kvq values --alias of the %d rows (best of %d)\n", kRows, kRuns);
  std::printf("  SQLite      kvq %.3f s   sqlite3 %.3f s\n", lite.kvq, lite.peerPrint);
  std::printf("  PostgreSQL  kvq %.3f s   psql %.3f s\n", pg.kvq, pg.peerPrint);
  std::printf("daily statistics of the %d rows, whole process (best of %d)\n", kRows, kRuns);
  std::printf("  SQLite      kvq stats %.3f s   pandas read_sql + resample %.3f s\n", lite.kvqStats, lite.pandasStats);
  std::printf("  PostgreSQL  kvq stats %.3f s   psql COPY + pandas %.3f s\n", pg.kvqStats, pg.pandasStats);
  std::printf("ratio kvq values/sqlite3:         %.2f (goal <= 1)\n", lite.kvq / lite.peerPrint);
  std::printf("ratio kvq values/psql:            %.2f (goal <= 1)\n", pg.kvq / pg.peerPrint);
  std::printf("ratio SQLite cache/sqlite3:       %.2f (goal <= 0.5)\n", lite.ours / lite.peer);
  std::printf("ratio PostgreSQL cache/psql:      %.2f (goal <= 2)\n", pg.ours / pg.peer);
  std::printf("daily stats, pandas/kvq SQLite:   %.2f (goal >= 2)\n", lite.pandasStats / lite.kvqStats);
  std::printf("daily stats, pandas/kvq psql:     %.2f (goal >= 2)\n", pg.pandasStats / pg.kvqStats);
  std::printf("cache bytes per point:            %.1f / %.1f (goal <= 24)\n", lite.bytesPerPoint, pg.bytesPerPoint);
  return 0;
}
