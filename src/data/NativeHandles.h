// The database libraries' own connections under Qt's drivers, for the paths
// that talk to SQLite or libpq directly (batches, read-only filters, fast
// reads), and libpq's results cleared when they go.
#pragma once

#include <string>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace kvq {

// libpq's connection behind a QPSQL driver, else null. Qt names the type by
// the struct behind libpq's typedef.
inline PGconn* PgConnection(const QSqlDriver* driver) {
  const QVariant handle = driver ? driver->handle() : QVariant();
  if (!handle.isValid() ||
      (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
    return nullptr;
  return *static_cast<PGconn* const*>(handle.constData());
}

// SQLite's connection behind a QSQLITE driver, else null.
inline sqlite3* SqliteHandle(const QSqlDatabase& db) {
  const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.constData());
}

// The message for a failure of libpq on `pg` (`res` the failed result, or
// null), in the words the program uses for any failed statement (a lost
// connection is said as such).
std::string PgFailure(const QSqlDriver* driver, PGconn* pg, const PGresult* res);

// Clears a libpq result when it goes.
struct PgResult {
  PGresult* res;
  explicit PgResult(PGresult* r) : res(r) {}
  ~PgResult() { PQclear(res); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
};

}  // namespace kvq
