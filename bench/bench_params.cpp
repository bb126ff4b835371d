// Loading the sensor and the station parameter windows' content (the
// models' LoadSensorParms and LoadStationParms, which is what the windows
// run on a tree selection; and the sensor window itself on top) for the
// demo network's river stage KSL010.STAGE, on SQLite and on PostgreSQL,
// against the same statements run by the database's own client (sqlite3,
// psql) in the same run on the same database. Each side runs the load
// kLoads times in one process, so the client's start-up is spread as ours
// is. Goal: the loads at most 3x the client's time (the window's figure,
// which adds the filling of its controls, is reported). The ratios are
// printed last.
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchTiming.h"
#include "BenchAliases.h"
#include "PgTestServer.h"
#include "data/AliasCatalogue.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "data/DemoDatabase.h"
#include "data/Schema.h"
#include "params/SensorDatabaseParms.h"
#include "params/SensorParms.h"
#include "params/StationParms.h"

using namespace kvq;

namespace {

// Print divides every total by this to give a per-load figure, and WriteScript repeats the
// statements this many times, so the client's script holds as many loads as our loop runs.
constexpr int kLoads = 300;
// Each timing is the best of this many runs, and each run does kLoads loads.
constexpr int kRuns = 3;
constexpr const char* kStation = "KSL010";
constexpr const char* kSensor = "STAGE";

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "bench_params: %s\n", text.c_str());
  std::exit(1);
}

// The statements of one sensor load and of one station load, with the
// values in place of the parameters, as a client script.
QString SensorScript() {
  // The station and sensor are pasted in as quoted literals through arg(): %1 is the station and
  // %2 the sensor. The script is text handed to a command-line client, which has no bind
  // parameters.
  return QStringLiteral(
             "SELECT * FROM KV_SITESENSORS WHERE STE_STATION_ID = '%1' AND SENSORNAME = '%2';\n"
             "SELECT * FROM KV_SITESENSORSDECODE WHERE STATION = '%1' AND SENSOR = '%2' ORDER BY TOPIC, STATION, "
             "SENSOR, SEQNUM DESC;\n"
             "SELECT * FROM KV_SITESENSORSDECODE WHERE STATION = '%1' AND SENSOR = '%2' AND TOPIC = 'GOESTimed' "
             "ORDER BY TOPIC, STATION, SENSOR, SEQNUM DESC;\n")
      .arg(QLatin1String(kStation), QLatin1String(kSensor));
}
QString StationScript() {
  return QStringLiteral(
             "Select * from KV_SITES where STATION_ID = '%1';\n"
             "Select * from KV_RECORDIDS where STE_STATION_ID = '%1';\n")
      .arg(QLatin1String(kStation));
}

// Writes the statements kLoads times over into one file in the temporary folder and returns its
// path. SQLite and PostgreSQL both call this with the same file names, so the file is rewritten
// from empty each time rather than added to.
QString WriteScript(const QTemporaryDir& dir, const QString& name, const QString& statements) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail("cannot write " + path.toStdString());
  for (int i = 0; i < kLoads; ++i) f.write(statements.toUtf8());
  return path;
}

// Seconds for kLoads loads, each the best of kRuns runs; Print turns them into milliseconds per
// load.
struct Times {
  double sensor = 0, station = 0, window = 0;  // ours, kLoads loads each
  double sensorPeer = 0, stationPeer = 0;      // the client, kLoads loads each
};

// Times whatever database DBConnection is connected to at the time, so Connect must run first. A
// fresh parms object each iteration keeps one load from reusing the last one's content. The check
// for three schemes makes a load that returned less fail the bench instead of timing it.
void TimeOurs(Times& t) {
  const QSqlDatabase db = DBConnection().Database();
  t.sensor = kvqbench::Best(kRuns, [&] {
    for (int i = 0; i < kLoads; ++i) {
      TSensorParms p;
      const TParmsResult r = LoadSensorParms(db, kStation, kSensor, kSourceDatabase, p);
      if (!r.Success || !r.Found || p.SchemeCount != 3) Fail("sensor load failed: " + r.ErrorText());
    }
  });
  t.station = kvqbench::Best(kRuns, [&] {
    for (int i = 0; i < kLoads; ++i) {
      TStationParms p;
      const TParmsResult r = LoadStationParms(db, kStation, p);
      if (!r.Success || !r.Found) Fail("station load failed: " + r.ErrorText());
    }
  });
  // The window is made once, outside the timing. Clear before ShowItem makes each load fill every
  // control from empty, which is the share the window figure adds.
  TfrmSensorDatabaseParms window(nullptr);
  TStationSensorItem entry;
  entry.StationID = kStation;
  entry.SensorName = kSensor;
  t.window = kvqbench::Best(kRuns, [&] {
    for (int i = 0; i < kLoads; ++i) {
      window.Clear();
      window.ShowItem(entry);
    }
  });
  // After the last ShowItem the window must show the first of three schemes; otherwise its timing
  // measured an empty fill.
  if (window.Parms().SchemeLabel() != "1/3") Fail("the window shows no schemes");
}

// Each run starts the client once and waits up to 600,000 ms (ten minutes). Output goes to the
// null device, so writing rows to a terminal is not timed. A timeout, a crash or a nonzero exit
// stops the bench with the client's error text.
double RunClient(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  return kvqbench::Best(kRuns, [&] {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
      Fail(program.toStdString() + " failed: " + p.readAllStandardError().toStdString());
  });
}

// Fills in the shared DBConnection's alias and login before connecting. TimeOurs and the
// PostgreSQL schema steps then use this connection.
void Connect(const std::string& alias, const std::string& user, const std::string& password) {
  TDBConnection& c = DBConnection();
  c.Alias = alias;
  c.UserName = user;
  c.Password = password;
  std::string error;
  if (!c.Connect(&error)) Fail("cannot connect to " + alias + ": " + error);
}

// Our loads are timed first and the connection is closed before sqlite3 runs. sqlite3 runs the
// ".read" dot-command given after the database path, which plays the whole script.
Times SQLite(const QTemporaryDir& dir, const std::string& path) {
  if (const std::string error = kvqbench::SaveSqliteAlias(path); !error.empty()) Fail(error);
  Connect("BENCH_SQLITE", "", "");
  Times t;
  TimeOurs(t);
  DBConnection().Disconnect();
  const auto env = QProcessEnvironment::systemEnvironment();
  const QString db = QString::fromStdString(path);
  t.sensorPeer = RunClient(QStringLiteral("sqlite3"),
                           {db, QStringLiteral(".read ") + WriteScript(dir, "sensor.sql", SensorScript())}, env);
  t.stationPeer = RunClient(QStringLiteral("sqlite3"),
                            {db, QStringLiteral(".read ") + WriteScript(dir, "station.sql", StationScript())}, env);
  return t;
}

// Copies the demo's parameter tables into the server's fresh schema.
void CopyParameterTables(const std::string& demoPath, const QSqlDatabase& target) {
  {
    // The named connection and its handles live inside this block, so they are gone before
    // removeDatabase. Qt warns when a connection is removed while still in use.
    QSqlDatabase demo = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-demo"));
    demo.setDatabaseName(QString::fromStdString(demoPath));
    if (!demo.open()) Fail("cannot open the demo database");
    // A non-const copy of the handle, needed only to call transaction and commit on the target
    // connection.
    QSqlDatabase t = target;
    t.transaction();
    for (const char* table : {"KV_SITES", "KV_SITESENSORS", "KV_SITESENSORSDECODE", "KV_RECORDIDS"}) {
      QSqlQuery rows(demo);
      if (!rows.exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table))))
        Fail(rows.lastError().text().toStdString());
      QSqlQuery insert(target);
      bool prepared = false;
      while (rows.next()) {
        const QSqlRecord r = rows.record();
        // The insert is prepared from the first row's field names. A table with no rows is never
        // prepared and inserts nothing.
        if (!prepared) {
          QStringList names, marks;
          for (int i = 0; i < r.count(); ++i) {
            // Names are quoted and lowered because PostgreSQL keeps quoted names as written and
            // folds unquoted ones to lower case.
            names << "\"" + r.fieldName(i).toLower() + "\"";
            marks << QStringLiteral("?");
          }
          if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(QLatin1String(table), names.join(','), marks.join(','))))
            Fail(insert.lastError().text().toStdString());
          prepared = true;
        }
        // Values are bound by position, in the same order as the field names and marks built from
        // the first row.
        for (int i = 0; i < r.count(); ++i) insert.bindValue(i, r.value(i));
        if (!insert.exec()) Fail(std::string(table) + ": " + insert.lastError().text().toStdString());
      }
    }
    t.commit();
    demo.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench-demo"));
  // ANALYZE after the commit gives the planner statistics for the copied rows before any load is
  // timed. Its result is not checked.
  QSqlQuery analyze(target);
  analyze.exec(QStringLiteral("ANALYZE"));
}

// The schema is created fresh on the shared test server and filled from the same demo file the
// SQLite side used, so both databases hold the same rows.
Times PostgreSQL(const QTemporaryDir& dir, const std::string& demoPath) {
  std::string error = kvqbench::StartPgAlias();
  if (!error.empty()) Fail(error);
  test::TPgTestServer& pg = test::TPgTestServer::Shared();
  Connect("BENCH_PG", pg.User(), pg.Password());
  if (!CreateSchema(DBConnection().Database(), &error)) Fail(error);
  CopyParameterTables(demoPath, DBConnection().Database());
  Times t;
  TimeOurs(t);
  DBConnection().Disconnect();
  // psql is looked up on PATH first, then in the test server's bin folder.
  QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
  if (psql.isEmpty()) psql = QString::fromStdString(pg.BinDir() + "/psql");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // psql takes no password argument, so it reads it from PGPASSWORD. -X skips the user's startup
  // file, and ON_ERROR_STOP=1 makes a failed statement end psql with a nonzero exit, which
  // RunClient treats as a failure.
  env.insert(QStringLiteral("PGPASSWORD"), QString::fromStdString(pg.Password()));
  const QStringList connection = {QStringLiteral("-h"), QString::fromStdString(pg.Host()), QStringLiteral("-p"),
                                  QString::number(pg.Port()), QStringLiteral("-U"), QString::fromStdString(pg.User()),
                                  QStringLiteral("-d"), QString::fromStdString(pg.Database()), QStringLiteral("-X"),
                                  QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")};
  t.sensorPeer =
      RunClient(psql, connection + QStringList{QStringLiteral("-f"), WriteScript(dir, "sensor.sql", SensorScript())}, env);
  t.stationPeer = RunClient(
      psql, connection + QStringList{QStringLiteral("-f"), WriteScript(dir, "station.sql", StationScript())}, env);
  // The server is destroyed only after both client runs, which still need it.
  pg.Destroy();
  return t;
}

void Print(const char* name, const Times& t) {
  // Turns seconds for kLoads loads into milliseconds for one: 0.6 s over 300 loads gives 0.6 ×
  // 1000/300 = 2 ms.
  const double ms = 1000.0 / kLoads;
  std::printf("  %-10s  sensor %.3f ms  window %.3f ms  client %.3f ms   station %.3f ms  client %.3f ms\n", name,
              t.sensor * ms, t.window * ms, t.sensorPeer * ms, t.station * ms, t.stationPeer * ms);
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is used unless one is already set, so the window can be made without a
  // display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) Fail("no temporary folder");
  // Aliases are written to a file in the temporary folder, so the bench's SQLite and PostgreSQL
  // aliases go there.
  SetAliasesFilePath(dir.filePath("aliases.ini").toStdString());
  const std::string demo = dir.filePath("demo.sqlite").toStdString();
  TDemoDatabaseOptions options;
  options.Days = 1;
  std::string error;
  if (!CreateDemoDatabase(demo, options, &error)) Fail(error);

  std::printf("Loading %s.%s and station %s, per load (best of %d runs of %d loads)\n", kStation, kSensor, kStation,
              kRuns, kLoads);
  // SQLite runs before PostgreSQL; both sides read the same demo database file.
  const Times lite = SQLite(dir, demo);
  Print("SQLite", lite);
  const Times pg = PostgreSQL(dir, demo);
  Print("PostgreSQL", pg);
  // the window's own share (every control cleared, then filled) is reported
  std::printf("SQLite sensor window / client time:       %.2f (reported)\n", lite.window / lite.sensorPeer);
  std::printf("PostgreSQL sensor window / client time:   %.2f (reported)\n", pg.window / pg.sensorPeer);
  std::printf("SQLite sensor load / client time:         %.2f (goal <= 3)\n", lite.sensor / lite.sensorPeer);
  std::printf("SQLite station load / client time:        %.2f (goal <= 3)\n", lite.station / lite.stationPeer);
  std::printf("PostgreSQL sensor load / client time:     %.2f (goal <= 3)\n", pg.sensor / pg.sensorPeer);
  std::printf("PostgreSQL station load / client time:    %.2f (goal <= 3)\n", pg.station / pg.stationPeer);
  return 0;
}
