// Running a statement whose text is partly the user's own (a filter from a
// filter file) so that it can read but never change the database, and does
// not run for ever.
#pragma once

#include <functional>
#include <string>

#include <QtCore/qglobal.h>

QT_FORWARD_DECLARE_CLASS(QSqlDatabase)
QT_FORWARD_DECLARE_CLASS(QVariant)

namespace kvq {

struct TFilterColumns;

// Seconds a read-only statement may run before the database stops it.
inline constexpr int kReadOnlySeconds = 30;

// One row of a read-only statement's answer; valid during the call that
// hands it over.
class TReadOnlyRow {
 public:
  virtual ~TReadOnlyRow() = default;
  // The column named `name` (any letter case), or -1.
  virtual int IndexOf(const char* name) const = 0;
  // The value of `column`: a null QVariant for NULL or a column out of range.
  // Whole numbers come as qlonglong, other numbers as double, the rest as text
  // or as the driver gives them.
  virtual QVariant Value(int column) const = 0;
};

// Runs the single statement `sql` on `db` read-only and calls `row` for each
// row in turn:
// - PostgreSQL: one prepared statement of the extended protocol (which
//   refuses a second statement), inside "BEGIN READ ONLY" with a statement
//   timeout of `seconds` and standard_conforming_strings on (a
//   backslash in quoted text is a plain character), rolled back afterwards;
//   a transaction already open on the connection is refused, not joined.
// - SQLite: on a connection of its own opened read-only, stopped after
//   `seconds` (an in-memory database: on `db` with "PRAGMA
//   query_only" on, set back afterwards).
// - other drivers: on `db` as it is; only the caller's reading of the text
//   guards it.
// False with the database's message in `error` when the guard cannot be put
// in place or the statement fails, also half-way through the rows (the rows
// handed on so far stay handed on).
// `seconds` replaces the time limit (tests stop a statement sooner).
bool RunReadOnly(const QSqlDatabase& db, const std::string& sql, const std::function<void(const TReadOnlyRow&)>& row,
                 std::string* error, int seconds = kReadOnlySeconds);

// The columns of KV_SITES and KV_SITESENSORS on `db`, in upper case, for
// reading a filter; empty lists when the tables cannot be read.
TFilterColumns FilterTableColumns(const QSqlDatabase& db);

}  // namespace kvq
