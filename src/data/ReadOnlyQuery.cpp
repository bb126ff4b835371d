/*
 * Runs a statement whose text may come from the user so that it can only read, choosing the guard
 * by driver. PostgreSQL goes through the libpq handle inside a read-only transaction with a server
 * timeout. An SQLite file is reopened read-only through the SQLite library with a deadline and
 * length limits, an in-memory SQLite database runs on the caller's connection with query_only
 * switched on and then restored, and other drivers run as they are. Each path wraps the current
 * row in a TReadOnlyRow that is reused and handed to the callback once per row.
 */
#include "data/ReadOnlyQuery.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <memory>

#include <libpq-fe.h>

#include "data/NativeHandles.h"
#include <sqlite3.h>

#include "data/FilterReading.h"
#include "data/SqlFailure.h"

namespace kvq {

namespace {

// The one timeout message, shared by the PostgreSQL cancel and the SQLite deadline so that both
// read alike.
std::string TimedOut(int seconds) {
  return "The statement ran longer than " + std::to_string(seconds) + " seconds and was stopped.";
}

// ---- PostgreSQL -----------------------------------------------------------

class PgRow final : public TReadOnlyRow {
 public:
  explicit PgRow(const PGresult* res) : res_(res) {}
  int Row = 0;

  // A linear, case-insensitive scan in which the first match wins, so with two columns of the same
  // name only the leftmost can be reached.
  int IndexOf(const char* name) const override {
    for (int c = 0; c < PQnfields(res_); ++c)
      if (qstricmp(PQfname(res_, c), name) == 0) return c;
    return -1;
  }

  QVariant Value(int column) const override {
    // Out-of-range columns and SQL NULL both give a null QVariant, as the interface promises.
    if (column < 0 || column >= PQnfields(res_) || PQgetisnull(res_, Row, column)) return QVariant();
    const char* v = PQgetvalue(res_, Row, column);
    const QByteArray text(v, PQgetlength(res_, Row, column));
    switch (PQftype(res_, column)) {
      case 16:  // bool
        return QVariant(text == "t");
      case 20:  // int8
      case 21:  // int2
      case 23:  // int4
        return QVariant(text.toLongLong());
      case 700:   // float4
      case 701:   // float8
      case 1700: {  // numeric
        bool ok = false;
        const double d = text.toDouble(&ok);
        return ok ? QVariant(d) : QVariant(QString::fromUtf8(text));
      }
      default:
        return QVariant(QString::fromUtf8(text));
    }
  }

 private:
  const PGresult* res_;
};

bool RunPostgres(const QSqlDriver* driver, PGconn* pg, const std::string& sql,
                 const std::function<void(const TReadOnlyRow&)>& row, std::string* error, int seconds) {
  // A transaction of someone else's would be rolled back with ours, and
  // would not be read-only: refuse rather than run unguarded.
  if (PQtransactionStatus(pg) != PQTRANS_IDLE) {
    if (error) *error = "A database transaction is open; the statement was not run.";
    return false;
  }
  // The timeout is in milliseconds, so 30 seconds becomes 30000. SET LOCAL lasts only until the
  // transaction ends, so the final ROLLBACK also takes both settings down.
  const std::string guard = "BEGIN TRANSACTION READ ONLY; SET LOCAL statement_timeout = " +
                            std::to_string(seconds * 1000) +
                            "; SET LOCAL standard_conforming_strings = on";
  {
    const PgResult begun(PQexec(pg, guard.c_str()));
    if (PQresultStatus(begun.res) != PGRES_COMMAND_OK) {
      if (error) *error = PgFailure(driver, pg, begun.res);
      // If BEGIN ran but a SET failed, the connection is left inside a failed transaction, so it
      // is rolled back to idle; otherwise every later call would be refused by the idle check.
      if (PQtransactionStatus(pg) != PQTRANS_IDLE) PQclear(PQexec(pg, "ROLLBACK"));
      return false;
    }
  }
  bool ok = true;
  {
    // the extended protocol: the server refuses a text of two statements
    const PgResult answer(PQexecParams(pg, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (PQresultStatus(answer.res) != PGRES_TUPLES_OK) {
      // SQLSTATE 57014 is the cancel raised by statement_timeout, so only that state is reported
      // as a timeout and every other failure gets the server's text.
      const char* state = PQresultErrorField(answer.res, PG_DIAG_SQLSTATE);
      if (error)
        *error = state && qstrcmp(state, "57014") == 0 ? TimedOut(seconds) : PgFailure(driver, pg, answer.res);
      ok = false;
    } else {
      // One PgRow is reused with its Row index advanced, so a callback must not keep the reference
      // past its call.
      PgRow r(answer.res);
      for (r.Row = 0; r.Row < PQntuples(answer.res); ++r.Row) row(r);
    }
  }
  // The transaction is always rolled back, on success and on failure alike, since a read-only
  // transaction has nothing to commit and the connection must be idle again for the next call.
  PQclear(PQexec(pg, "ROLLBACK"));
  return ok;
}

// ---- SQLite and others ----------------------------------------------------

class QueryRow final : public TReadOnlyRow {
 public:
  explicit QueryRow(const QSqlQuery& q) : q_(q) {}
  // This must run after a successful exec; before that record_ is empty, so IndexOf finds nothing
  // and Value returns null for every column.
  void Started() { record_ = q_.record(); }

  int IndexOf(const char* name) const override { return record_.indexOf(QLatin1String(name)); }
  QVariant Value(int column) const override {
    return column >= 0 && column < record_.count() ? q_.value(column) : QVariant();
  }

 private:
  const QSqlQuery& q_;
  QSqlRecord record_;
};

// Runs one fixed statement; with `first` it also returns the first column of the first row, which
// is how the current query_only setting is read.
bool Exec(const QSqlDatabase& db, const char* sql, std::string* error, QVariant* first = nullptr) {
  QSqlQuery q(db);
  if (!q.exec(QString::fromLatin1(sql))) {
    if (error) *error = QueryFailureText(q);
    return false;
  }
  if (first) *first = q.next() ? q.value(0) : QVariant();
  return true;
}

// The statement itself, once the guard is in place. The query is gone when
// this returns, so that the guard can be taken down.
bool RunStatement(const QSqlDatabase& db, const std::string& sql, const std::function<void(const TReadOnlyRow&)>& row,
                  std::string* error) {
  QSqlQuery q(db);
  // Forward-only, because the rows are visited once in order.
  q.setForwardOnly(true);
  if (!q.exec(QString::fromStdString(sql))) {
    if (error) *error = QueryFailureText(q);
    return false;
  }
  QueryRow r(q);
  r.Started();
  while (q.next()) row(r);
  // next() also ends when the server goes away half-way through the rows
  if (QueryFailed(q)) {
    if (error) *error = QueryFailureText(q);
    return false;
  }
  return true;
}

// Passed tells a deadline stop apart from any other interrupt once a step fails.
struct Deadline {
  std::chrono::steady_clock::time_point Until;
  bool Passed = false;
};

// Called by SQLite between virtual machine steps; a nonzero return interrupts the statement, which
// then fails with SQLITE_INTERRUPT.
int StopAfterDeadline(void* data) {
  auto* deadline = static_cast<Deadline*>(data);
  if (std::chrono::steady_clock::now() < deadline->Until) return 0;
  deadline->Passed = true;
  return 1;
}

class SqliteRow final : public TReadOnlyRow {
 public:
  explicit SqliteRow(sqlite3_stmt* statement) : statement_(statement) {}

  int IndexOf(const char* name) const override {
    for (int c = 0; c < sqlite3_column_count(statement_); ++c)
      if (qstricmp(sqlite3_column_name(statement_, c), name) == 0) return c;
    return -1;
  }

  QVariant Value(int column) const override {
    if (column < 0 || column >= sqlite3_column_count(statement_)) return QVariant();
    switch (sqlite3_column_type(statement_, column)) {
      case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(statement_, column)));
      case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement_, column));
      case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                                          sqlite3_column_bytes(statement_, column)));
      case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement_, column)),
                                   sqlite3_column_bytes(statement_, column)));
      default:
        return QVariant();
    }
  }

 private:
  sqlite3_stmt* statement_;
};

// On a connection of its own opened read-only, through SQLite's own
// interface: not even a statement that slipped past every check could write
// through it, a second statement in the text is refused, and the statement
// is stopped after `seconds`.
bool RunSqliteReadOnly(const QString& file, const std::string& sql,
                       const std::function<void(const TReadOnlyRow&)>& row, std::string* error, int seconds) {
  sqlite3* db = nullptr;
  const auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  const QByteArray path = file.toUtf8();
  if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // The handle is null only when SQLite could not allocate one; otherwise it carries the error
    // message and must still be closed.
    const std::string text = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return fail(path.toStdString() + ": " + text);
  }
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
  sqlite3_busy_timeout(db, 10000);
  // The handler runs between steps, never inside one function call: texts
  // of at most 1 MB keep the slowest call (INSTR of two such texts) to
  // seconds, and a text grown by nested REPLACE fails at once instead of
  // taking gigabytes.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1000000);
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
  Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(seconds)};
  // The handler is checked every 10000 virtual machine instructions, so a stop lands shortly after
  // the deadline passes rather than exactly on it.
  sqlite3_progress_handler(db, 10000, StopAfterDeadline, &deadline);
  const auto failure = [&](int code) {
    if (deadline.Passed) return TimedOut(seconds);
    if (code == SQLITE_TOOBIG) return std::string("A text in the statement grew longer than 1 MB; the statement was stopped.");
    return std::string(sqlite3_errmsg(db));
  };

  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  int code = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
  // The finalizer is set up before the code is checked, so a failed prepare still frees whatever
  // was created.
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(statement, sqlite3_finalize);
  if (code != SQLITE_OK) return fail(failure(code));
  // A null statement with SQLITE_OK means the text held only blanks or comments.
  if (!statement) return fail("No statement to run.");
  // Any text left after the first statement, other than whitespace, is refused; for example
  // "SELECT 1; SELECT 2" fails here before anything runs.
  if (tail && QByteArray(tail).trimmed().size() > 0) return fail("Only one statement at a time can be run.");
  SqliteRow r(statement);
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) row(r);
  // After a deadline stop the code is SQLITE_INTERRUPT and deadline.Passed is set, so failure()
  // reports the timeout instead of SQLite's interrupt text.
  if (code != SQLITE_DONE) return fail(failure(code));
  return true;
}

}  // namespace

bool RunReadOnly(const QSqlDatabase& db, const std::string& sql, const std::function<void(const TReadOnlyRow&)>& row,
                 std::string* error, int seconds) {
  const QSqlDriver* driver = db.driver();
  if (driver && db.driverName() == QLatin1String("QPSQL")) {
    PGconn* pg = PgConnection(driver);
    if (!pg || PQstatus(pg) != CONNECTION_OK) {
      if (error)
        *error = DatabaseFailureText(driver, QSqlError(QString(), QStringLiteral("no connection to the server"),
                                                       QSqlError::ConnectionError));
      return false;
    }
    return RunPostgres(driver, pg, sql, row, error, seconds);
  }
  if (driver && db.driverName() == QLatin1String("QSQLITE")) {
    const QString file = db.databaseName();
    // Only a plain file name can be reopened as a second, read-only connection; an empty name,
    // ":memory:" or a "file:" URI fall back to the shared connection guarded by query_only.
    if (!file.isEmpty() && file != QLatin1String(":memory:") && !file.startsWith(QLatin1String("file:")))
      return RunSqliteReadOnly(file, sql, row, error, seconds);
    QVariant before;
    // The previous setting is saved so that restoring it keeps a query_only the caller had already
    // set; a saved 1 is set back to ON, not OFF.
    if (!Exec(db, "PRAGMA query_only", error, &before)) return false;
    if (!Exec(db, "PRAGMA query_only = ON", error)) return false;
    const bool ok = RunStatement(db, sql, row, error);
    // Restoring is attempted even when the statement failed, and its own failure is ignored so
    // that it cannot replace the statement's error.
    Exec(db, before.toInt() != 0 ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF", nullptr);
    return ok;
  }
  return RunStatement(db, sql, row, error);
}

TFilterColumns FilterTableColumns(const QSqlDatabase& db) {
  TFilterColumns columns;
  // Each table name is paired with the list its column names are appended to.
  for (auto [table, list] : {std::pair{"KV_SITES", &columns.Sites}, std::pair{"KV_SITESENSORS", &columns.Sensors}}) {
    // PostgreSQL keeps the unquoted names of the schema in lower case
    QSqlRecord record = db.record(QLatin1String(table));
    // When the upper-case lookup finds no table, the lower-case name is tried.
    if (record.isEmpty()) record = db.record(QString::fromLatin1(table).toLower());
    for (int i = 0; i < record.count(); ++i) list->push_back(record.fieldName(i).toUpper().toStdString());
  }
  return columns;
}

}  // namespace kvq
