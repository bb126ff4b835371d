/*
 * Reads the rows of a query as (time, value) pairs and hands each one to a callback, through one
 * of three paths: Qt's QSqlQuery, SQLite's own statement interface, or libpq in single-row mode.
 * Every path skips rows whose value is null, parses the texts with from_chars and
 * ParseDateTimeText, and raises EDatabaseError naming `what` when a column is missing, a field
 * cannot be read, or the query fails. Rows passed to the callback before a failure stay passed.
 * ReadNativeTimeValueRows tries SQLite first, then PostgreSQL. RowRangeParams builds the named
 * parameters that the native readers bind.
 */
#include "data/TimeValueRows.h"

#include "data/NativeHandles.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <charconv>
#include <exception>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <QSqlDatabase>
#include <QSqlDriver>

#include "data/DatabaseError.h"
#include "data/SqlDateTime.h"
#include "data/SqlDialect.h"
#include "data/SqlFailure.h"
#include "foundation/Directive.h"

namespace kvq {

namespace {

// A negative index means there is no such column. It becomes an error naming `what`, so the
// callers never read with -1.
int ColumnOrRaise(const QSqlQuery& q, const char* column, const std::string& what) {
  const int index = q.record().indexOf(QLatin1String(column));
  if (index < 0) throw EDatabaseError(FormatStr("There is no column %s in %s.", column, what));
  return index;
}

[[noreturn]] void RaiseUnreadable(const char* column, const std::string& text, const std::string& what) {
  throw EDatabaseError(FormatStr("Unreadable %s \"%s\" in %s.", column, text, what));
}

// The raw result of the current row when the query runs on PostgreSQL, else
// null. Qt makes a QDateTime in local time of every timestamp it hands out,
// which costs more than the whole rest of a load; the raw text is exact and
// cheap.
const PGresult* RawPgResult(const QSqlQuery& q) {
  // For the PostgreSQL driver the result's handle holds a PGresult pointer. An invalid variant, or
  // one with any other type name (another driver), yields null, and the caller then reads through
  // Qt.
  const QVariant handle = q.result()->handle();
  // Qt names the type by the struct behind libpq's typedef.
  if (!handle.isValid() ||
      (qstrcmp(handle.typeName(), "PGresult*") != 0 && qstrcmp(handle.typeName(), "pg_result*") != 0))
    return nullptr;
  // The variant stores the pointer itself, so constData is read through one more level of
  // indirection.
  return *static_cast<PGresult* const*>(handle.constData());
}

}  // namespace

void ReadTimeValueRows(QSqlQuery& q, const char* valueColumn, const std::string& what,
                       const std::function<void(DateTimeValue time, double value)>& row) {
  // Both columns are looked up before the first row, so a missing column raises even when the
  // result is empty.
  const int timeIndex = ColumnOrRaise(q, "TIME_TAG", what);
  const int valueIndex = ColumnOrRaise(q, valueColumn, what);
  while (q.next()) {
    DateTimeValue time = 0;
    double value = 0;
    if (const PGresult* res = RawPgResult(q)) {
      // On a forward-only query the current row is read as row 0 of the raw result; otherwise at()
      // gives its place in the result.
      const int r = q.isForwardOnly() ? 0 : q.at();
      // A null value skips the row before its time is even read.
      if (PQgetisnull(res, r, valueIndex)) continue;
      const char* v = PQgetvalue(res, r, valueIndex);
      const char* t = PQgetvalue(res, r, timeIndex);
      const char* vEnd = v + std::strlen(v);
      // The whole text must be consumed. "12.5" gives ptr == vEnd; "12.5 " stops before the space,
      // and an empty text sets an error code; both raise.
      const auto [ptr, ec] = std::from_chars(v, vEnd, value);
      if (ec != std::errc() || ptr != vEnd) RaiseUnreadable(valueColumn, v, what);
      if (!ParseDateTimeText(std::string_view(t), time)) RaiseUnreadable("TIME_TAG", t, what);
    } else {
      if (q.isNull(valueIndex)) continue;
      bool ok = false;
      value = q.value(valueIndex).toDouble(&ok);
      if (!ok) RaiseUnreadable(valueColumn, q.value(valueIndex).toString().toStdString(), what);
      const QVariant timeField = q.value(timeIndex);
      if (!FieldDateTime(timeField, time)) RaiseUnreadable("TIME_TAG", timeField.toString().toStdString(), what);
    }
    // The callback runs only after both fields are parsed. An exception it throws leaves the loop,
    // and earlier rows stay delivered.
    row(time, value);
  }
  // next() also ends on a failure (a server gone half-way through the rows).
  if (QueryFailed(q)) throw EDatabaseError(QueryFailureText(q));
}

bool ReadSqliteTimeValueRows(const QSqlDatabase& db, const std::string& sql,
                             const std::vector<std::pair<std::string, std::string>>& params, const char* valueColumn,
                             const std::string& what,
                             const std::function<void(DateTimeValue time, double value)>& row) {
  sqlite3* connection = SqliteHandle(db);
  // With no SQLite handle, false is returned before anything is prepared, so the caller can take
  // another path.
  if (!connection) return false;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
    throw EDatabaseError(sqlite3_errmsg(connection));
  // Finalizes the statement on every exit, including the throws below.
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(statement, sqlite3_finalize);
  // Names that the statement does not contain get index 0 and are skipped, so one parameter list
  // serves statements with fewer placeholders. SQLITE_STATIC needs `params` to outlive every step,
  // and the caller holds it for the whole call.
  for (const auto& [name, text] : params)
    if (const int at = sqlite3_bind_parameter_index(statement, name.c_str()); at > 0)
      sqlite3_bind_text(statement, at, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
  int timeIndex = -1, valueIndex = -1;
  // Names are compared ignoring case. If two columns match, the later one wins.
  for (int c = 0; c < sqlite3_column_count(statement); ++c) {
    if (qstricmp(sqlite3_column_name(statement, c), "TIME_TAG") == 0) timeIndex = c;
    if (qstricmp(sqlite3_column_name(statement, c), valueColumn) == 0) valueIndex = c;
  }
  if (timeIndex < 0) throw EDatabaseError(FormatStr("There is no column %s in %s.", "TIME_TAG", what));
  if (valueIndex < 0) throw EDatabaseError(FormatStr("There is no column %s in %s.", valueColumn, what));
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
    const int type = sqlite3_column_type(statement, valueIndex);
    if (type == SQLITE_NULL) continue;
    double value = 0;
    // Stored numbers are read directly. Any other storage class goes through its text: an empty
    // text fails from_chars and raises.
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
      value = sqlite3_column_double(statement, valueIndex);
    } else {
      const char* v = reinterpret_cast<const char*>(sqlite3_column_text(statement, valueIndex));
      const std::string_view text(v ? v : "");
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec != std::errc() || ptr != text.data() + text.size()) RaiseUnreadable(valueColumn, std::string(text), what);
    }
    // A text time as its stored bytes: sqlite3_column_text would copy each
    // one to end it with a zero.
    std::string_view t;
    // Text is viewed through the blob accessor, whose bytes need no terminating zero.
    if (sqlite3_column_type(statement, timeIndex) == SQLITE_TEXT) {
      t = std::string_view(static_cast<const char*>(sqlite3_column_blob(statement, timeIndex)),
                           static_cast<std::size_t>(sqlite3_column_bytes(statement, timeIndex)));
    } else if (const auto* text = sqlite3_column_text(statement, timeIndex)) {
      // Integer or float times are converted to text by SQLite. The view stays valid only until
      // the next step, and it is used before then.
      t = reinterpret_cast<const char*>(text);
    } else {
      RaiseUnreadable("TIME_TAG", "NULL", what);
    }
    DateTimeValue time = 0;
    if (!ParseDateTimeText(t, time)) RaiseUnreadable("TIME_TAG", std::string(t), what);
    row(time, value);
  }
  // The step loop also ends on an error code; anything but SQLITE_DONE raises with the
  // connection's message.
  if (code != SQLITE_DONE) throw EDatabaseError(sqlite3_errmsg(connection));
  return true;
}

namespace {

// `sql` with its named placeholders (":NAME", outside quotes, not a "::"
// cast) numbered for libpq ("$1" …, one number a name), and the text of
// each in `params` (absent: null) in `values`.
std::string NumberedPlaceholders(const std::string& sql,
                                 const std::vector<std::pair<std::string, std::string>>& params,
                                 std::vector<const char*>& values) {
  std::string out;
  std::vector<std::string> names;
  const auto identifier = [](char c, bool first) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
  };
  // Each apostrophe toggles the state, so a doubled '' inside a literal toggles twice and leaves
  // it unchanged.
  bool quoted = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'') quoted = !quoted;
    // A colon right after another colon is not a placeholder. In "x::int" the first colon is
    // followed by ':' and the second follows one, so the cast is kept.
    const bool placeholder = !quoted && c == ':' && i + 1 < sql.size() && identifier(sql[i + 1], true) &&
                             (i == 0 || sql[i - 1] != ':');
    if (!placeholder) {
      out += c;
      continue;
    }
    std::size_t end = i + 1;
    while (end < sql.size() && identifier(sql[end], false)) ++end;
    // The name keeps its colon, as the keys of `params` do. "A=:X OR B=:Y OR C=:X" becomes "A=$1
    // OR B=$2 OR C=$1", with `values` holding the texts of :X and :Y.
    const std::string name = sql.substr(i, end - i);
    auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) {
      names.push_back(name);
      at = names.end() - 1;
      const auto param = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
      // A name without a parameter gets a null pointer, which libpq sends as SQL NULL.
      values.push_back(param == params.end() ? nullptr : param->second.c_str());
    }
    out += "$" + std::to_string(at - names.begin() + 1);
    // Resumes after the name; the loop's ++i reaches `end`.
    i = end - 1;
  }
  return out;
}

}  // namespace

bool ReadPgTimeValueRows(const QSqlDatabase& db, const std::string& sql,
                         const std::vector<std::pair<std::string, std::string>>& params, const char* valueColumn,
                         const std::string& what, const std::function<void(DateTimeValue time, double value)>& row) {
  PGconn* pg = PgConnection(db.driver());
  // a connection that is gone or busy with a statement of Qt's: Qt's path
  // says so, or waits, as it always has
  if (!pg || PQstatus(pg) != CONNECTION_OK || PQtransactionStatus(pg) == PQTRANS_ACTIVE) return false;
  std::vector<const char*> values;
  const std::string numbered = NumberedPlaceholders(sql, params, values);
  // No types are given, so the server infers each one; all values go as text.
  if (!PQsendQueryParams(pg, numbered.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                         nullptr, 0))
    throw EDatabaseError(PgFailure(db.driver(), pg, nullptr));
  // row by row as the server sends them: a million rows are never held
  PQsetSingleRowMode(pg);
  std::string failure;
  std::exception_ptr fault;
  int timeIndex = -1, valueIndex = -1;
  bool described = false;
  // Every result must be fetched until null, or the connection could not run its next statement.
  while (PGresult* res = PQgetResult(pg)) {
    const PgResult owner(res);
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_FATAL_ERROR) {
      // Only the first fatal error is kept; later results are still drained.
      if (failure.empty()) {
        failure = PgFailure(db.driver(), pg, res);
        // libpq's own words, for -v (as Qt's driver warns on its path)
        qWarning("libpq: %s", PQresultErrorMessage(res));
      }
      continue;
    }
    // The final zero-row result and every row after a fault or a failure are skipped, but still
    // drained.
    if (status != PGRES_SINGLE_TUPLE || fault || !failure.empty()) continue;
    if (!described) {
      // Columns are looked up on the first row. With no rows, no column is checked and nothing
      // raises.
      timeIndex = PQfnumber(res, "time_tag");
      valueIndex = PQfnumber(res, QByteArray(valueColumn).toLower().constData());
      described = true;
    }
    // a fault of this program's reading ends the walk; the server's rows
    // are taken off the connection first, so that it stays usable
    try {
      if (timeIndex < 0) throw EDatabaseError(FormatStr("There is no column %s in %s.", "TIME_TAG", what));
      if (valueIndex < 0) throw EDatabaseError(FormatStr("There is no column %s in %s.", valueColumn, what));
      if (PQgetisnull(res, 0, valueIndex)) continue;
      const char* v = PQgetvalue(res, 0, valueIndex);
      // The length comes from libpq rather than from a scan for the zero.
      const char* vEnd = v + PQgetlength(res, 0, valueIndex);
      double value = 0;
      const auto [ptr, ec] = std::from_chars(v, vEnd, value);
      if (ec != std::errc() || ptr != vEnd) RaiseUnreadable(valueColumn, v, what);
      const std::string_view t(PQgetvalue(res, 0, timeIndex), static_cast<std::size_t>(PQgetlength(res, 0, timeIndex)));
      DateTimeValue time = 0;
      if (!ParseDateTimeText(t, time)) RaiseUnreadable("TIME_TAG", std::string(t), what);
      row(time, value);
    } catch (...) {
      // The exception is kept and rethrown only after the loop has drained the connection.
      fault = std::current_exception();
    }
  }
  // A fault in this program's reading is reported ahead of a server error.
  if (fault) std::rethrow_exception(fault);
  if (!failure.empty()) throw EDatabaseError(failure);
  return true;
}

std::vector<std::pair<std::string, std::string>> RowRangeParams(const QSqlDatabase& db, const std::string& station,
                                                                const std::string& sensor, const std::string& label,
                                                                DateTimeValue lo, DateTimeValue hi) {
  std::vector<std::pair<std::string, std::string>> params{{":STATION_ID", station},
                                                          {":SENSORNAME", sensor},
                                                          {":DATA_LABEL", label},
                                                          {":STARTTIME", DateTimeText(lo)},
                                                          {":ENDTIME", DateTimeText(hi)}};
  // Only SQLite gets the extra bounds. Each reader ignores names its statement lacks: SQLite skips
  // them at bind time, and libpq numbers only the names found in the SQL.
  if (DialectOf(db) == TSqlDialect::SQLite)
    for (const auto& [name, text] : SqliteRangeBounds(lo, hi)) params.emplace_back(name, text);
  return params;
}

bool ReadNativeTimeValueRows(const QSqlDatabase& db, const std::string& sql,
                             const std::vector<std::pair<std::string, std::string>>& params, const char* valueColumn,
                             const std::string& what,
                             const std::function<void(DateTimeValue time, double value)>& row) {
  // ReadSqliteTimeValueRows returns false without running anything when `db` has no SQLite handle,
  // so at most one reader runs. False from both tells the caller to use Qt's path.
  return ReadSqliteTimeValueRows(db, sql, params, valueColumn, what, row) ||
         ReadPgTimeValueRows(db, sql, params, valueColumn, what, row);
}

}  // namespace kvq
