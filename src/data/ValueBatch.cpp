#include "data/ValueBatch.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "data/DBConnect.h"
#include "data/DatabaseError.h"
#include "data/EditJournal.h"
#include "data/NativeHandles.h"
#include "data/SqlDateTime.h"
#include "data/TimeValueRows.h"
#include "data/SqlFailure.h"
#include "foundation/Directive.h"

namespace kvq {

namespace {

// The columns of the two data tables.
struct TTable {
  const char* Name;
  const char* Value;
  bool Labelled;
};
constexpr TTable kSensorTable{"KV_DATA1", "ED_VALUE", false};
constexpr TTable kPostProcessedTable{"KV_PPDATA1", "PP_VALUE", true};

// The journal of a batch being written (null where there is none).
struct TJournal {
  TJournalBatch Batch;
  TJournalTable Table;
};

// Inside the batch's transaction: its journal batch, when `action` asks for
// one; false with `error` on a failure.
bool StartJournal(const QSqlDatabase& db, const std::string* action, const TTable& table,
                  std::unique_ptr<TJournal>& journal, std::string& error) {
  if (!action) return true;
  journal = std::make_unique<TJournal>();
  journal->Table = TJournalTable{table.Name, table.Value, table.Labelled, {}};
  return BeginTableJournal(db, *action, DBConnection().UserName, journal->Table, journal->Batch, error);
}

// The writes of one kind, the way every database takes them.
enum class TKind { Update, UpdateEmpty, Insert, Delete };

TKind KindOf(const TValueWrite& w) {
  if (w.Delete) return TKind::Delete;
  return w.Saw ? TKind::Update : TKind::UpdateEmpty;
}

std::string Shortest(double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// ---- whole runs: one statement for a sensor's values over a time range -------

// A batch that changes every value of a sensor between two times the same
// way (one offset, one new value, or deletes) is written with one statement
// over that range, once the rows there are found to be exactly the ones the
// user saw: the transaction holds the write lock (SQLite) or the rows
// (PostgreSQL: the statement waits for a concurrent writer, and then its
// condition on the value fails) from the check to the write. The writes of
// such runs are marked `done`; false on a database failure (outcome.Error).
bool WriteRuns(const QSqlDatabase& db, const std::vector<TValueWrite>& writes, const TTable& table,
               const TJournal* journal, std::vector<char>& done, TBatchOutcome& outcome) {
  constexpr std::size_t kLeast = 32;  // fewer: row by row costs less than the check
  std::map<std::string, std::vector<std::size_t>> sensors;
  for (std::size_t k = 0; k < writes.size(); ++k)
    sensors[writes[k].Station + '\n' + writes[k].Sensor + '\n' + writes[k].Label].push_back(k);
  const bool sqlite = DialectOf(db) == TSqlDialect::SQLite;
  const std::string key = std::string("(STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND ") +
                          (table.Labelled ? "(DATA_LABEL=:DATA_LABEL) AND " : "") +
                          "(:STARTTIME <= TIME_TAG) AND (TIME_TAG <=:ENDTIME) AND " + table.Value + " IS NOT NULL";
  for (const auto& [name, which] : sensors) {
    if (which.size() < kLeast) continue;
    const TValueWrite& first = writes[which.front()];
    bool uniform = true;
    for (std::size_t k : which) {
      const TValueWrite& w = writes[k];
      uniform = uniform && w.Saw && w.Delete == first.Delete &&
                (w.Delete || (w.Relative == first.Relative &&
                              (w.Relative ? w.Step == first.Step : w.Value == first.Value)));
    }
    if (!uniform) continue;
    // the rows between the first and the last time are exactly those seen
    std::vector<std::pair<std::int64_t, double>> seen, stored;
    for (std::size_t k : which) seen.emplace_back(DateTimeToMilliseconds(writes[k].Time), writes[k].Seen);
    std::sort(seen.begin(), seen.end());
    const DateTimeValue lo = MillisecondsToDateTime(seen.front().first);
    const DateTimeValue hi = MillisecondsToDateTime(seen.back().first);
    const std::string select = std::string("SELECT TIME_TAG, ") + table.Value + " FROM " + table.Name + " WHERE " + key;
    const auto keep = [&stored](DateTimeValue t, double v) { stored.emplace_back(DateTimeToMilliseconds(t), v); };
    try {
      if (sqlite) {
        ReadSqliteTimeValueRows(db, TimesAsTimes(db, select.c_str()).toStdString(),
                                RowRangeParams(db, first.Station, first.Sensor, first.Label, lo, hi), table.Value, name,
                                keep);
      } else {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(TimesAsTimes(db, select.c_str()))) throw EDatabaseError(QueryFailureText(q));
        q.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(first.Station));
        q.bindValue(QStringLiteral(":SENSORNAME"), QString::fromStdString(first.Sensor));
        if (table.Labelled) q.bindValue(QStringLiteral(":DATA_LABEL"), QString::fromStdString(first.Label));
        q.bindValue(QStringLiteral(":STARTTIME"), DateTimeParam(db, lo));
        q.bindValue(QStringLiteral(":ENDTIME"), DateTimeParam(db, hi));
        BindTimeBounds(q, db, lo, hi);
        if (!q.exec()) throw EDatabaseError(QueryFailureText(q));
        ReadTimeValueRows(q, table.Value, name, keep);
      }
    } catch (const EDatabaseError& e) {
      outcome.Error = e.what();
      return false;
    }
    std::sort(stored.begin(), stored.end());
    if (stored != seen) continue;  // row by row finds out what differs
    const std::string change =
        first.Delete ? std::string("DELETE FROM ") + table.Name
                     : std::string("UPDATE ") + table.Name + " SET " + table.Value + " = " +
                           (first.Relative ? std::string(table.Value) + " + :NUMBER" : std::string(":NUMBER"));
    const QString changeSql = TimesAsTimes(db, (change + " WHERE " + key).c_str());
    const auto run = [&](const QString& sql) {
      QSqlQuery q(db);
      if (!q.prepare(sql)) {
        outcome.Error = QueryFailureText(q);
        return -1;
      }
      q.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(first.Station));
      q.bindValue(QStringLiteral(":SENSORNAME"), QString::fromStdString(first.Sensor));
      if (table.Labelled) q.bindValue(QStringLiteral(":DATA_LABEL"), QString::fromStdString(first.Label));
      q.bindValue(QStringLiteral(":STARTTIME"), DateTimeParam(db, lo));
      q.bindValue(QStringLiteral(":ENDTIME"), DateTimeParam(db, hi));
      if (sql.contains(QLatin1String(":NUMBER")))
        q.bindValue(QStringLiteral(":NUMBER"), first.Relative ? first.Step : first.Value);
      BindTimeBounds(q, db, lo, hi);
      if (!q.exec()) {
        outcome.Error = QueryFailureText(q);
        return -1;
      }
      return q.numRowsAffected();
    };
    if (journal) {
      // the rows as they are, before the change, with the values they get
      const std::string value = first.Delete   ? "NULL"
                                : first.Relative ? std::string("d.") + table.Value + " + :NUMBER"
                                                 : std::string(":NUMBER");
      const std::string sql =
          JournalBefore(journal->Batch, journal->Table, changeSql.toStdString(), value, first.Delete, !sqlite);
      if (run(QString::fromStdString(sql)) != static_cast<int>(which.size())) {
        if (outcome.Error.empty()) outcome.Error = "The rows changed while they were written.";
        return false;
      }
    }
    const int changed = run(changeSql);
    if (changed < 0) return false;
    if (changed != static_cast<int>(which.size())) {
      outcome.Error = "The rows changed while they were written.";
      return false;
    }
    for (std::size_t k : which) done[k] = 1;
    outcome.Count += static_cast<int>(which.size());
  }
  return true;
}

// ---- SQLite: its own interface on the program's connection ------------------

// ?1 value, ?2 station, ?3 sensor, ?4 time text, ?5 value seen, ?6..?9 the
// time's bounds, ?10 label. `exact`: TIME_TAG is the program's own text of
// the time (one look into the key's index); else the time in any layout.
std::string SqliteStatement(const TTable& t, TKind kind, bool exact) {
  const std::string table = t.Name, value = t.Value;
  const std::string sensor = std::string("STATION_ID = ?2 AND SENSORNAME = ?3") + (t.Labelled ? " AND DATA_LABEL = ?10" : "");
  const std::string key = sensor + " AND " + (exact ? std::string("TIME_TAG = ?4") : SqliteTimeEquals(table, sensor, 4, 6));
  switch (kind) {
    case TKind::Update:
      return "UPDATE " + table + " SET " + value + " = ?1 WHERE " + key + " AND " + value + " = ?5";
    case TKind::UpdateEmpty:
      return "UPDATE " + table + " SET " + value + " = ?1 WHERE " + key + " AND " + value + " IS NULL";
    case TKind::Insert:
      return "INSERT INTO " + table + " (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, " + value +
             ") SELECT ?2, ?3, ?4, ' ', ?1, ?1 WHERE NOT EXISTS (SELECT 1 FROM " + table + " WHERE " + key + ")";
    case TKind::Delete:
      return "DELETE FROM " + table + " WHERE " + key + " AND " + value + " = ?5";
  }
  return {};
}

// The journal statement of `kind` (see SqliteStatement): the rows about to
// change, or (an insert) the row just made.
std::string SqliteJournalStatement(const TJournal& j, const TTable& t, TKind kind, bool exact) {
  const std::string table = t.Name, value = t.Value;
  const std::string sensor = std::string("STATION_ID = ?2 AND SENSORNAME = ?3") + (t.Labelled ? " AND DATA_LABEL = ?10" : "");
  const std::string key = sensor + " AND " + (exact ? std::string("TIME_TAG = ?4") : SqliteTimeEquals(table, sensor, 4, 6));
  switch (kind) {
    case TKind::Update:
      return JournalChanging(j.Batch, j.Table, table + " d", key + " AND " + value + " = ?5", "?1", false, false);
    case TKind::UpdateEmpty:
      return JournalChanging(j.Batch, j.Table, table + " d", key + " AND " + value + " IS NULL", "?1", false, false);
    case TKind::Insert:
      return JournalMade(j.Batch, j.Table, "?2", "?3", "?10", "?4", "?1");
    case TKind::Delete:
      return JournalChanging(j.Batch, j.Table, table + " d", key + " AND " + value + " = ?5", "NULL", true, false);
  }
  return {};
}

class TSqliteBatch {
 public:
  TSqliteBatch(sqlite3* db, const TTable& table, const TJournal* journal)
      : db_(db), table_(table), journal_(journal) {}
  ~TSqliteBatch() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
  }
  TSqliteBatch(const TSqliteBatch&) = delete;
  TSqliteBatch& operator=(const TSqliteBatch&) = delete;

  // Rows the change of `w` as `kind` touched; -1 on a failure (Error()).
  // The row is looked for at the program's own text of the time first, then
  // (when none was touched) in every layout.
  int Run(TKind kind, const TValueWrite& w) {
    const int changed = kind == TKind::Insert ? 0 : Run(kind, w, true);
    return changed == 0 ? Run(kind, w, false) : changed;
  }

  std::string Error() const { return sqlite3_errmsg(db_); }

 private:
  int Run(TKind kind, const TValueWrite& w, bool exact) {
    const int at = static_cast<int>(kind) * 2 + (exact ? 1 : 0);
    sqlite3_stmt*& s = statements_[at];
    if (!s) {
      const std::string sql = SqliteStatement(table_, kind, exact);
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return -1;
    }
    if (!journal_) return Step(s, w, exact);
    sqlite3_stmt*& j = statements_[8 + at];
    if (!j) {
      const std::string sql = SqliteJournalStatement(*journal_, table_, kind, exact);
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &j, nullptr) != SQLITE_OK) return -1;
    }
    // the rows about to change go into the journal first; a row made after
    const bool made = kind == TKind::Insert;
    const int journalled = made ? 0 : Step(j, w, exact);
    const int changed = journalled < 0 ? -1 : Step(s, w, exact);
    if (changed < 0 || (!made && journalled != changed)) return -1;
    if (made && changed > 0 && Step(j, w, exact) != 1) return -1;
    return changed;
  }

  // Binds `w` to `s` and runs it: the rows it changed, -1 on a failure.
  int Step(sqlite3_stmt* s, const TValueWrite& w, bool exact) {
    // the texts live until the step below is done
    const std::string time = DateTimeText(w.Time);
    std::array<std::string, 4> bounds;
    sqlite3_bind_double(s, 1, w.Value);
    sqlite3_bind_text(s, 2, w.Station.c_str(), static_cast<int>(w.Station.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 3, w.Sensor.c_str(), static_cast<int>(w.Sensor.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 4, time.c_str(), static_cast<int>(time.size()), SQLITE_STATIC);
    sqlite3_bind_double(s, 5, w.Seen);
    if (!exact) {
      bounds = SqliteTimeBounds(w.Time);
      for (int b = 0; b < 4; ++b) {
        const std::string& text = bounds[static_cast<std::size_t>(b)];
        sqlite3_bind_text(s, 6 + b, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
      }
    }
    if (table_.Labelled) sqlite3_bind_text(s, 10, w.Label.c_str(), static_cast<int>(w.Label.size()), SQLITE_STATIC);
    const int code = sqlite3_step(s);
    sqlite3_reset(s);
    if (code != SQLITE_DONE) return -1;
    return sqlite3_changes(db_);
  }

  sqlite3* db_;
  const TTable& table_;
  const TJournal* journal_;
  sqlite3_stmt* statements_[16] = {};  // the changes, then their journal statements
};

TBatchOutcome WriteSqlite(const QSqlDatabase& connection, sqlite3* db, const std::vector<TValueWrite>& writes,
                          const TTable& table, const std::string* action) {
  TBatchOutcome outcome;
  const auto exec = [db](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
  // a count the user is told was written is on the disk
  exec("PRAGMA synchronous = FULL");
  // the write lock first: nobody changes a row between its check and its write
  if (!exec("BEGIN IMMEDIATE")) {
    outcome.Error = sqlite3_errmsg(db);
    return outcome;
  }
  std::vector<char> done(writes.size(), 0);
  std::unique_ptr<TJournal> journal;
  if (!StartJournal(connection, action, table, journal, outcome.Error)) {
    exec("ROLLBACK");
    return outcome;
  }
  if (WriteRuns(connection, writes, table, journal.get(), done, outcome)) {
    TSqliteBatch batch(db, table, journal.get());
    for (std::size_t k = 0; k < writes.size(); ++k) {
      if (done[k]) continue;
      const TValueWrite& w = writes[k];
      const TKind kind = KindOf(w);
      if (kind == TKind::Delete && !w.Saw) continue;
      int changed = batch.Run(kind, w);
      // where the user saw no value: the empty row there, else a new one
      if (changed == 0 && kind == TKind::UpdateEmpty && !table.Labelled) changed = batch.Run(TKind::Insert, w);
      if (changed < 0) {
        outcome.Error = batch.Error();
        break;
      }
      if (changed == 0)
        ++outcome.Differ;
      else
        ++outcome.Count;
    }
  }
  if (!outcome.Error.empty() || outcome.Differ > 0) {
    exec("ROLLBACK");
    outcome.Count = 0;
    return outcome;
  }
  if (!exec("COMMIT")) {
    outcome.Error = sqlite3_errmsg(db);
    exec("ROLLBACK");
    outcome.Count = 0;
    return outcome;
  }
  if (journal) outcome.Batch = journal->Batch.Id;
  outcome.Written = true;
  return outcome;
}

// ---- PostgreSQL: libpq, one statement per kind over arrays -------------------

// An array literal of texts: every element quoted.
std::string TextArray(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i ? ",\"" : "\"";
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

std::string NumberArray(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "}";
}

// The statement for `kind`: $1 stations, $2 sensors, $3 labels, $4 times,
// $5 values seen, $6 new values, $7 the writes' places; it returns the
// places of the writes it touched (an insert: how many rows it made).
// `exact`: the row at exactly the time; else the row within half a
// millisecond of it (a time stored with a finer part).
const char kPgWith[] =
    "WITH v AS (SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::timestamp[], $5::float8[], "
    "$6::float8[], $7::int[]) AS v(station, sensor, label, t, seen, val, i)) ";

std::string PgKey(const TTable& t, bool exact) {
  return std::string("d.STATION_ID = v.station AND d.SENSORNAME = v.sensor AND ") +
         (t.Labelled ? "d.DATA_LABEL = v.label AND " : "") +
         (exact ? "d.TIME_TAG = v.t"
                : "d.TIME_TAG >= v.t - interval '500 microseconds' AND "
                  "d.TIME_TAG < v.t + interval '500 microseconds'");
}

// With a journal: the statement that records the rows `kind` is about to
// change (rows locked until the end of the transaction), before it runs.
std::string PgJournalStatement(const TJournal& j, const TTable& t, TKind kind, bool exact) {
  const std::string from = std::string(t.Name) + " d, v", key = PgKey(t, exact), value = t.Value;
  switch (kind) {
    case TKind::Update:
      return kPgWith + JournalChanging(j.Batch, j.Table, from, key + " AND d." + value + " = v.seen", "v.val", false, true);
    case TKind::UpdateEmpty:
      return kPgWith + JournalChanging(j.Batch, j.Table, from, key + " AND d." + value + " IS NULL", "v.val", false, true);
    case TKind::Delete:
      return kPgWith + JournalChanging(j.Batch, j.Table, from, key + " AND d." + value + " = v.seen", "NULL", true, true);
    case TKind::Insert:
      break;  // recorded by the insert's own statement
  }
  return {};
}

std::string PgStatement(const TTable& t, TKind kind, bool exact, const TJournal* journal) {
  const std::string table = t.Name, value = t.Value;
  const std::string with = kPgWith;
  const std::string key = PgKey(t, exact);
  if (kind == TKind::Insert && journal)
    return with + ", made AS (INSERT INTO " + table + " (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, " +
           value + ") SELECT v.station, v.sensor, v.t, ' ', v.val, v.val FROM v WHERE NOT EXISTS (SELECT 1 FROM " +
           table + " d WHERE " + key + ") RETURNING STATION_ID, SENSORNAME, TIME_TAG, " + value + "), noted AS (" +
           JournalMade(journal->Batch, journal->Table, "m.STATION_ID", "m.SENSORNAME", "NULL", "m.TIME_TAG",
                       "m." + value, "made m") +
           ") SELECT count(*) FROM made";
  switch (kind) {
    case TKind::Update:
      return with + "UPDATE " + table + " d SET " + value + " = v.val FROM v WHERE " + key + " AND d." + value +
             " = v.seen RETURNING v.i";
    case TKind::UpdateEmpty:
      return with + "UPDATE " + table + " d SET " + value + " = v.val FROM v WHERE " + key + " AND d." + value +
             " IS NULL RETURNING v.i";
    case TKind::Insert:
      return with + ", made AS (INSERT INTO " + table + " (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, " +
             value + ") SELECT v.station, v.sensor, v.t, ' ', v.val, v.val FROM v WHERE NOT EXISTS (SELECT 1 FROM " +
             table + " d WHERE " + key + ") RETURNING 1) SELECT count(*) FROM made";
    case TKind::Delete:
      return with + "DELETE FROM " + table + " d USING v WHERE " + key + " AND d." + value + " = v.seen RETURNING v.i";
  }
  return {};
}

class TPgBatch {
 public:
  TPgBatch(PGconn* pg, const TTable& table, const TJournal* journal) : pg_(pg), table_(table), journal_(journal) {}

  // Runs the writes `which` of `writes` as `kind`; the places of those it
  // touched go into `touched` (an insert: all of them when it made a row for
  // each). False on a failure (Error()).
  bool Run(TKind kind, const std::vector<TValueWrite>& writes, const std::vector<std::size_t>& which,
           std::set<std::size_t>& touched) {
    if (kind == TKind::Insert) return Run(kind, writes, which, touched, false);
    // at the exact time first (a join on the whole key), then the rest
    // within half a millisecond, each through the key's index: a join on
    // station and sensor alone would compare every change with every row
    if (!Run(kind, writes, which, touched, true)) return false;
    std::vector<std::size_t> rest;
    for (std::size_t k : which)
      if (!touched.count(k)) rest.push_back(k);
    if (rest.empty()) return true;
    PQclear(PQexec(pg_, "SET LOCAL enable_hashjoin = off; SET LOCAL enable_mergejoin = off"));
    const bool ok = Run(kind, writes, rest, touched, false);
    PQclear(PQexec(pg_, "SET LOCAL enable_hashjoin = on; SET LOCAL enable_mergejoin = on"));
    return ok;
  }

  bool UniqueClash() const { return uniqueClash_; }
  const std::string& Error() const { return error_; }

 private:
  bool Run(TKind kind, const std::vector<TValueWrite>& writes, const std::vector<std::size_t>& which,
           std::set<std::size_t>& touched, bool exact) {
    if (which.empty()) return true;
    std::vector<std::string> stations, sensors, labels, times, seen, values, places;
    for (std::size_t k : which) {
      const TValueWrite& w = writes[k];
      stations.push_back(w.Station);
      sensors.push_back(w.Sensor);
      labels.push_back(w.Label);
      times.push_back(DateTimeText(w.Time));
      seen.push_back(Shortest(w.Seen));
      values.push_back(Shortest(w.Value));
      places.push_back(std::to_string(k));
    }
    const std::string p[7] = {TextArray(stations), TextArray(sensors), TextArray(labels), TextArray(times),
                              NumberArray(seen),   NumberArray(values), NumberArray(places)};
    const char* params[7];
    for (int i = 0; i < 7; ++i) params[i] = p[i].c_str();
    if (kind == TKind::Insert) PQclear(PQexec(pg_, "SET LOCAL enable_hashjoin = off; SET LOCAL enable_mergejoin = off"));
    long journalled = -1;
    if (journal_ && kind != TKind::Insert) {
      // the rows about to change go into the journal first, locked
      const std::string noted = PgJournalStatement(*journal_, table_, kind, exact);
      const PgResult j(PQexecParams(pg_, noted.c_str(), 7, nullptr, params, nullptr, nullptr, 0));
      if (PQresultStatus(j.res) != PGRES_COMMAND_OK) {
        error_ = PQresultErrorMessage(j.res);
        if (error_.empty()) error_ = PQerrorMessage(pg_);
        return false;
      }
      journalled = std::atol(PQcmdTuples(j.res));
    }
    const std::string sql = PgStatement(table_, kind, exact, journal_);
    const PgResult r(PQexecParams(pg_, sql.c_str(), 7, nullptr, params, nullptr, nullptr, 0));
    if (journalled >= 0 && PQresultStatus(r.res) == PGRES_TUPLES_OK && journalled != PQntuples(r.res)) {
      error_ = "The rows changed while they were written.";
      return false;
    }
    if (PQresultStatus(r.res) != PGRES_TUPLES_OK) {
      const char* state = PQresultErrorField(r.res, PG_DIAG_SQLSTATE);
      // a row made meanwhile by another program where the user saw none
      if (kind == TKind::Insert && state && qstrcmp(state, "23505") == 0) {
        uniqueClash_ = true;
        return true;
      }
      error_ = PQresultErrorMessage(r.res);
      if (error_.empty()) error_ = PQerrorMessage(pg_);
      return false;
    }
    if (kind == TKind::Insert) {
      const long made = PQntuples(r.res) > 0 ? std::atol(PQgetvalue(r.res, 0, 0)) : 0;
      if (made == static_cast<long>(which.size())) touched.insert(which.begin(), which.end());
      return true;
    }
    for (int row = 0; row < PQntuples(r.res); ++row)
      touched.insert(static_cast<std::size_t>(std::atol(PQgetvalue(r.res, row, 0))));
    return true;
  }

  PGconn* pg_;
  const TTable& table_;
  const TJournal* journal_;
  std::string error_;
  bool uniqueClash_ = false;
};

TBatchOutcome WritePostgres(const QSqlDatabase& db, PGconn* pg, const std::vector<TValueWrite>& writes,
                            const TTable& table, const std::string* action) {
  TBatchOutcome outcome;
  const auto failure = [&](const PGresult* res) { return PgFailure(db.driver(), pg, res); };
  if (PQtransactionStatus(pg) != PQTRANS_IDLE) {
    outcome.Error = "A database transaction is open; nothing was written.";
    return outcome;
  }
  {
    // a count the user is told was written is on the server's disk
    const PgResult begun(PQexec(pg, "BEGIN; SET LOCAL synchronous_commit = on; SET LOCAL jit = off"));
    if (PQresultStatus(begun.res) != PGRES_COMMAND_OK) {
      outcome.Error = failure(begun.res);
      if (PQtransactionStatus(pg) != PQTRANS_IDLE) PQclear(PQexec(pg, "ROLLBACK"));
      return outcome;
    }
  }
  std::vector<char> done(writes.size(), 0);
  std::unique_ptr<TJournal> journal;
  if (!StartJournal(db, action, table, journal, outcome.Error) ||
      !WriteRuns(db, writes, table, journal.get(), done, outcome)) {
    PQclear(PQexec(pg, "ROLLBACK"));
    outcome.Count = 0;
    return outcome;
  }
  std::vector<std::size_t> byKind[4];
  std::size_t expected = 0;
  for (std::size_t k = 0; k < writes.size(); ++k) {
    if ((writes[k].Delete && !writes[k].Saw) || done[k]) continue;
    byKind[static_cast<int>(KindOf(writes[k]))].push_back(k);
    ++expected;
  }
  TPgBatch batch(pg, table, journal.get());
  std::set<std::size_t> touched;
  bool ok = batch.Run(TKind::Update, writes, byKind[static_cast<int>(TKind::Update)], touched) &&
            batch.Run(TKind::Delete, writes, byKind[static_cast<int>(TKind::Delete)], touched) &&
            batch.Run(TKind::UpdateEmpty, writes, byKind[static_cast<int>(TKind::UpdateEmpty)], touched);
  if (ok && !table.Labelled) {
    // where the user saw no value and there is no empty row: a new row
    std::vector<std::size_t> fresh;
    for (std::size_t k : byKind[static_cast<int>(TKind::UpdateEmpty)])
      if (!touched.count(k)) fresh.push_back(k);
    ok = batch.Run(TKind::Insert, writes, fresh, touched);
  }
  if (!ok) {
    outcome.Count = 0;
    outcome.Error = DatabaseFailureText(db.driver(), QSqlError(QString(), QString::fromUtf8(batch.Error().c_str()).trimmed(),
                                                               PQstatus(pg) == CONNECTION_BAD ? QSqlError::ConnectionError
                                                                                              : QSqlError::StatementError));
    PQclear(PQexec(pg, "ROLLBACK"));
    return outcome;
  }
  outcome.Differ = static_cast<int>(expected - std::min(expected, touched.size()));
  if (batch.UniqueClash() && outcome.Differ == 0) outcome.Differ = 1;
  if (outcome.Differ > 0) {
    PQclear(PQexec(pg, "ROLLBACK"));
    outcome.Count = 0;
    return outcome;
  }
  const PgResult committed(PQexec(pg, "COMMIT"));
  if (PQresultStatus(committed.res) != PGRES_COMMAND_OK) {
    outcome.Count = 0;
    outcome.Error = failure(committed.res);
    if (PQtransactionStatus(pg) != PQTRANS_IDLE) PQclear(PQexec(pg, "ROLLBACK"));
    return outcome;
  }
  outcome.Count += static_cast<int>(expected);
  if (journal) outcome.Batch = journal->Batch.Id;
  outcome.Written = true;
  return outcome;
}

// ---- other drivers: Qt, row by row --------------------------------------------

TBatchOutcome WriteOther(const QSqlDatabase& db, const std::vector<TValueWrite>& writes, const TTable& table) {
  TBatchOutcome outcome;
  QSqlDatabase connection = db;
  if (!connection.transaction()) {
    outcome.Error = DatabaseFailureText(db.driver(), connection.lastError());
    return outcome;
  }
  const std::string key = std::string("STATION_ID = :STATION_ID AND SENSORNAME = :SENSORNAME AND ") +
                          (table.Labelled ? "DATA_LABEL = :DATA_LABEL AND " : "") + "TIME_TAG = :TIME_TAG";
  const std::string name = table.Name, value = table.Value;
  const auto run = [&](const std::string& sql, const TValueWrite& w) {
    QSqlQuery q(db);
    if (!q.prepare(QString::fromStdString(sql))) return -1;
    q.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(w.Station));
    q.bindValue(QStringLiteral(":SENSORNAME"), QString::fromStdString(w.Sensor));
    if (table.Labelled) q.bindValue(QStringLiteral(":DATA_LABEL"), QString::fromStdString(w.Label));
    q.bindValue(QStringLiteral(":TIME_TAG"), DateTimeParam(db, w.Time));
    if (sql.find(":SEEN") != std::string::npos) q.bindValue(QStringLiteral(":SEEN"), w.Seen);
    if (sql.find(":VALUE") != std::string::npos) q.bindValue(QStringLiteral(":VALUE"), w.Value);
    if (!q.exec()) {
      outcome.Error = QueryFailureText(q);
      return -1;
    }
    return q.numRowsAffected();
  };
  for (const TValueWrite& w : writes) {
    if (w.Delete && !w.Saw) continue;
    int changed = 0;
    if (w.Delete)
      changed = run("DELETE FROM " + name + " WHERE " + key + " AND " + value + " = :SEEN", w);
    else if (w.Saw)
      changed = run("UPDATE " + name + " SET " + value + " = :VALUE WHERE " + key + " AND " + value + " = :SEEN", w);
    else {
      changed = run("UPDATE " + name + " SET " + value + " = :VALUE WHERE " + key + " AND " + value + " IS NULL", w);
      if (changed == 0 && !table.Labelled)
        changed = run("INSERT INTO " + name + " (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, " + value +
                          ") VALUES (:STATION_ID, :SENSORNAME, :TIME_TAG, ' ', :VALUE, :VALUE)",
                      w);
    }
    if (changed < 0) break;
    if (changed == 0)
      ++outcome.Differ;
    else
      ++outcome.Count;
  }
  if (!outcome.Error.empty() || outcome.Differ > 0 || !connection.commit()) {
    if (outcome.Error.empty() && outcome.Differ == 0) outcome.Error = DatabaseFailureText(db.driver(), connection.lastError());
    connection.rollback();
    outcome.Count = 0;
    return outcome;
  }
  outcome.Written = true;
  return outcome;
}

}  // namespace

TBatchOutcome WriteValueBatch(const QSqlDatabase& db, const std::vector<TValueWrite>& writes, bool postProcessed,
                              const std::string& action) {
  TBatchOutcome outcome;
  for (const TValueWrite& w : writes)
    if (!w.Delete && !std::isfinite(w.Value)) ++outcome.NotFinite;
  if (outcome.NotFinite > 0) return outcome;
  if (writes.empty()) {
    outcome.Written = true;
    return outcome;
  }
  const TTable& table = postProcessed ? kPostProcessedTable : kSensorTable;
  // the journal's name for the batch: as the caller says, else by its writes
  std::string named = action;
  if (named.empty()) {
    const bool deletes = std::all_of(writes.begin(), writes.end(), [](const TValueWrite& w) { return w.Delete; });
    const bool offsets = std::all_of(writes.begin(), writes.end(), [](const TValueWrite& w) { return w.Relative; });
    named = deletes ? "delete" : offsets ? "offset" : "set";
  }
  switch (DialectOf(db)) {
    case TSqlDialect::SQLite:
      if (sqlite3* handle = SqliteHandle(db)) {
        outcome = WriteSqlite(db, handle, writes, table, HasJournal(db) ? &named : nullptr);
        outcome.Journalled = outcome.Batch > 0;
        return outcome;
      }
      break;
    case TSqlDialect::PostgreSQL:
      if (PGconn* pg = PgConnection(db.driver())) {
        if (PQstatus(pg) != CONNECTION_OK) {
          outcome.Error = DatabaseFailureText(
              db.driver(), QSqlError(QString(), QStringLiteral("no connection to the server"), QSqlError::ConnectionError));
          return outcome;
        }
        outcome = WritePostgres(db, pg, writes, table, HasJournal(db) ? &named : nullptr);
        outcome.Journalled = outcome.Batch > 0;
        return outcome;
      }
      break;
    default:
      break;
  }
  return WriteOther(db, writes, table);
}

std::string BatchFailureText(const TBatchOutcome& outcome) {
  if (outcome.Written) return {};
  if (outcome.NotFinite > 0)
    return FormatStr("Error 626: %i of the new values would be too large for a number (infinite); nothing was "
                     "written.",
                     outcome.NotFinite);
  if (outcome.Differ > 0)
    return FormatStr("Error 627: %i of the values are no longer as they were read: another program changed, deleted "
                     "or added them meanwhile. Nothing was written.",
                     outcome.Differ);
  return "Error 628: The values could not be written; nothing was written.\r\n" + outcome.Error;
}

}  // namespace kvq
