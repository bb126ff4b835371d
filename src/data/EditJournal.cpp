/*
 * Records changes to the value tables KV_DATA1 and KV_PPDATA1 in a journal on SQLite or
 * PostgreSQL, and undoes or redoes them from it. A writer first opens a batch (a KV_EDIT_BATCHES
 * row, through BeginJournalBatch or BeginTableJournal). The SQL builders then embed that batch's
 * number, user, host and time in statements or temporary SQLite triggers that copy each row's old
 * columns and new value into KV_EDIT_JOURNAL. JournalBatches reads the batches newest first and
 * marks which are still in force, which UndoTarget, RedoTarget and RevertBatch rely on.
 * RevertBatch restores a batch's rows in one transaction and records the restore as a new batch.
 * JournalHistory, JournalSince and RebuildAsOf read entries back to show a sensor's series as it
 * stood at an earlier time.
 */
#include "data/EditJournal.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <pwd.h>
#include <unistd.h>

#include "data/DatabaseError.h"
#include "data/SqlDateTime.h"
#include "data/SqlDialect.h"
#include "data/SqlFailure.h"

namespace kvq {

namespace {

// The old row's columns of KV_DATA1 in the journal's order; the value
// column's place is taken by the table's own value column.
const char* const kOldColumns[] = {"SOURCE",   "ORIG_VALUE",     "",           "FLAG1",    "FLAG2",
                                   "FLAG3",    "FLAG4",          "HIGH_HIGH_FLAG", "HIGH_FLAG", "LOW_FLAG",
                                   "LOW_LOW_FLAG", "ROC_FLAG",   "NO_CHG_FLAG"};

// The 26 journal columns in insert order: 3 from Head, station, sensor, label and time,
// OLD_EXISTS, 13 old columns (one per kOldColumns entry), NEW_EXISTS and NEW_VALUE, then 3 from
// Tail; every SELECT or VALUES list built below must keep this count and order.
const char kJournalColumns[] =
    "BATCH_ID, ACTION, TABLE_NAME, STATION_ID, SENSORNAME, DATA_LABEL, TIME_TAG, OLD_EXISTS, OLD_SOURCE, "
    "OLD_ORIG_VALUE, OLD_VALUE, OLD_FLAG1, OLD_FLAG2, OLD_FLAG3, OLD_FLAG4, OLD_HIGH_HIGH_FLAG, OLD_HIGH_FLAG, "
    "OLD_LOW_FLAG, OLD_LOW_LOW_FLAG, OLD_ROC_FLAG, OLD_NO_CHG_FLAG, NEW_EXISTS, NEW_VALUE, USER_NAME, HOST, "
    "CHANGED_UTC";

// An exact, case-sensitive match: Present holds the upper-cased names from TableColumns, so
// callers pass upper-case names.
bool Has(const TJournalTable& table, const std::string& column) {
  return std::find(table.Present.begin(), table.Present.end(), column) != table.Present.end();
}

// ", d.SOURCE, d.ORIG_VALUE, ..." with `row` for d: the old row's columns in
// the journal's order, NULL for those the table lacks.
std::string OldRow(const TJournalTable& table, const std::string& row) {
  // The empty entry becomes the table's value column, so for KV_PPDATA1 OLD_VALUE reads
  // d.PP_VALUE; a missing column gives NULL, keeping all 13 places, e.g. a table without FLAG3
  // yields ", d.SOURCE, d.ORIG_VALUE, d.ED_VALUE, d.FLAG1, d.FLAG2, NULL, ...".
  std::string old;
  for (const char* column : kOldColumns) {
    const std::string name = *column ? column : table.Value;
    old += ", " + (Has(table, name) ? row + "." + name : std::string("NULL"));
  }
  return old;
}

// ", NULL, ..." for the old row of a row that did not exist.
std::string NoOldRow() {
  std::string nulls;
  // As many NULLs as OldRow writes columns, so both fill the same 13 places of kJournalColumns.
  for (std::size_t i = 0; i < std::size(kOldColumns); ++i) nulls += ", NULL";
  return nulls;
}

// The batch's constant columns up to TIME_TAG's place: batch, action, table.
std::string Head(const TJournalBatch& batch, const TJournalTable& table) {
  // The batch number goes in as a bare number; the action and table name go in as quoted literals.
  return std::to_string(batch.Id) + ", " + SqlLiteral(batch.Action) + ", " + SqlLiteral(table.Name);
}

// USER_NAME, HOST and CHANGED_UTC: every row of a batch carries the batch's time, not the moment
// its own statement ran.
std::string Tail(const TJournalBatch& batch) {
  return SqlLiteral(batch.User) + ", " + SqlLiteral(batch.Host) + ", " + SqlLiteral(batch.Utc);
}

// The account of the effective user id from the password database, else $USER, else an empty name.
std::string LoginName() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

void ExecOrRaise(QSqlQuery& q, const std::string& sql) {
  if (!q.exec(QString::fromStdString(sql))) throw EDatabaseError(QueryFailureText(q));
}

// Any name other than KV_PPDATA1 gives KV_DATA1; only KV_PPDATA1 is labelled and keeps PP_VALUE in
// place of ED_VALUE.
TJournalTable TableOf(const QSqlDatabase& db, const std::string& name) {
  const bool pp = name == "KV_PPDATA1";
  TJournalTable t{pp ? "KV_PPDATA1" : "KV_DATA1", pp ? "PP_VALUE" : "ED_VALUE", pp, {}};
  t.Present = TableColumns(db, t.Name);
  return t;
}

// Null-safe equality of two SQL expressions.
std::string Same(bool sqlite, const std::string& a, const std::string& b) {
  // Plain = never matches when both sides are NULL, as DATA_LABEL is in unlabelled rows; these
  // forms treat two NULLs as equal.
  return sqlite ? a + " IS " + b : a + " IS NOT DISTINCT FROM " + b;
}

// The journal's time as text: SQLite keeps it as stored; PostgreSQL's
// timestamp in its ISO text.
std::string TimeText(bool sqlite, const std::string& column) {
  return sqlite ? column : "CAST(" + column + " AS TEXT)";
}

// The column numbers follow EntryColumns: 0 ENTRY_ID through 14 CHANGED_UTC.
TJournalEntry EntryOf(const QSqlQuery& q) {
  TJournalEntry e;
  e.Entry = q.value(0).toLongLong();
  e.Batch = q.value(1).toLongLong();
  e.Action = q.value(2).toString().toStdString();
  e.Table = q.value(3).toString().toStdString();
  e.Station = q.value(4).toString().toStdString();
  e.Sensor = q.value(5).toString().toStdString();
  e.Label = q.value(6).toString().toStdString();
  e.Time = q.value(7).toString().toStdString();
  // a value as a number, or as the text stored when it is none
  const auto value = [&q](int column, bool& null, double& number, std::string& text) {
    null = q.isNull(column);
    if (null) return;
    const QVariant v = q.value(column);
    bool ok = false;
    number = v.toDouble(&ok);
    if (!ok) text = v.toString().toStdString();
  };
  // An old or new value that converts to a number fills the number; one that does not keeps its
  // stored text, e.g. "12.5" gives 12.5 with empty text, while "n/a" leaves the text "n/a"; a NULL
  // touches neither.
  e.OldExists = q.value(8).toInt() != 0;
  value(9, e.OldValueNull, e.OldValue, e.OldValueText);
  e.NewExists = q.value(10).toInt() != 0;
  value(11, e.NewValueNull, e.NewValue, e.NewValueText);
  e.User = q.value(12).toString().toStdString();
  e.Host = q.value(13).toString().toStdString();
  e.Utc = q.value(14).toString().toStdString();
  return e;
}

// Fifteen columns in the order EntryOf reads them; both times come back as text.
std::string EntryColumns(bool sqlite) {
  return "ENTRY_ID, BATCH_ID, ACTION, TABLE_NAME, STATION_ID, SENSORNAME, DATA_LABEL, " + TimeText(sqlite, "TIME_TAG") +
         ", OLD_EXISTS, OLD_VALUE, NEW_EXISTS, NEW_VALUE, USER_NAME, HOST, " + TimeText(sqlite, "CHANGED_UTC");
}

// `where` is pasted into the statement as is, and its placeholders are filled by name from
// `binds`; entries come oldest first by ENTRY_ID, and any failure throws EDatabaseError.
std::vector<TJournalEntry> Entries(const QSqlDatabase& db, const std::string& where,
                                   const std::vector<std::pair<QString, QVariant>>& binds) {
  const bool sqlite = DialectOf(db) == TSqlDialect::SQLite;
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(QString::fromStdString("SELECT " + EntryColumns(sqlite) + " FROM KV_EDIT_JOURNAL WHERE " + where +
                                        " ORDER BY ENTRY_ID")))
    throw EDatabaseError(QueryFailureText(q));
  for (const auto& [name, value] : binds) q.bindValue(name, value);
  if (!q.exec()) throw EDatabaseError(QueryFailureText(q));
  std::vector<TJournalEntry> out;
  while (q.next()) out.push_back(EntryOf(q));
  // next() returning false does not tell the end of the rows from a failure, hence this check
  // after the loop.
  if (QueryFailed(q)) throw EDatabaseError(QueryFailureText(q));
  return out;
}

// The sensor and time range condition of history and as-of reads.
std::string SensorRange(bool sqlite) {
  // On SQLite both sides go through julianday, so stored text and bound text compare as instants;
  // both ends of the range are inclusive.
  const std::string time = sqlite ? "julianday(TIME_TAG)" : "TIME_TAG";
  const std::string from = sqlite ? "julianday(:FROM)" : "CAST(:FROM AS TIMESTAMP)";
  const std::string to = sqlite ? "julianday(:TO)" : "CAST(:TO AS TIMESTAMP)";
  return "STATION_ID = :STATION AND SENSORNAME = :SENSOR AND " + time + " >= " + from + " AND " + time + " <= " + to;
}

// The names match the placeholders of SensorRange; the times are bound as text.
std::vector<std::pair<QString, QVariant>> RangeBinds(const std::string& station, const std::string& sensor,
                                                     DateTimeValue from, DateTimeValue to) {
  return {{QStringLiteral(":STATION"), QString::fromStdString(station)},
          {QStringLiteral(":SENSOR"), QString::fromStdString(sensor)},
          {QStringLiteral(":FROM"), QString::fromStdString(DateTimeText(from))},
          {QStringLiteral(":TO"), QString::fromStdString(DateTimeText(to))}};
}

}  // namespace

// Reads the local wall time and gives it in UTC in the same text form as a batch's CHANGED_UTC, so
// SQLite can compare the two as text in JournalSince.
std::string JournalUtcOf(DateTimeValue local) {
  const QString text = QString::fromStdString(DateTimeText(local));
  const QDateTime wall = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  return wall.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
}

// An empty user stands for the login of this process.
std::string JournalUserName(const std::string& user) { return user.empty() ? LoginName() : user; }

// Doubles each single quote inside the quotes, e.g. a'b becomes 'a''b'.
std::string SqlLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The key columns and the value column are required, plus DATA_LABEL for a labelled table; the
// other old columns are optional and journal as NULL.
bool JournalKeepsValues(const TJournalTable& table) {
  for (const char* column : {"STATION_ID", "SENSORNAME", "TIME_TAG"})
    if (!Has(table, column)) return false;
  return Has(table, table.Value) && (!table.Labelled || Has(table, "DATA_LABEL"));
}

// Only SQLite and PostgreSQL keep a journal, and both tables must exist (a count of 2); a failed
// query also answers false.
bool HasJournal(const QSqlDatabase& db) {
  if (DialectOf(db) != TSqlDialect::SQLite && DialectOf(db) != TSqlDialect::PostgreSQL) return false;
  QSqlQuery q(db);
  const bool sqlite = DialectOf(db) == TSqlDialect::SQLite;
  const QString sql =
      sqlite ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                              "upper(name) IN ('KV_EDIT_JOURNAL', 'KV_EDIT_BATCHES')")
             : QStringLiteral("SELECT (to_regclass('kv_edit_journal') IS NOT NULL)::int + "
                              "(to_regclass('kv_edit_batches') IS NOT NULL)::int");
  return q.exec(sql) && q.next() && q.value(0).toInt() == 2;
}

// Names come back upper-cased; a table found under neither spelling gives an empty list.
std::vector<std::string> TableColumns(const QSqlDatabase& db, const char* table) {
  std::vector<std::string> columns;
  // PostgreSQL keeps unquoted names in lower case
  QSqlRecord record = db.record(QString::fromLatin1(table));
  if (record.isEmpty()) record = db.record(QString::fromLatin1(table).toLower());
  for (int i = 0; i < record.count(); ++i) columns.push_back(record.fieldName(i).toUpper().toStdString());
  return columns;
}

// Resets `batch`, stores a batch row, and fills in its number. A `reverts` of 0 is stored as NULL.
// SQLite gives the number as the last insert id, PostgreSQL through RETURNING. A number of 0 or
// less is an error, since every journal row carries it.
bool BeginJournalBatch(const QSqlDatabase& db, const std::string& action, std::int64_t reverts,
                       const std::string& user, TJournalBatch& batch, std::string& error) {
  batch = TJournalBatch{};
  batch.Action = action;
  batch.Reverts = reverts;
  batch.User = JournalUserName(user);
  batch.Host = QSysInfo::machineHostName().toStdString();
  batch.Utc = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
  const bool sqlite = DialectOf(db) == TSqlDialect::SQLite;
  QSqlQuery q(db);
  const std::string sql = "INSERT INTO KV_EDIT_BATCHES (ACTION, REVERTS_BATCH, USER_NAME, HOST, CHANGED_UTC) VALUES (" +
                          SqlLiteral(batch.Action) + ", " + (reverts ? std::to_string(reverts) : "NULL") + ", " +
                          Tail(batch) + ")" + (sqlite ? "" : " RETURNING BATCH_ID");
  if (!q.exec(QString::fromStdString(sql))) {
    error = QueryFailureText(q);
    return false;
  }
  batch.Id = sqlite ? q.lastInsertId().toLongLong() : (q.next() ? q.value(0).toLongLong() : 0);
  if (batch.Id <= 0) {
    error = "The journal gave the batch no number.";
    return false;
  }
  return true;
}

// Must run before the change, while `from` still holds the old rows. `from` must call the changing
// table d. `newValue` is an SQL expression and may read d. A deletion records NEW_EXISTS 0.
// `lockRows` appends FOR UPDATE OF d, which PostgreSQL accepts.
std::string JournalChanging(const TJournalBatch& batch, const TJournalTable& table, const std::string& from,
                            const std::string& where, const std::string& newValue, bool deletes, bool lockRows) {
  const std::string old = OldRow(table, "d");
  return std::string("INSERT INTO KV_EDIT_JOURNAL (") + kJournalColumns + ") SELECT " + Head(batch, table) +
         ", d.STATION_ID, d.SENSORNAME, " + (table.Labelled ? "d.DATA_LABEL" : "NULL") + ", d.TIME_TAG, 1" + old +
         ", " + (deletes ? "0" : "1") + ", " + newValue + ", " + Tail(batch) + " FROM " + from + " WHERE " + where +
         (lockRows ? " FOR UPDATE OF d" : "");
}

// Rereads the table's columns and opens a batch only when the journal can record them;
// `table.Name` must already be set.
bool BeginTableJournal(const QSqlDatabase& db, const std::string& action, const std::string& user,
                       TJournalTable& table, TJournalBatch& batch, std::string& error) {
  table.Present = TableColumns(db, table.Name);
  if (!JournalKeepsValues(table)) {
    error = std::string("The journal of corrections cannot read the columns of ") + table.Name + ".";
    return false;
  }
  return BeginJournalBatch(db, action, 0, user, batch, error);
}

// The condition is whatever follows the first "WHERE " of the change, applied to the table under
// alias d, e.g. "UPDATE KV_DATA1 SET ED_VALUE = 3 WHERE STATION_ID = 'X'" journals the rows with
// STATION_ID = 'X'; a change with no WHERE journals every row.
std::string JournalBefore(const TJournalBatch& batch, const TJournalTable& table, const std::string& change,
                          const std::string& newValue, bool deletes, bool lockRows) {
  const std::size_t where = change.find("WHERE ");
  const std::string condition = where == std::string::npos ? std::string("TRUE") : change.substr(where + 6);
  return JournalChanging(batch, table, std::string(table.Name) + " d", condition, newValue, deletes, lockRows);
}

// Records rows that did not exist before (OLD_EXISTS 0). The key, time and value arguments are SQL
// expressions. With no `from` they form one VALUES row; otherwise they are selected from `from`,
// one journal row per source row. `label` is ignored for an unlabelled table.
std::string JournalMade(const TJournalBatch& batch, const TJournalTable& table, const std::string& station,
                        const std::string& sensor, const std::string& label, const std::string& time,
                        const std::string& value, const std::string& from) {
  const std::string nulls = NoOldRow();
  const std::string row = Head(batch, table) + ", " + station + ", " + sensor + ", " +
                          (table.Labelled ? label : std::string("NULL")) + ", " + time + ", 0" + nulls + ", 1, " +
                          value + ", " + Tail(batch);
  return std::string("INSERT INTO KV_EDIT_JOURNAL (") + kJournalColumns + ") " +
         (from.empty() ? "VALUES (" + row + ")" : "SELECT " + row + " FROM " + from);
}

// Temporary triggers that journal each insert and update on the main table with this batch's
// number written into them. Because they are created with IF NOT EXISTS, a trigger left from an
// earlier batch keeps that batch's number until SqliteJournalTriggersEnd drops it. Only inserts
// and updates are recorded here.
std::vector<std::string> SqliteJournalTriggers(const TJournalBatch& batch, const TJournalTable& table) {
  const std::string label = table.Labelled ? "NEW.DATA_LABEL" : "NULL";
  const std::string nulls = NoOldRow();
  const std::string old = OldRow(table, "OLD");
  const std::string insert = std::string("INSERT INTO KV_EDIT_JOURNAL (") + kJournalColumns + ") VALUES (" +
                             Head(batch, table) + ", ";
  const std::string on = std::string(" ON main.") + table.Name + " BEGIN ";
  return {"CREATE TEMP TRIGGER IF NOT EXISTS KVQ_JOURNAL_MADE AFTER INSERT" + on + insert +
              "NEW.STATION_ID, NEW.SENSORNAME, " + label + ", NEW.TIME_TAG, 0" + nulls + ", 1, NEW." + table.Value +
              ", " + Tail(batch) + "); END",
          "CREATE TEMP TRIGGER IF NOT EXISTS KVQ_JOURNAL_CHANGED AFTER UPDATE" + on + insert +
              "OLD.STATION_ID, OLD.SENSORNAME, " + (table.Labelled ? "OLD.DATA_LABEL" : "NULL") +
              ", OLD.TIME_TAG, 1" + old + ", 1, NEW." + table.Value + ", " + Tail(batch) + "); END"};
}

// IF EXISTS makes this harmless when the triggers are already gone.
std::vector<std::string> SqliteJournalTriggersEnd() {
  return {"DROP TRIGGER IF EXISTS temp.KVQ_JOURNAL_MADE", "DROP TRIGGER IF EXISTS temp.KVQ_JOURNAL_CHANGED"};
}

// Batches come newest first, optionally only one user's, and InForce is worked out over exactly
// the batches read.
std::vector<TJournalBatchInfo> JournalBatches(const QSqlDatabase& db, const std::string& user) {
  const bool sqlite = DialectOf(db) == TSqlDialect::SQLite;
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(QString::fromStdString("SELECT BATCH_ID, ACTION, REVERTS_BATCH, USER_NAME, HOST, " +
                                        TimeText(sqlite, "CHANGED_UTC") + " FROM KV_EDIT_BATCHES" +
                                        (user.empty() ? "" : " WHERE USER_NAME = :USER") + " ORDER BY BATCH_ID DESC")))
    throw EDatabaseError(QueryFailureText(q));
  if (!user.empty()) q.bindValue(QStringLiteral(":USER"), QString::fromStdString(user));
  if (!q.exec()) throw EDatabaseError(QueryFailureText(q));
  std::vector<TJournalBatchInfo> batches;
  while (q.next()) {
    TJournalBatchInfo b;
    b.Id = q.value(0).toLongLong();
    b.Action = q.value(1).toString().toStdString();
    b.Reverts = q.isNull(2) ? 0 : q.value(2).toLongLong();
    b.User = q.value(3).toString().toStdString();
    b.Host = q.value(4).toString().toStdString();
    b.Utc = q.value(5).toString().toStdString();
    batches.push_back(std::move(b));
  }
  if (QueryFailed(q)) throw EDatabaseError(QueryFailureText(q));
  // newest first: a batch taken back by one in force is out of force
  std::map<std::int64_t, bool> reverted;
  // E.g. batches 6 redo reverting 5, 5 undo reverting 3, then 4 and 3: 6 is in force and marks 5
  // out. 5 is then skipped, so nothing marks 3, and 3 stays in force.
  for (TJournalBatchInfo& b : batches) {
    b.InForce = !reverted.count(b.Id);
    if (b.InForce && b.Reverts) reverted[b.Reverts] = true;
  }
  return batches;
}

// The newest batch in force that is not an undo; a redo in force is itself the next to undo; 0
// when none.
std::int64_t UndoTarget(const std::vector<TJournalBatchInfo>& batches) {
  for (const TJournalBatchInfo& b : batches)
    if (b.InForce && b.Action != "undo") return b.Id;
  return 0;
}

// Only when the newest batch in force is an undo, e.g. newest 5 undo gives 5; a newer edit in
// force gives 0.
std::int64_t RedoTarget(const std::vector<TJournalBatchInfo>& batches) {
  for (const TJournalBatchInfo& b : batches) {
    if (!b.InForce) continue;
    return b.Action == "undo" ? b.Id : 0;  // a change after the undo ends the redo
  }
  return 0;
}

// Undo and redo only consider this user's own batches, with an empty user meaning the login of
// this process.
std::int64_t TakeBackTarget(const QSqlDatabase& db, const std::string& user, bool redo) {
  const auto batches = JournalBatches(db, JournalUserName(user));
  return redo ? RedoTarget(batches) : UndoTarget(batches);
}

// Takes back one batch in a single transaction. It restores each row the batch touched to its
// state before the batch, and journals that restore as a new batch. When rows have changed since
// and `overwrite` is false, nothing is written and Later counts those rows.
TRevertOutcome RevertBatch(const QSqlDatabase& db, std::int64_t batch, bool overwrite, const std::string& user) {
  TRevertOutcome outcome;
  const bool sqlite = DialectOf(db) == TSqlDialect::SQLite;
  QSqlQuery q(db);
  // the write lock first: nobody changes a row between its check and its restore
  if (!q.exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))) {
    outcome.Error = QueryFailureText(q);
    return outcome;
  }
  try {
    const std::string id = std::to_string(batch);
    // one take-back at a time (SQLite: the write lock already), so that two
    // cannot both take back the same batch
    if (!sqlite) ExecOrRaise(q, "LOCK TABLE KV_EDIT_BATCHES IN SHARE ROW EXCLUSIVE MODE");
    // Every user's batches, so that in-force state reflects all take-backs, not only this user's.
    const std::vector<TJournalBatchInfo> batches = JournalBatches(db, "");
    const auto target = std::find_if(batches.begin(), batches.end(),
                                     [batch](const TJournalBatchInfo& b) { return b.Id == batch; });
    if (target == batches.end()) throw EDatabaseError("There is no batch " + id + " in the journal.");
    if (!target->InForce) throw EDatabaseError("Batch " + id + " is taken back already.");
    const std::string action = target->Action == "undo" ? "redo" : "undo";
    // later batches in force that changed rows of this one, other than
    // take-backs of batches after it (which leave the rows as it left them)
    std::map<std::int64_t, const TJournalBatchInfo*> later;
    // Batches after the target that are still in force, leaving out undos.
    for (const TJournalBatchInfo& b : batches)
      if (b.Id > batch && b.InForce && b.Action != "undo") later[b.Id] = &b;
    TJournalBatch taking;
    std::string error;
    // Opened inside the transaction, so a rollback removes this batch row too.
    if (!BeginJournalBatch(db, action, batch, user, taking, error)) throw EDatabaseError(error);
    // the tables the batch changed (a database may lack the other one)
    std::vector<std::string> tables;
    // The tables come from the target's own journal rows; finish() frees the query before it is
    // reused.
    ExecOrRaise(q, "SELECT DISTINCT TABLE_NAME FROM KV_EDIT_JOURNAL WHERE BATCH_ID = " + id);
    while (q.next()) tables.push_back(q.value(0).toString().toStdString());
    q.finish();
    for (const std::string& changed : tables) {
      if (changed != "KV_DATA1" && changed != "KV_PPDATA1")
        throw EDatabaseError("The journal names a table it does not keep: " + changed + ".");
      // Points at a string literal, so the name outlives `changed`.
      const char* name = changed == "KV_DATA1" ? "KV_DATA1" : "KV_PPDATA1";
      const TJournalTable table = TableOf(db, name);
      if (!JournalKeepsValues(table))
        throw EDatabaseError(std::string("The journal of corrections cannot read the columns of ") + name + ".");
      std::string key = "d.STATION_ID = j.STATION_ID AND d.SENSORNAME = j.SENSORNAME AND d.TIME_TAG = j.TIME_TAG";
      if (table.Labelled) key += " AND d.DATA_LABEL = j.DATA_LABEL";
      // each row once, as it was before the batch (its first journal row)
      const std::string rows = "j.BATCH_ID = " + id + " AND j.TABLE_NAME = " + SqlLiteral(name) +
                               " AND j.ENTRY_ID = (SELECT MIN(k.ENTRY_ID) FROM KV_EDIT_JOURNAL k WHERE k.BATCH_ID = " +
                               id + " AND k.TABLE_NAME = j.TABLE_NAME AND k.STATION_ID = j.STATION_ID AND "
                               "k.SENSORNAME = j.SENSORNAME AND k.TIME_TAG = j.TIME_TAG AND " +
                               Same(sqlite, "k.DATA_LABEL", "j.DATA_LABEL") + ")";
      // A LEFT JOIN, so keys whose row is now absent still appear, with d.STATION_ID NULL.
      const std::string from = "KV_EDIT_JOURNAL j LEFT JOIN " + std::string(name) + " d ON " + key;
      std::string keyOfRow = "STATION_ID, SENSORNAME, TIME_TAG";
      if (table.Labelled) keyOfRow += ", DATA_LABEL";
      std::string jKey = "j.STATION_ID, j.SENSORNAME, j.TIME_TAG";
      if (table.Labelled) jKey += ", j.DATA_LABEL";
      // Matches the table's current rows against the batch's keys as tuples.
      const std::string batchRows = "(" + keyOfRow + ") IN (SELECT " + jKey +
                                    " FROM KV_EDIT_JOURNAL j WHERE j.BATCH_ID = " + id +
                                    " AND j.TABLE_NAME = " + SqlLiteral(name) + ")";
      // PostgreSQL: the rows held until the end, so that what is checked is
      // what is restored (another writer waits, or has written before)
      if (!sqlite) ExecOrRaise(q, "SELECT 1 FROM " + std::string(name) + " WHERE " + batchRows + " FOR UPDATE");
      // The number of keys to restore; a table with none is skipped.
      ExecOrRaise(q, "SELECT COUNT(*) FROM " + from + " WHERE " + rows);
      const int count = q.next() ? q.value(0).toInt() : 0;
      q.finish();
      if (count == 0) continue;
      // rows no longer as the batch left them (any column), or changed by
      // a later batch in force even to the same value: changed again later
      std::string asLeft = Same(sqlite, "d." + std::string(table.Value), "j.NEW_VALUE");
      // an import writes the source too: its rows compare by their values
      for (const char* column : kOldColumns) {
        // A row counts as left as the batch left it when its value equals the journalled new
        // value. Other present columns must still equal their pre-batch values, where the row
        // existed before. Imports write those columns too, so their rows compare by value alone.
        if (!*column || !Has(table, column) || target->Action == "import") continue;
        asLeft += " AND (j.OLD_EXISTS = 0 OR " + Same(sqlite, std::string("d.") + column, std::string("j.OLD_") + column) + ")";
      }
      // A comma list of the later batch numbers; with none, no row counts as touched later.
      std::string laterIds;
      for (const auto& [laterId, info] : later) laterIds += (laterIds.empty() ? "" : ", ") + std::to_string(laterId);
      std::string touchedLater = "FALSE";
      if (!laterIds.empty()) {
        touchedLater = "EXISTS (SELECT 1 FROM KV_EDIT_JOURNAL k WHERE k.BATCH_ID IN (" + laterIds +
                       ") AND k.TABLE_NAME = j.TABLE_NAME AND k.STATION_ID = j.STATION_ID AND k.SENSORNAME = "
                       "j.SENSORNAME AND k.TIME_TAG = j.TIME_TAG AND " +
                       Same(sqlite, "k.DATA_LABEL", "j.DATA_LABEL") + ")";
      }
      // Counts keys touched by a later batch, and keys not as the batch left them (there with
      // another value, or there or absent contrary to NEW_EXISTS). Later adds up over all tables.
      ExecOrRaise(q, "SELECT COUNT(*) FROM " + from + " WHERE " + rows + " AND (" + touchedLater +
                         " OR NOT ((j.NEW_EXISTS = 1 AND d.STATION_ID IS NOT NULL AND " + asLeft +
                         ") OR (j.NEW_EXISTS = 0 AND d.STATION_ID IS NULL)))");
      outcome.Later += q.next() ? q.value(0).toInt() : 0;
      q.finish();
      // Without `overwrite`, once any conflict is counted nothing more is written, though later
      // tables are still counted; the rollback below discards what was written.
      if (outcome.Later > 0 && !overwrite) continue;
      // the take-back's own journal rows: the rows as they are now, and the
      // values they get back
      const std::string old = OldRow(table, "d");
      // Written before the delete, because it reads each row's present state: OLD_EXISTS from
      // whether d exists, and the restored old values become NEW_EXISTS and NEW_VALUE.
      ExecOrRaise(q, std::string("INSERT INTO KV_EDIT_JOURNAL (") + kJournalColumns + ") SELECT " +
                         Head(taking, table) + ", j.STATION_ID, j.SENSORNAME, j.DATA_LABEL, j.TIME_TAG, "
                         "CASE WHEN d.STATION_ID IS NULL THEN 0 ELSE 1 END" + old +
                         ", j.OLD_EXISTS, j.OLD_VALUE, " + Tail(taking) + " FROM " + from + " WHERE " + rows +
                         " ORDER BY j.ENTRY_ID");
      // the rows go, and come back as they were
      ExecOrRaise(q, "DELETE FROM " + std::string(name) + " WHERE " + batchRows);
      // The insert lists mirror OldRow: the value column is filled from OLD_VALUE, e.g. PP_VALUE
      // from j.OLD_VALUE for KV_PPDATA1; columns the table lacks are left out.
      std::string columns = keyOfRow, values = jKey;
      for (const char* column : kOldColumns) {
        const std::string c = *column ? column : table.Value;
        if (!Has(table, c)) continue;
        columns += ", " + c;
        values += std::string(", j.OLD_") + (*column ? column : "VALUE");
      }
      // Only keys that existed before the batch come back; rows the batch created stay deleted.
      ExecOrRaise(q, "INSERT INTO " + std::string(name) + " (" + columns + ") SELECT " + values + " FROM " + from +
                         " WHERE " + rows + " AND j.OLD_EXISTS = 1");
      // Counts every restored key, including those only deleted.
      outcome.Rows += count;
    }
    // Rows goes back to 0, while Batch and Written stay unset.
    if (outcome.Later > 0 && !overwrite) {
      q.exec(QStringLiteral("ROLLBACK"));
      outcome.Rows = 0;
      return outcome;
    }
    // Only a successful commit sets the new batch's number and Written.
    if (!q.exec(QStringLiteral("COMMIT"))) throw EDatabaseError(QueryFailureText(q));
    outcome.Batch = taking.Id;
    outcome.Written = true;
  } catch (const EDatabaseError& e) {
    // Any EDatabaseError, even one raised before writing, rolls the transaction back through a
    // fresh query object and reports no rows.
    outcome.Error = e.what();
    outcome.Rows = 0;
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
  }
  return outcome;
}

// Entries of both tables for the sensor, both range ends included, oldest first.
std::vector<TJournalEntry> JournalHistory(const QSqlDatabase& db, const std::string& station,
                                          const std::string& sensor, DateTimeValue from, DateTimeValue to) {
  const bool sqlite = DialectOf(db) == TSqlDialect::SQLite;
  return Entries(db, SensorRange(sqlite), RangeBinds(station, sensor, from, to));
}

// Only KV_DATA1 entries made after `asOfUtc`. SQLite compares that value as text, so it must have
// CHANGED_UTC's form, as JournalUtcOf gives; PostgreSQL casts it to a timestamp.
std::vector<TJournalEntry> JournalSince(const QSqlDatabase& db, const std::string& station, const std::string& sensor,
                                        DateTimeValue from, DateTimeValue to, const std::string& asOfUtc) {
  const bool sqlite = DialectOf(db) == TSqlDialect::SQLite;
  auto binds = RangeBinds(station, sensor, from, to);
  binds.emplace_back(QStringLiteral(":ASOF"), QString::fromStdString(asOfUtc));
  return Entries(db, SensorRange(sqlite) + " AND TABLE_NAME = 'KV_DATA1' AND CHANGED_UTC > " +
                         (sqlite ? std::string(":ASOF") : std::string("CAST(:ASOF AS TIMESTAMP)")),
                 binds);
}

// `times` and `values` run in parallel, and `later` must be oldest first as Entries returns it.
// Each time keeps one value. Each later change is undone newest first, e.g. a point now 5 with
// entries old 3→new 4 then old 4→new 5 goes to 4, then 3. The result comes back sorted by time.
void RebuildAsOf(std::vector<DateTimeValue>& times, std::vector<double>& values,
                 const std::vector<TJournalEntry>& later) {
  std::map<std::int64_t, double> series;
  for (std::size_t i = 0; i < times.size(); ++i) series[DateTimeToMilliseconds(times[i])] = values[i];
  // newest first: each change undone leaves the row as it was before it
  for (auto e = later.rbegin(); e != later.rend(); ++e) {
    // Entries whose time text cannot be parsed are skipped.
    DateTimeValue t = 0;
    if (!ParseDateTimeText(std::string_view(e->Time), t)) continue;
    const std::int64_t ms = DateTimeToMilliseconds(t);
    // An old value stored as text that is not a number cannot go into the numeric series and stops
    // the rebuild.
    if (e->OldExists && !e->OldValueNull && !e->OldValueText.empty())
      throw EDatabaseError("Unreadable ED_VALUE \"" + e->OldValueText + "\" in the journal for " + e->Station + "." +
                           e->Sensor + ".");
    // A row that did not exist before the change, or held NULL, has no point at that time.
    if (e->OldExists && !e->OldValueNull)
      series[ms] = e->OldValue;
    else
      series.erase(ms);
  }
  times.clear();
  values.clear();
  for (const auto& [ms, v] : series) {
    times.push_back(MillisecondsToDateTime(ms));
    values.push_back(v);
  }
}

}  // namespace kvq
