#include "data/ReadOnlyQuery.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <libpq-fe.h>

#include "data/SqlFailure.h"

namespace kvq {

namespace {

PGconn* PgConnection(const QSqlDriver* driver) {
  const QVariant handle = driver ? driver->handle() : QVariant();
  if (!handle.isValid() ||
      (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
    return nullptr;
  return *static_cast<PGconn* const*>(handle.constData());
}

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
bool RunStatement(const QSqlDatabase& db, const std::string& sql, const std::function<void(const QSqlQuery&)>& row,
                  std::string* error) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.exec(QString::fromStdString(sql))) {
    if (error) *error = QueryFailureText(q);
    return false;
  }
  while (q.next()) row(q);
  // next() also ends when the server goes away half-way through the rows
  if (QueryFailed(q)) {
    if (error) *error = QueryFailureText(q);
    return false;
  }
  return true;
}

}  // namespace

bool RunReadOnly(const QSqlDatabase& db, const std::string& sql, const std::function<void(const QSqlQuery&)>& row,
                 std::string* error) {
  const QSqlDriver* driver = db.driver();
  if (driver && db.driverName() == QLatin1String("QPSQL")) {
    // A transaction of someone else's would be rolled back with ours, and
    // would not be read-only: refuse rather than run unguarded.
    PGconn* pg = PgConnection(driver);
    if (pg && PQtransactionStatus(pg) != PQTRANS_IDLE) {
      if (error) *error = "A database transaction is open; the statement was not run.";
      return false;
    }
    if (!Exec(db, "BEGIN TRANSACTION READ ONLY", error)) return false;
    const bool ok = RunStatement(db, sql, row, error);
    Exec(db, "ROLLBACK", nullptr);
    return ok;
  }
  if (driver && db.driverName() == QLatin1String("QSQLITE")) {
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
