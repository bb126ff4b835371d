// Reading the rows of a query on KV_DATA1 or KV_PPDATA1 as (time, value)
// pairs. Shared by the view data cache and the data manager, so that both
// read the tables in the same way on every driver.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/qglobal.h>

#include "foundation/TimeBase.h"

QT_FORWARD_DECLARE_CLASS(QSqlQuery)
QT_FORWARD_DECLARE_CLASS(QSqlDatabase)

namespace kvq {

// Walks the rows of the executed query `q` (forward only) and calls `row`
// with the TIME_TAG and `valueColumn` of every row whose value is not null.
// `what` names the rows in messages (e.g. "KV_DATA1 for ST1.STAGE"). Raises
// EDatabaseError when a column is missing, a time or value cannot be read, or
// the query fails on the way; the rows passed on before stay passed.
void ReadTimeValueRows(QSqlQuery& q, const char* valueColumn, const std::string& what,
                       const std::function<void(DateTimeValue time, double value)>& row);

// SQLite: runs `sql` (named parameters, as TimesAsTimes writes them) with
// SQLite's own interface on the connection of `db`, the texts of `params`
// bound by name, and calls `row` as ReadTimeValueRows does, raising
// EDatabaseError the same way. Qt's driver turns every column of every row
// into a variant first, which costs more than the rest of a load. False,
// nothing run, when `db` is no SQLite connection.
bool ReadSqliteTimeValueRows(const QSqlDatabase& db, const std::string& sql,
                             const std::vector<std::pair<std::string, std::string>>& params, const char* valueColumn,
                             const std::string& what,
                             const std::function<void(DateTimeValue time, double value)>& row);

// The parameters of a sensor's row statement over the stored times [lo, hi]
// for the two readers below: the key, the bounds as texts and, on SQLite,
// the bounds of the text layouts TimesAsTimes reads.
std::vector<std::pair<std::string, std::string>> RowRangeParams(const QSqlDatabase& db, const std::string& station,
                                                                const std::string& sensor, const std::string& label,
                                                                DateTimeValue lo, DateTimeValue hi);

// PostgreSQL: the same through libpq on the connection of `db`, the rows
// taken one by one as the server sends them (`params` bound as texts, the
// placeholders numbered). Qt's driver makes a variant of every field and a
// result of every row on the way. False, nothing run, when `db` is no
// PostgreSQL connection, or its connection is gone or busy with another
// statement (Qt's path then reads, and says what is wrong).
bool ReadPgTimeValueRows(const QSqlDatabase& db, const std::string& sql,
                         const std::vector<std::pair<std::string, std::string>>& params, const char* valueColumn,
                         const std::string& what, const std::function<void(DateTimeValue time, double value)>& row);

// Whichever of the two above serves `db`; false when neither does.
bool ReadNativeTimeValueRows(const QSqlDatabase& db, const std::string& sql,
                             const std::vector<std::pair<std::string, std::string>>& params, const char* valueColumn,
                             const std::string& what,
                             const std::function<void(DateTimeValue time, double value)>& row);

// Orders the parallel `times` and `values` by time when they are not (a
// stable order). SQLite orders TIME_TAG as text: rows of one sensor that
// other software stored in another layout ("T" between date and time, no
// seconds) come apart from the others.
template <class Time>
void SortByTime(std::vector<Time>& times, std::vector<double>& values) {
  if (std::is_sorted(times.begin(), times.end())) return;
  std::vector<std::size_t> order(times.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
  std::vector<Time> t(times.size());
  std::vector<double> v(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    t[i] = times[order[i]];
    v[i] = values[order[i]];
  }
  times = std::move(t);
  values = std::move(v);
}

}  // namespace kvq
