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

#include <libpq-fe.h>
#include <sqlite3.h>

#include "data/SqlFailure.h"

namespace kvq {

namespace {

std::string TimedOut(int seconds) {
  return "The statement ran longer than " + std::to_string(seconds) + " seconds and was stopped.";
}

// ---- PostgreSQL -----------------------------------------------------------

PGconn* PgConnection(const QSqlDriver* driver) {
  const QVariant handle = driver ? driver->handle() : QVariant();
  if (!handle.isValid() ||
      (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
    return nullptr;
  return *static_cast<PGconn* const*>(handle.constData());
}

// Clears a libpq result when it goes.
struct PgResult {
  PGresult* res;
  explicit PgResult(PGresult* r) : res(r) {}
  ~PgResult() { PQclear(res); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
};

// The message for a failure of libpq on `pg`, in the words the program uses
// for any failed statement (a lost connection is said as such).
std::string PgFailure(const QSqlDriver* driver, PGconn* pg, const PGresult* res) {
  const char* message = res ? PQresultErrorMessage(res) : nullptr;
  if (!message || !*message) message = PQerrorMessage(pg);
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const QSqlError error(QString(), QString::fromUtf8(message).trimmed(),
                        PQstatus(pg) == CONNECTION_BAD ? QSqlError::ConnectionError : QSqlError::StatementError,
                        QString::fromLatin1(state ? state : ""));
  return DatabaseFailureText(driver, error);
}

class PgRow final : public TReadOnlyRow {
 public:
  explicit PgRow(const PGresult* res) : res_(res) {}
  int Row = 0;

  int IndexOf(const char* name) const override {
    for (int c = 0; c < PQnfields(res_); ++c)
      if (qstricmp(PQfname(res_, c), name) == 0) return c;
    return -1;
  }

  QVariant Value(int column) const override {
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
  const std::string guard = "BEGIN TRANSACTION READ ONLY; SET LOCAL statement_timeout = " +
                            std::to_string(seconds * 1000) +
                            "; SET LOCAL standard_conforming_strings = on";
  {
    const PgResult begun(PQexec(pg, guard.c_str()));
    if (PQresultStatus(begun.res) != PGRES_COMMAND_OK) {
      if (error) *error = PgFailure(driver, pg, begun.res);
      if (PQtransactionStatus(pg) != PQTRANS_IDLE) PQclear(PQexec(pg, "ROLLBACK"));
      return false;
    }
  }
  bool ok = true;
  {
    // the extended protocol: the server refuses a text of two statements
    const PgResult answer(PQexecParams(pg, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (PQresultStatus(answer.res) != PGRES_TUPLES_OK) {
      const char* state = PQresultErrorField(answer.res, PG_DIAG_SQLSTATE);
      if (error)
        *error = state && qstrcmp(state, "57014") == 0 ? TimedOut(seconds) : PgFailure(driver, pg, answer.res);
      ok = false;
    } else {
      PgRow r(answer.res);
      for (r.Row = 0; r.Row < PQntuples(answer.res); ++r.Row) row(r);
    }
  }
  PQclear(PQexec(pg, "ROLLBACK"));
  return ok;
}

// ---- SQLite and others ----------------------------------------------------

class QueryRow final : public TReadOnlyRow {
 public:
  explicit QueryRow(const QSqlQuery& q) : q_(q) {}
  void Started() { record_ = q_.record(); }

  int IndexOf(const char* name) const override { return record_.indexOf(QLatin1String(name)); }
  QVariant Value(int column) const override {
    return column >= 0 && column < record_.count() ? q_.value(column) : QVariant();
  }

 private:
  const QSqlQuery& q_;
  QSqlRecord record_;
};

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

sqlite3* SqliteHandle(const QSqlDriver* driver) {
  const QVariant handle = driver ? driver->handle() : QVariant();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.constData());
}

struct Deadline {
  std::chrono::steady_clock::time_point Until;
  bool Passed = false;
};

int StopAfterDeadline(void* data) {
  auto* deadline = static_cast<Deadline*>(data);
  if (std::chrono::steady_clock::now() < deadline->Until) return 0;
  deadline->Passed = true;
  return 1;
}

// On a connection of its own opened read-only: not even a statement that
// slipped past every check could write through it.
bool RunSqliteReadOnly(const QString& file, const std::string& sql,
                       const std::function<void(const TReadOnlyRow&)>& row, std::string* error, int seconds) {
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("kvq-read-only-%1").arg(++serial);
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
      if (error) *error = DatabaseErrorText(db.lastError());
    } else {
      Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(seconds)};
      sqlite3* handle = SqliteHandle(db.driver());
      if (handle) sqlite3_progress_handler(handle, 10000, StopAfterDeadline, &deadline);
      ok = RunStatement(db, sql, row, error);
      if (handle) sqlite3_progress_handler(handle, 0, nullptr, nullptr);
      if (!ok && deadline.Passed && error) *error = TimedOut(seconds);
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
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
    if (!file.isEmpty() && file != QLatin1String(":memory:") && !file.startsWith(QLatin1String("file:")))
      return RunSqliteReadOnly(file, sql, row, error, seconds);
    QVariant before;
    if (!Exec(db, "PRAGMA query_only", error, &before)) return false;
    if (!Exec(db, "PRAGMA query_only = ON", error)) return false;
    const bool ok = RunStatement(db, sql, row, error);
    Exec(db, before.toInt() != 0 ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF", nullptr);
    return ok;
  }
  return RunStatement(db, sql, row, error);
}

}  // namespace kvq
