// The import of 2,000,000 log-file values (KVQ_BENCH_IMPORT_ROWS for a
// quick try) through the Import dialog's engine, against each database's
// own bulk loader putting the same rows into an empty copy of the table in
// the same run: sqlite3 .import on SQLite, psql \copy on PostgreSQL, and
// psql \copy on the partitioned layout of `kvq db init --partitioned`.
// Goal: at least 0.67 times the loader's rate. The ratios are printed last.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchTiming.h"
#include "BenchAliases.h"
#include "PgTestServer.h"
#include "data/AliasCatalogue.h"
#include "data/DBConnect.h"
#include "data/Schema.h"
#include "data/SqlDateTime.h"
#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "import/ImportEngine.h"

using namespace kvq;

namespace {

// Ten stations, ST00 to ST09; WriteFiles puts them in the files and AddSites puts them in
// KV_SITES, so every imported station already has a site row.
constexpr int kStations = 10;

// Prints the reason and exits with status 1, so callers go on as if it never returned.
[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "bench_import: %s\n", text.c_str());
  std::exit(1);
}

// An unset, zero, negative or non-numeric setting gives 2,000,000 rows; "5000" gives 5000.
int Rows() {
  const char* text = std::getenv("KVQ_BENCH_IMPORT_ROWS");
  const int n = text ? std::atoi(text) : 2000000;
  return n > 0 ? n : 2000000;
}

void Exec(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql)) Fail(sql.toStdString() + ": " + q.lastError().text().toStdString());
}

// The first column of the first row as text; a failing query or one with no rows ends the run.
// Callers compare COUNT(*) with std::to_string(rows).
std::string One(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql) || !q.next()) Fail(sql.toStdString() + ": " + q.lastError().text().toStdString());
  return q.value(0).toString().toStdString();
}

// The same rows as a log file (for the import) and as CSV of every column
// of KV_DATA1 (for the loaders): ten stations a quarter hour apart from
// 2024 on, station after station at each time.
void WriteFiles(int rows, const std::string& log, const std::string& csv) {
  std::FILE* a = std::fopen(log.c_str(), "w");
  std::FILE* b = std::fopen(csv.c_str(), "w");
  if (!a || !b) Fail("cannot write the input files");
  const TimeTag first = EncodeTimeTag(2024, 1, 1, 0, 0, 0);
  for (int i = 0; i < rows; ++i) {
    // Each quarter hour holds kStations consecutive rows: i = 23 gives 00:30 (23 / 10 = 2 steps of
    // 900 s) and station 3. At 2,000,000 rows that is 200,000 quarter hours, about 2,083 days, so
    // the last time falls in 2029.
    const TimeTag t = first + (i / kStations) * 900;
    const int station = i % kStations;
    const double value = (i % 1000) / 100.0;
    // Both lines carry the same time, station and value (0.00 to 9.99): the log as time,
    // STATION.STAGE and value with CRLF ends; the CSV as every KV_DATA1 column in table order with
    // no header, source C and equal original and edited values.
    std::fprintf(a, "%s,ST%02d.STAGE,%.2f\r\n", FormatStr("%j", t).c_str(), station, value);
    std::fprintf(b, "ST%02d,STAGE,%s,C,%.2f,%.2f,,,,,0,0,0,0,0,0\n", station,
                 DateTimeText(TimeTagToDateTime(t)).c_str(), value, value);
  }
  std::fclose(a);
  std::fclose(b);
}

void AddSites(const QSqlDatabase& db) {
  for (int s = 0; s < kStations; ++s)
    Exec(db, QStringLiteral("INSERT INTO KV_SITES (STATION_ID, ENABLED) VALUES ('ST%1', 'Y')")
                 .arg(s, 2, 10, QLatin1Char('0')));
}

// The engine into the database of the program's connection; seconds.
double Import(const std::string& log, int rows) {
  // Only engine.Run is timed; the checks after it are not. The run must end Complete with exactly
  // `rows` values written, the table must hold that many rows, and no site may be left without
  // LAST_UPDATE.
  TImportEngine engine;
  TImportOptions o;
  o.Format = kImportFormatLog;
  o.Path = log;
  o.LogPath = log + ".import-log";
  const auto a = kvqbench::Clock::now();
  const TImportSummary s = engine.Run(o, DBConnection().Database(), 4);
  const double seconds = kvqbench::Seconds(a, kvqbench::Clock::now());
  if (s.Outcome != TImportOutcome::Complete || s.ValuesWritten != rows) Fail("import: " + s.Message);
  const QSqlDatabase db = DBConnection().Database();
  if (One(db, QStringLiteral("SELECT COUNT(*) FROM KV_DATA1")) != std::to_string(rows)) Fail("import: rows missing");
  if (One(db, QStringLiteral("SELECT COUNT(*) FROM KV_SITES WHERE LAST_UPDATE IS NULL")) != "0")
    Fail("import: last updates missing");
  return seconds;  // the connection stays open for the caller
}

// The time includes starting the process. Output goes nowhere; a run past 1,800,000 ms (30
// minutes) or a nonzero exit code ends the benchmark with the client's error output.
double RunClient(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  const auto a = kvqbench::Clock::now();
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  if (!p.waitForFinished(1800000) || p.exitCode() != 0)
    Fail(program.toStdString() + " failed: " + p.readAllStandardError().toStdString());
  return kvqbench::Seconds(a, kvqbench::Clock::now());
}

struct Result {
  double ours = 0, peer = 0;
};

// Sets the shared connection that Import later reads through DBConnection().Database().
bool Connect(const std::string& alias, const std::string& user, const std::string& password) {
  TDBConnection& c = DBConnection();
  c.Alias = alias;
  c.UserName = user;
  c.Password = password;
  return c.Connect();
}

// Two separate files with the same schema and sites: the engine fills one, sqlite3 the other, so
// neither run sees the other's rows.
Result SQLite(const QTemporaryDir& dir, const std::string& log, const std::string& csv, int rows) {
  Result r;
  const std::string ours = dir.filePath("ours.sqlite").toStdString();
  const std::string peer = dir.filePath("peer.sqlite").toStdString();
  for (const std::string& path : {ours, peer}) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open()) Fail("cannot create " + path);
    std::string error;
    if (!CreateSchema(db, &error)) Fail(error);
    AddSites(db);
    db.close();
    // The handle is reset before removeDatabase, since Qt warns about removing a connection that
    // is still in use and the name "bench-make" is reused on the next pass.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
  }
  if (const std::string error = kvqbench::SaveSqliteAlias(ours); !error.empty()) Fail(error);
  if (!Connect("BENCH_SQLITE", "", "")) Fail("cannot connect to " + ours);
  r.ours = Import(log, rows);
  DBConnection().Disconnect();
  // sqlite3 runs each argument after the file as a command; KV_DATA1 already exists, so every CSV
  // line is loaded as data.
  r.peer = RunClient(QStringLiteral("sqlite3"),
                     {QString::fromStdString(peer), QStringLiteral(".mode csv"),
                      QStringLiteral(".import %1 KV_DATA1").arg(QString::fromStdString(csv))},
                     QProcessEnvironment::systemEnvironment());
  return r;
}

// The loader first, into the empty table; then the table emptied again and
// the import into it.
Result PostgreSQL(const std::string& log, const std::string& csv, int rows, bool partitioned) {
  // The public schema is dropped and made again on each call so both layouts start empty. The
  // partitioned span, 2024-01 to 2030-12, holds the default 2,000,000 rows, which end in 2029.
  std::string error = kvqbench::StartPgAlias();
  if (!error.empty()) Fail(error);
  test::TPgTestServer& pg = test::TPgTestServer::Shared();
  if (!Connect("BENCH_PG", pg.User(), pg.Password())) Fail("cannot connect to the benchmark server");
  {
    const QSqlDatabase db = DBConnection().Database();
    // Keeps DROP ... CASCADE from printing a notice for each dropped object.
    Exec(db, QStringLiteral("SET client_min_messages TO WARNING"));
    Exec(db, QStringLiteral("DROP SCHEMA IF EXISTS public CASCADE"));
    Exec(db, QStringLiteral("CREATE SCHEMA public"));
    const bool made = partitioned ? CreatePartitionedSchema(db, TMonthSpan{2024, 1, 2030, 12}, &error)
                                  : CreateSchema(db, &error);
    if (!made) Fail(error);
    AddSites(db);
  }
  // psql from the PATH, else from the test server's own binaries.
  QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
  if (psql.isEmpty()) psql = QString::fromStdString(pg.BinDir() + "/psql");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // PGPASSWORD lets psql log in without prompting.
  env.insert(QStringLiteral("PGPASSWORD"), QString::fromStdString(pg.Password()));
  Result r;
  // -X skips the user's psqlrc and ON_ERROR_STOP=1 turns a failed \copy into a nonzero exit, which
  // RunClient reports. \copy reads the CSV on the client side.
  r.peer = RunClient(psql,
                     {QStringLiteral("-h"), QString::fromStdString(pg.Host()), QStringLiteral("-p"),
                      QString::number(pg.Port()), QStringLiteral("-U"), QString::fromStdString(pg.User()),
                      QStringLiteral("-d"), QString::fromStdString(pg.Database()), QStringLiteral("-X"),
                      QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                      QStringLiteral("-c"),
                      QStringLiteral("\\copy KV_DATA1 FROM '%1' WITH (FORMAT csv)").arg(QString::fromStdString(csv))},
                     env);
  {
    const QSqlDatabase db = DBConnection().Database();
    // The loader's row count is checked, then only KV_DATA1 is emptied, so the sites stay.
    // CHECKPOINT is run before the import starts.
    if (One(db, QStringLiteral("SELECT COUNT(*) FROM KV_DATA1")) != std::to_string(rows)) Fail("psql: rows missing");
    Exec(db, QStringLiteral("TRUNCATE KV_DATA1"));
    Exec(db, QStringLiteral("CHECKPOINT"));
  }
  r.ours = Import(log, rows);
  DBConnection().Disconnect();
  return r;
}

}  // namespace

// Both input files are written once and reused by all three runs. A ratio of loader time over
// import time equals the import's rate over the loader's: a 3 s loader against a 4 s import gives
// 0.75, above the 0.67 goal.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) Fail("no temporary folder");
  // Aliases saved by the benchmark go to a file inside the temporary folder.
  SetAliasesFilePath(dir.filePath("aliases.ini").toStdString());
  const int rows = Rows();
  const std::string log = dir.filePath("values.log").toStdString();
  const std::string csv = dir.filePath("values.csv").toStdString();
  WriteFiles(rows, log, csv);
  std::printf("Import of %d log-file values (one run each)\n", rows);
  const Result lite = SQLite(dir, log, csv, rows);
  std::printf("  SQLite          import %.3f s (%.0f values/s)   sqlite3 .import %.3f s\n", lite.ours,
              rows / lite.ours, lite.peer);
  const Result plain = PostgreSQL(log, csv, rows, false);
  std::printf("  PostgreSQL      import %.3f s (%.0f values/s)   psql \\copy %.3f s\n", plain.ours, rows / plain.ours,
              plain.peer);
  const Result parts = PostgreSQL(log, csv, rows, true);
  std::printf("  PG partitioned  import %.3f s (%.0f values/s)   psql \\copy %.3f s\n", parts.ours, rows / parts.ours,
              parts.peer);
  // The shared server is kept through both PostgreSQL runs and destroyed only after them.
  test::TPgTestServer::Shared().Destroy();
  std::printf("ratio import/sqlite3 .import rate:             %.2f (goal >= 0.67)\n", lite.peer / lite.ours);
  std::printf("ratio import/psql \\copy rate:                  %.2f (goal >= 0.67)\n", plain.peer / plain.ours);
  std::printf("ratio import/psql \\copy rate, partitioned:     %.2f (goal >= 0.67)\n", parts.peer / parts.ours);
  return 0;
}
