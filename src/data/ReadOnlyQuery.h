// Running a statement whose text is partly the user's own (a filter typed
// into a filter file) so that it can read but never change the database.
#pragma once

#include <functional>
#include <string>

#include <QtCore/qglobal.h>

QT_FORWARD_DECLARE_CLASS(QSqlDatabase)
QT_FORWARD_DECLARE_CLASS(QSqlQuery)

namespace kvq {

// Runs `sql` on `db` read-only and calls `row` with the query standing on
// each row in turn. PostgreSQL runs it in a read-only transaction that is
// rolled back afterwards; SQLite with "PRAGMA query_only" on, set back to
// what it was afterwards. Other drivers run it as it is. False with the
// database's message in `error` when the guard cannot be put in place (for
// example a PostgreSQL transaction already open) or the statement fails,
// also half-way through the rows (the rows handed on so far stay handed on).
bool RunReadOnly(const QSqlDatabase& db, const std::string& sql, const std::function<void(const QSqlQuery&)>& row,
                 std::string* error);

}  // namespace kvq
