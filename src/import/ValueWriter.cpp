#include "import/ValueWriter.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/EditJournal.h"
#include "data/NativeHandles.h"
#include "data/SqlDateTime.h"
#include "data/SqlFailure.h"
#include "import/ImportLog.h"

namespace kvq {

namespace {

// The columns the import writes, and what the update sets on a key
// conflict: everything the insert gives but the key and ORIG_VALUE.
#define KVQ_DATA_COLUMNS                                                                                        \
  "STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE, FLAG1, FLAG2, FLAG3, FLAG4, HIGH_HIGH_FLAG, " \
  "HIGH_FLAG, LOW_FLAG, LOW_LOW_FLAG, ROC_FLAG, NO_CHG_FLAG"
#define KVQ_NO_FLAGS "NULL, NULL, NULL, NULL, 0, 0, 0, 0, 0, 0"
#define KVQ_ON_CONFLICT_UPDATE                                                                                  \
  " ON CONFLICT (STATION_ID, SENSORNAME, TIME_TAG) DO UPDATE SET SOURCE = excluded.SOURCE, ED_VALUE = "         \
  "excluded.ED_VALUE, FLAG1 = excluded.FLAG1, FLAG2 = excluded.FLAG2, FLAG3 = excluded.FLAG3, FLAG4 = "         \
  "excluded.FLAG4, HIGH_HIGH_FLAG = excluded.HIGH_HIGH_FLAG, HIGH_FLAG = excluded.HIGH_FLAG, LOW_FLAG = "        \
  "excluded.LOW_FLAG, LOW_LOW_FLAG = excluded.LOW_LOW_FLAG, ROC_FLAG = excluded.ROC_FLAG, NO_CHG_FLAG = "        \
  "excluded.NO_CHG_FLAG"
#define KVQ_UNNEST_VALUES                                                                                        \
  "unnest(CAST(? AS TEXT[]), CAST(? AS TEXT[]), CAST(? AS TIMESTAMP[]), CAST(? AS TEXT[]), CAST(? AS DOUBLE " \
  "PRECISION[]), CAST(? AS DOUBLE PRECISION[])) WITH ORDINALITY AS u(s, n, t, c, o, e, k)"

// Type 4, one value (SQLite and PostgreSQL).
const char kUpsertRow[] = "INSERT INTO KV_DATA1 (" KVQ_DATA_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, " KVQ_NO_FLAGS
                          ")" KVQ_ON_CONFLICT_UPDATE;
// Type 4, a batch of values with one key each (PostgreSQL): the plain
// insert, which costs the server less while no key is there yet, and the
// insert-or-update once one was.
const char kInsertBatch[] = "INSERT INTO KV_DATA1 (" KVQ_DATA_COLUMNS ") SELECT u.s, u.n, u.t, u.c, u.o, u.e, " KVQ_NO_FLAGS
                            " FROM " KVQ_UNNEST_VALUES;
const char kUpsertBatch[] = "INSERT INTO KV_DATA1 (" KVQ_DATA_COLUMNS ") SELECT u.s, u.n, u.t, u.c, u.o, u.e, " KVQ_NO_FLAGS
                            " FROM " KVQ_UNNEST_VALUES KVQ_ON_CONFLICT_UPDATE;
// Type 4 on other drivers: the insert (the update after an insert that
// failed is kUpdateByTime).
const char kInsertRow[] = "INSERT INTO KV_DATA1 (" KVQ_DATA_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, " KVQ_NO_FLAGS ")";


// Types 5 and 6: the procedure, one value and a batch in order (PostgreSQL);
// its body where there are no procedures (SQLite); the call elsewhere.
const char kProcedureRow[] = "SELECT KV_INSERT_OR_UPDATE_DATA_ONLY(?, ?, CAST(? AS TIMESTAMP), ?, ?, ?)";
const char kProcedureBatch[] =
    "SELECT KV_INSERT_OR_UPDATE_DATA_ONLY(u.s, u.n, u.t, u.c, u.o, u.e) FROM (SELECT * FROM " KVQ_UNNEST_VALUES
    " ORDER BY u.k) AS u";
const char kProcedureBody[] =
    "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) VALUES (?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (STATION_ID, SENSORNAME, TIME_TAG) DO UPDATE SET SOURCE = excluded.SOURCE, ED_VALUE = "
    "excluded.ED_VALUE";
const char kProcedureCall[] = "{call KV_INSERT_OR_UPDATE_DATA_ONLY(?, ?, ?, ?, ?, ?)}";

// Last updates, forward only: (time, station, time).
const char kLastUpdateRow[] =
    "UPDATE KV_SITES SET LAST_UPDATE = ? WHERE STATION_ID = ? AND (LAST_UPDATE < ? OR LAST_UPDATE IS NULL)";
// SQLite keeps times as text, and other programs write other layouts: the
// stored time is compared as a time (an unreadable one is replaced).
const char kLastUpdateSqlite[] =
    "UPDATE KV_SITES SET LAST_UPDATE = ? WHERE STATION_ID = ? AND (LAST_UPDATE IS NULL OR "
    "strftime('%Y-%m-%d %H:%M:%f', LAST_UPDATE) IS NULL OR strftime('%Y-%m-%d %H:%M:%f', LAST_UPDATE) < ?)";
const char kLastUpdatePgRow[] =
    "UPDATE KV_SITES SET LAST_UPDATE = CAST(? AS TIMESTAMP) WHERE STATION_ID = ? AND (LAST_UPDATE < CAST(? AS "
    "TIMESTAMP) OR LAST_UPDATE IS NULL)";
const char kLastUpdatePgBatch[] =
    "UPDATE KV_SITES AS k SET LAST_UPDATE = u.t FROM unnest(CAST(? AS TEXT[]), CAST(? AS TIMESTAMP[])) AS u(s, t) "
    "WHERE k.STATION_ID = u.s AND (k.LAST_UPDATE < u.t OR k.LAST_UPDATE IS NULL)";
const char kLastUpdateProcedureRow[] = "SELECT KV_UPDATE_LAST_UPDATE(CAST(? AS TIMESTAMP), ?)";
const char kLastUpdateProcedureBatch[] =
    "SELECT KV_UPDATE_LAST_UPDATE(u.t, u.s) FROM unnest(CAST(? AS TEXT[]), CAST(? AS TIMESTAMP[])) AS u(s, t)";
const char kLastUpdateProcedureCall[] = "{call KV_UPDATE_LAST_UPDATE(?, ?)}";

// SQLite keeps times as text, and other programs write other layouts of
// them ("2024-05-01 00:00:00" without milliseconds), which the key does not
// take for the same time: whether a sensor has such rows within the times
// of a batch, and the update of such a row found by its time (on other
// drivers the update after an insert that failed).
const char kOtherLayouts[] =
    "SELECT 1 FROM KV_DATA1 WHERE STATION_ID = :STATION_ID AND SENSORNAME = :SENSORNAME AND TIME_TAG >= :KVQ_LO "
    "AND TIME_TAG <= :KVQ_HI AND length(TIME_TAG) <> 23 LIMIT 1";
const char kUpdateByTime[] =
    "UPDATE KV_DATA1 SET SOURCE = :SOURCE, ED_VALUE = :ED_VALUE, FLAG1 = NULL, FLAG2 = NULL, FLAG3 = NULL, FLAG4 = "
    "NULL, HIGH_HIGH_FLAG = 0, HIGH_FLAG = 0, LOW_FLAG = 0, LOW_LOW_FLAG = 0, ROC_FLAG = 0, NO_CHG_FLAG = 0 WHERE "
    "STATION_ID = :STATION_ID AND SENSORNAME = :SENSORNAME AND TIME_TAG = :TIME_TAG";
const char kProcedureUpdateByTime[] =
    "UPDATE KV_DATA1 SET SOURCE = :SOURCE, ED_VALUE = :ED_VALUE WHERE STATION_ID = :STATION_ID AND SENSORNAME = "
    ":SENSORNAME AND TIME_TAG = :TIME_TAG";

const char kNoRowChanged[] = "The value was not written: the database changed no row.";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A statement with Qt's placeholders as libpq takes them ($1, $2, ...).
std::string Numbered(const char* sql) {
  std::string out;
  int n = 0;
  for (const char* p = sql; *p; ++p) {
    if (*p == '?')
      out += "$" + std::to_string(++n);
    else
      out += *p;
  }
  return out;
}

// Elements of PostgreSQL array literals.
void AppendText(std::string& array, std::string_view text) {
  array += array.size() > 1 ? ",\"" : "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') array += '\\';
    array += c;
  }
  array += '"';
}

void AppendNumber(std::string& array, double value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  if (array.size() > 1) array += ',';
  array.append(buf, r.ptr);
}

// PostgreSQL's states that fail every value alike: out of room (disk full,
// memory, connections), a read-only transaction, no right to write, the
// server shutting down, an I/O error, corruption.
bool PgFatal(const std::string& state) {
  if (state.size() != 5) return false;
  const std::string cls = state.substr(0, 2);
  return cls == "53" || cls == "57" || cls == "58" || cls == "XX" || state == "25006" || state == "42501" ||
         state == "55P03";
}

// SQLite's result codes that end the transaction, or every write after
// them: busy or locked beyond the wait, out of memory, read-only, I/O
// error, corrupt, disk full, cannot open, not a database.
bool SqliteFatal(int resultCode) {
  const int code = resultCode & 0xFF;
  return code == 5 || code == 6 || code == 7 || code == 8 || code == 10 || code == 11 || code == 13 || code == 14 ||
         code == 26;
}

bool SqliteFatal(const QSqlError& error) {
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok);
  return ok && SqliteFatal(code);
}

}  // namespace

struct TValueWriter::TStatements {
  explicit TStatements(const QSqlDatabase& db)
      : batch(db), insertBatch(db), row(db), lastBatch(db), lastRow(db), otherLayouts(db), byTime(db) {}
  ~TStatements() { sqlite3_finalize(rawRow); }
  TStatements(const TStatements&) = delete;
  TStatements& operator=(const TStatements&) = delete;
  bool prepared = false;
  // SQLite, type 4: the insert-or-update of one value through SQLite's own
  // interface, a few times cheaper a row than through the Qt driver
  sqlite3* rawDb = nullptr;
  sqlite3_stmt* rawRow = nullptr;
  std::string error;  // why preparing failed: every value fails with it
  QSqlQuery batch;      // PostgreSQL: the whole batch
  QSqlQuery insertBatch;  // PostgreSQL, type 4: the whole batch while no key was met
  QSqlQuery row;        // one value
  QSqlQuery lastBatch;  // PostgreSQL: the last updates of a batch
  QSqlQuery lastRow;    // one station's last update
  QSqlQuery otherLayouts;  // SQLite: rows of a sensor whose times have another layout
  QSqlQuery byTime;        // the update of a row found by its time (not on PostgreSQL)
};

TValueWriter::TValueWriter(const QSqlDatabase& db, int sourceType, bool useGMT, bool skipLastUpdate, TImportLog& log)
    : db_(db),
      sourceType_(sourceType),
      dialect_(DialectOf(db)),
      skipLastUpdate_(skipLastUpdate),
      gmtOffset_(useGMT ? TDBViewDataCache::GmtOffset() : 0.0),
      log_(log),
      st_(std::make_unique<TStatements>(db)) {
  rows_.reserve(kBatchSize);
  if (PGconn* pg = dialect_ == TSqlDialect::PostgreSQL ? PgConnection(db_.driver()) : nullptr) {
    // the server's notices and warnings about the import's own statements
    // would flood a terminal; what fails is in the import log
    oldNoticeArg_ = nullptr;
    oldNotice_ = reinterpret_cast<void*>(PQsetNoticeProcessor(pg, [](void*, const char*) {}, nullptr));
    StartPgJournal();
  }
  if (dialect_ != TSqlDialect::SQLite) return;
  QSqlQuery q(db_);
  // A count reported as written is on the disk: every commit of the import
  // waits for it, whatever the database's own setting (given back at the end).
  const QString synchronous =
      q.exec(QStringLiteral("PRAGMA synchronous")) && q.next() ? q.value(0).toString() : QString();
  if (!synchronous.isEmpty() && synchronous.toInt() < 2 && q.exec(QStringLiteral("PRAGMA synchronous=FULL")))
    oldSynchronous_ = synchronous;
  // The run is one batch of the journal of corrections: every row it
  // inserts or updates is journalled in the transaction that writes it.
  if (sourceType_ != 4 || !HasJournal(db_)) return;
  TJournalTable table{"KV_DATA1", "ED_VALUE", false, {}};
  TJournalBatch batch;
  std::string error;
  if (!BeginTableJournal(db_, "import", DBConnection().UserName, table, batch, error)) return;
  bool made = true;
  for (const std::string& sql : SqliteJournalTriggers(batch, table)) made = made && q.exec(QString::fromStdString(sql));
  if (made) {
    journalBatch_ = batch.Id;
  } else {
    for (const std::string& sql : SqliteJournalTriggersEnd()) q.exec(QString::fromStdString(sql));
    q.exec(QString::fromStdString("DELETE FROM KV_EDIT_BATCHES WHERE BATCH_ID = " + std::to_string(batch.Id)));
  }
}

TValueWriter::~TValueWriter() {
  // the connection is left as it was found: out of the copy (undone) and
  // out of the pipeline
  if (copying_) {
    PGconn* pg = PgConnection(db_.driver());
    PQputCopyEnd(pg, "the import ended");
    while (PGresult* r = PQgetResult(pg)) PQclear(r);
    if (PQtransactionStatus(pg) != PQTRANS_IDLE) PQclear(PQexec(pg, "ROLLBACK"));
  }
  Collect();
  if (PGconn* pg = oldNotice_ ? PgConnection(db_.driver()) : nullptr)
    PQsetNoticeProcessor(pg, reinterpret_cast<PQnoticeProcessor>(oldNotice_), oldNoticeArg_);
  QSqlQuery q(db_);
  if (!oldSynchronous_.isEmpty()) q.exec(QStringLiteral("PRAGMA synchronous=") + oldSynchronous_);
  if (journalBatch_ > 0) {
    if (dialect_ == TSqlDialect::SQLite)
      for (const std::string& sql : SqliteJournalTriggersEnd()) q.exec(QString::fromStdString(sql));
    else
      q.exec(QStringLiteral("SELECT set_config('kvq.journal_batch', '', false)"));
    // a run that wrote nothing leaves no batch for an undo to take back
    const std::string id = std::to_string(journalBatch_);
    q.exec(QString::fromStdString("DELETE FROM KV_EDIT_BATCHES WHERE BATCH_ID = " + id +
                                  " AND NOT EXISTS (SELECT 1 FROM KV_EDIT_JOURNAL WHERE BATCH_ID = " + id + ")"));
  }
}

void TValueWriter::StartPgJournal() {
  // the run is one batch of the journal of corrections: the database's
  // trigger journals every row while this session names the batch
  if (sourceType_ != 4 || !HasJournal(db_)) return;
  const TJournalTable table{"KV_DATA1", "ED_VALUE", false, TableColumns(db_, "KV_DATA1")};
  QSqlQuery q(db_);
  if (!JournalKeepsValues(table) || table.Present.size() < 16 ||
      !q.exec(QStringLiteral("SELECT 1 FROM pg_trigger WHERE tgname = 'kv_journal_imported_rows'")) || !q.next())
    return;
  q.finish();
  TJournalBatch batch;
  std::string error;
  if (!BeginJournalBatch(db_, "import", 0, DBConnection().UserName, batch, error)) return;
  if (!q.prepare(QStringLiteral("SELECT set_config('kvq.journal_user', :USER, false), "
                                "set_config('kvq.journal_host', :HOST, false), "
                                "set_config('kvq.journal_utc', :UTC, false), "
                                "set_config('kvq.journal_batch', :BATCH, false)")))
    return;
  q.bindValue(QStringLiteral(":USER"), QString::fromStdString(batch.User));
  q.bindValue(QStringLiteral(":HOST"), QString::fromStdString(batch.Host));
  q.bindValue(QStringLiteral(":UTC"), QString::fromStdString(batch.Utc));
  q.bindValue(QStringLiteral(":BATCH"), QString::number(batch.Id));
  if (q.exec()) journalBatch_ = batch.Id;
}

bool TValueWriter::Begin() {
  if (dialect_ == TSqlDialect::SQLite) {
    // the write lock first (waiting while another program holds it), so
    // that a batch never fails half way for a lock
    std::string error;
    if (!Run("BEGIN IMMEDIATE", &error)) {
      FailAll(error);
      return false;
    }
    return true;
  }
  if (!db_.transaction()) {
    FailAll(Failure(db_.lastError()));
    return false;
  }
  // the commit behind a count is a synchronous one, whatever the server's
  // default
  // a lock another session holds is waited for 10 seconds at most, as on
  // SQLite; then the run stops and says so
  if (dialect_ == TSqlDialect::PostgreSQL &&
      (!Run("SET LOCAL synchronous_commit TO ON") || !Run("SET LOCAL lock_timeout = '10s'"))) {
    FailAll(stopReason_.empty() ? std::string("synchronous_commit could not be set") : stopReason_);
    return false;
  }
  return true;
}

bool TValueWriter::Add(TImportRow row) {
  if (!stopReason_.empty()) return false;
  if (sourceType_ < 4 || sourceType_ > 6) return true;  // other sources take nothing
  if (row.Source.empty()) row.Source = sourceType_ == 4 ? " " : "?";
  if (rows_.empty() && !copying_ && CopyFits() && Collect() && rows_.empty()) StartCopy();
  rows_.push_back(std::move(row));
  if (copying_) CopyRow(rows_.back());
  if (static_cast<int>(rows_.size()) >= kBatchSize) return copying_ ? EndCopy() : Send();
  return true;
}

std::string TValueWriter::Failure(const QSqlError& error) {
  if (dialect_ == TSqlDialect::SQLite) {
    // Qt calls every failed step of SQLite a connection error: the result
    // code tells what it was
    std::string text = DatabaseErrorText(error);
    if (SqliteFatal(error) || !db_.isOpen()) stopReason_ = text;
    return text;
  }
  std::string text = DatabaseFailureText(db_.driver(), error);
  const std::string state = error.nativeErrorCode().toStdString();
  if (IsConnectionFailure(text) || PgFatal(state))
    stopReason_ = text;
  else if (state == "40P01" || state == "40001")
    giveWay_ = text;  // a deadlock with another writer, or a clash of theirs
  return text;
}

std::string TValueWriter::LostConnection(PGconn* pg) {
  // the session is gone (or stuck past use): the run stops, said once
  // libpq's text of the loss, without what it said of the pipeline cut short
  QString message = QString::fromUtf8(PQerrorMessage(pg));
  message.remove(QStringLiteral("cannot exit pipeline mode while busy\n"));
  const QSqlError error(QString(), message.trimmed(), QSqlError::ConnectionError);
  std::string text = DatabaseFailureText(db_.driver(), error);
  if (!IsConnectionFailure(text)) text = "Error 1411: Database error - " + text;
  if (stopReason_.empty()) stopReason_ = text;
  return text;
}

std::string TValueWriter::Failure(const QSqlQuery& q) { return Failure(q.lastError()); }

bool TValueWriter::Run(const char* sql, std::string* error) {
  QSqlQuery q(db_);
  if (q.exec(QString::fromLatin1(sql))) return true;
  const std::string text = Failure(q);
  if (error) *error = text;
  return false;
}

void TValueWriter::FailAll(const std::string& error) {
  if (!stopReason_.empty()) {
    // a failure that does not heal (the table is missing, the disk is full,
    // the connection is gone) ends the run: one line says so, not one a value
    if (!rows_.empty())
      log_.FileFailed(error + " - the import stopped; " + std::to_string(rows_.size()) +
                      (rows_.size() == 1 ? " value" : " values") + " of its last batch not written");
  } else {
    for (const TImportRow& r : rows_) log_.ValueFailed(sourceType_, error, r.Station, r.Sensor, r.Time);
  }
  failed_ += static_cast<std::int64_t>(rows_.size());
  rows_.clear();
  lastUpdate_.Clear();
}

bool TValueWriter::Prepare() {
  if (sourceType_ < 4 || sourceType_ > 6) return true;  // other sources take nothing
  const bool pg = dialect_ == TSqlDialect::PostgreSQL;
  const bool procedure = sourceType_ != 4;
  // Prepared outside any transaction: a statement that cannot be prepared
  // (a procedure the database lacks) must not abort one.
  if (!st_->prepared) {
    st_->prepared = true;
    const auto prepare = [this](QSqlQuery& q, const char* sql) {
      if (!st_->error.empty() || q.prepare(QString::fromLatin1(sql))) return;
      st_->error = Failure(q);
    };
    if (dialect_ == TSqlDialect::SQLite) {
      prepare(st_->row, procedure ? kProcedureBody : kUpsertRow);
      if (!procedure && st_->error.empty() && (st_->rawDb = SqliteHandle(db_)) &&
          sqlite3_prepare_v2(st_->rawDb, kUpsertRow, -1, &st_->rawRow, nullptr) != SQLITE_OK)
        st_->rawRow = nullptr;  // the Qt driver's statement does it then
      prepare(st_->lastRow, kLastUpdateSqlite);
      prepare(st_->otherLayouts, kOtherLayouts);
    } else if (pg) {
      prepare(st_->batch, procedure ? kProcedureBatch : kUpsertBatch);
      if (!procedure) prepare(st_->insertBatch, kInsertBatch);
      prepare(st_->row, procedure ? kProcedureRow : kUpsertRow);
      prepare(st_->lastBatch, procedure ? kLastUpdateProcedureBatch : kLastUpdatePgBatch);
      prepare(st_->lastRow, procedure ? kLastUpdateProcedureRow : kLastUpdatePgRow);
    } else {
      prepare(st_->row, procedure ? kProcedureCall : kInsertRow);
      prepare(st_->lastRow, procedure ? kLastUpdateProcedureCall : kLastUpdateRow);
    }
    if (!pg && !(procedure && dialect_ != TSqlDialect::SQLite) && st_->error.empty() &&
        !st_->byTime.prepare(TimesAsTimes(db_, procedure ? kProcedureUpdateByTime : kUpdateByTime)))
      st_->error = Failure(st_->byTime);
  }
  if (!st_->error.empty()) {
    // a statement the database cannot prepare (no such table) fails every
    // value alike: the run ends, said once
    if (stopReason_.empty()) {
      stopReason_ = st_->error;
      log_.FileFailed(st_->error + " - the import stopped");
    }
    return false;
  }
  return stopReason_.empty();

}

bool TValueWriter::Flush() {
  if (copying_) return EndCopy();
  Collect();
  return WriteNow();
}

bool TValueWriter::WriteNow() {
  if (rows_.empty()) return stopReason_.empty();
  if (!stopReason_.empty()) {
    FailAll(stopReason_);
    return false;
  }
  if (!Prepare()) {
    // said once by Prepare: the values are counted, not logged again
    failed_ += static_cast<std::int64_t>(rows_.size());
    rows_.clear();
    return false;
  }
  for (int attempt = 1;; ++attempt) {
    giveWay_.clear();
    const bool going = WriteOnce();
    if (giveWay_.empty()) return going;
    // This run and another writer each waited for rows the other held; the
    // server ended this run's statement. All of the batch is undone, so
    // that the other finishes, and the batch goes again in a moment.
    db_.rollback();
    if (attempt >= kGiveWayTries || !stopReason_.empty()) {
      if (stopReason_.empty()) stopReason_ = giveWay_;
      FailAll(stopReason_);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt + std::rand() % 250));
  }
}

bool TValueWriter::WriteOnce() {
  const bool pg = dialect_ == TSqlDialect::PostgreSQL;
  refusals_.clear();
  if (!Begin()) return stopReason_.empty();
  // 0 not yet written, 1 written, 2 failed (logged after the commit)
  std::vector<char> state(rows_.size(), 0);
  std::string error;
  bool batchWritten = pg && WriteBatch(error);
  if (!giveWay_.empty()) return true;
  if (pg && !batchWritten && stopReason_.empty() && keyMet_ == 1) {
    // the plain insert met a key: the batch again, as insert-or-update
    keyMet_ = 2;
    db_.rollback();
    if (!Begin()) return stopReason_.empty();
    batchWritten = WriteBatch(error);
    if (!giveWay_.empty()) return true;
  }
  if (batchWritten) {
    std::fill(state.begin(), state.end(), 1);
  } else if (!stopReason_.empty()) {
    // the connection is gone: nothing of the batch is in
  } else {
    if (pg) {
      // the failed statement aborted the transaction: start it again and
      // write the values one by one
      db_.rollback();
      if (!Begin()) return stopReason_.empty();
    }
    WriteRows(state);
    if (!giveWay_.empty()) return true;
  }

  if (stopReason_.empty()) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (state[i] == 1) lastUpdate_.Add(rows_[i].Station, StoredTime(rows_[i].Time));
    if (!skipLastUpdate_) WriteLastUpdates();
    if (!giveWay_.empty()) {
      lastUpdate_.Clear();
      return true;
    }
  }
  std::string commitError = stopReason_;
  if (commitError.empty() && !db_.commit()) {
    // a commit that fails (a full disk, a read-only file) fails the next
    // one too: the run ends
    commitError = Failure(db_.lastError());
    if (!giveWay_.empty()) {
      lastUpdate_.Clear();
      return true;
    }
    if (stopReason_.empty()) stopReason_ = commitError;
  }
  // the values the database refused, each with its line
  for (const auto& [i, text] : refusals_) {
    ++failed_;
    log_.ValueFailed(sourceType_, text, rows_[i].Station, rows_[i].Sensor, rows_[i].Time);
  }
  refusals_.clear();
  if (!commitError.empty()) {
    db_.rollback();
    // nothing of the batch stays: what was written is lost with it
    std::size_t lost = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (state[i] == 2) continue;
      if (stopReason_.empty())
        log_.ValueFailed(sourceType_, commitError, rows_[i].Station, rows_[i].Sensor, rows_[i].Time);
      ++failed_;
      ++lost;
    }
    if (!stopReason_.empty() && lost > 0)
      log_.FileFailed(commitError + " - the import stopped; " + std::to_string(lost) +
                      (lost == 1 ? " value" : " values") + " of its last batch not written");
  } else {
    for (char s : state) written_ += s == 1;
  }
  rows_.clear();
  lastUpdate_.Clear();
  return stopReason_.empty();
}

// PostgreSQL, type 4, while no key was met: a batch streams into the table
// with COPY as it is read, so that the server stores values while the file
// is read, at the rate of its own bulk loader. COPY takes no twins and no
// key that is there already: a batch it refuses is written again the
// careful way, and the run keeps to the other ways from then on.
bool TValueWriter::CopyFits() const {
  return dialect_ == TSqlDialect::PostgreSQL && sourceType_ == 4 && keyMet_ == 0 && !copyRefused_ &&
         !lastUpdateTrouble_;
}

void TValueWriter::StartCopy() {
  PGconn* pg = PgConnection(db_.driver());
  copyRefused_ = true;  // until the copy is under way
  if (!pg || !Prepare() || PQtransactionStatus(pg) != PQTRANS_IDLE || PQpipelineStatus(pg) != PQ_PIPELINE_OFF ||
      PQisnonblocking(pg))
    return;
  const PgResult begun(PQexec(pg, "BEGIN; SET LOCAL synchronous_commit TO ON; SET LOCAL lock_timeout = '10s'"));
  const bool ok = PQresultStatus(begun.res) == PGRES_COMMAND_OK &&
                  PQresultStatus(PgResult(PQexec(pg, "COPY KV_DATA1 (" KVQ_DATA_COLUMNS ") FROM STDIN")).res) ==
                      PGRES_COPY_IN;
  if (!ok) {
    while (PGresult* r = PQgetResult(pg)) PQclear(r);
    if (PQstatus(pg) == CONNECTION_OK && PQtransactionStatus(pg) != PQTRANS_IDLE) PQclear(PQexec(pg, "ROLLBACK"));
    return;
  }
  copyRefused_ = false;
  copying_ = true;
  copyBuffer_.clear();
}

void TValueWriter::CopyRow(const TImportRow& r) {
  // COPY's text layout: fields split by tabs, \N for null, and a backslash
  // before what would end a field or a line
  const auto text = [this](std::string_view v) {
    for (char c : v) {
      switch (c) {
        case '\\': copyBuffer_ += "\\\\"; break;
        case '\t': copyBuffer_ += "\\t"; break;
        case '\n': copyBuffer_ += "\\n"; break;
        case '\r': copyBuffer_ += "\\r"; break;
        default: copyBuffer_ += c;
      }
    }
    copyBuffer_ += '\t';
  };
  const auto number = [this](double v) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    copyBuffer_.append(buf, end);
    copyBuffer_ += '\t';
  };
  text(r.Station);
  text(r.Sensor);
  text(DateTimeText(StoredTime(r.Time)));
  text(r.Source);
  number(r.Value);
  number(r.Value);
  copyBuffer_ += "\\N\t\\N\t\\N\t\\N\t0\t0\t0\t0\t0\t0\n";
  if (copyBuffer_.size() >= 65536) {
    // a failure shows at the end of the copy
    PQputCopyData(PgConnection(db_.driver()), copyBuffer_.data(), static_cast<int>(copyBuffer_.size()));
    copyBuffer_.clear();
  }
}

bool TValueWriter::EndCopy() {
  copying_ = false;
  PGconn* pg = PgConnection(db_.driver());
  bool ok = (copyBuffer_.empty() ||
             PQputCopyData(pg, copyBuffer_.data(), static_cast<int>(copyBuffer_.size())) == 1) &&
            PQputCopyEnd(pg, nullptr) == 1;
  copyBuffer_.clear();
  while (PGresult* r = PQgetResult(pg)) {
    if (PQresultStatus(r) != PGRES_COMMAND_OK ||
        std::strtoull(PQcmdTuples(r), nullptr, 10) != static_cast<unsigned long long>(rows_.size()))
      ok = false;  // refused, or a trigger dropped some: each value is told the careful way
    PQclear(r);
  }
  if (ok && !skipLastUpdate_) {
    for (const TImportRow& r : rows_) lastUpdate_.Add(r.Station, StoredTime(r.Time));
    std::string s, t;
    LastUpdateArrays(s, t);
    lastUpdate_.Clear();
    static const std::string last = Numbered(kLastUpdatePgBatch);
    const char* params[2] = {s.c_str(), t.c_str()};
    ok = PQresultStatus(PgResult(PQexecParams(pg, last.c_str(), 2, nullptr, params, nullptr, nullptr, 0)).res) ==
         PGRES_COMMAND_OK;
  }
  if (ok) {
    // a transaction the server had ended answers COMMIT with ROLLBACK
    const PgResult committed(PQexec(pg, "COMMIT"));
    ok = PQresultStatus(committed.res) == PGRES_COMMAND_OK && std::string_view(PQcmdStatus(committed.res)) == "COMMIT" &&
         PQtransactionStatus(pg) == PQTRANS_IDLE;
  }
  if (ok) {
    written_ += static_cast<std::int64_t>(rows_.size());
    rows_.clear();
    return true;
  }
  if (PQstatus(pg) != CONNECTION_OK)
    LostConnection(pg);  // the run stops with its one line
  else if (PQtransactionStatus(pg) != PQTRANS_IDLE)
    PQclear(PQexec(pg, "ROLLBACK"));
  // twins within the batch, a key that is there, a failure: the careful
  // way tells which, and the run keeps to it
  copyRefused_ = true;
  return WriteNow();
}

// PostgreSQL: while the server writes a batch, the next one is read. A
// batch goes as one pipeline (begin, the synchronous commit, the values,
// the last updates, the commit) and its results are read before anything
// else is sent; only then is it counted. A batch that fails in any way is
// written again the careful way, with the values queued since.
bool TValueWriter::Send() {
  PGconn* pg = dialect_ == TSqlDialect::PostgreSQL ? PgConnection(db_.driver()) : nullptr;
  if (!pg || !Collect() || !Prepare() || !stopReason_.empty() || lastUpdateTrouble_ || PQtransactionStatus(pg) != PQTRANS_IDLE ||
      PQpipelineStatus(pg) != PQ_PIPELINE_OFF || PQisnonblocking(pg))
    return WriteNow();
  // twins go round by round, the careful way
  const std::vector<std::vector<std::size_t>> rounds = Rounds();
  if (rounds.size() != 1 || PQenterPipelineMode(pg) != 1) return WriteNow();
  const bool procedure = sourceType_ != 4;
  static const std::string insert = Numbered(kInsertBatch), upsert = Numbered(kUpsertBatch),
                           call = Numbered(kProcedureBatch), last = Numbered(kLastUpdatePgBatch),
                           callLast = Numbered(kLastUpdateProcedureBatch);
  std::array<std::string, 6> a;
  sentCount_ = BatchArrays(rounds.front(), a);
  const char* values[6] = {a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(), a[5].c_str()};
  const auto send = [pg](const std::string& sql, int n, const char* const* params) {
    return PQsendQueryParams(pg, sql.c_str(), n, nullptr, params, nullptr, nullptr, 0) == 1;
  };
  bool sent = send("BEGIN", 0, nullptr) && send("SET LOCAL synchronous_commit TO ON", 0, nullptr) &&
              send("SET LOCAL lock_timeout = '10s'", 0, nullptr) &&
              send(procedure ? call : keyMet_ == 0 ? insert : upsert, 6, values);
  sentQueries_ = 4;
  sentInsert_ = !procedure && keyMet_ == 0;
  if (sent && !skipLastUpdate_) {
    for (const TImportRow& r : rows_) lastUpdate_.Add(r.Station, StoredTime(r.Time));
    std::string s, t;
    LastUpdateArrays(s, t);
    lastUpdate_.Clear();
    const char* params[2] = {s.c_str(), t.c_str()};
    sent = send(procedure ? callLast : last, 2, params);
    ++sentQueries_;
  }
  sent = sent && send("COMMIT", 0, nullptr);
  ++sentQueries_;
  sent = sent && PQpipelineSync(pg) == 1;
  sent_ = std::move(rows_);
  rows_.clear();
  rows_.reserve(kBatchSize);
  // a pipeline that could not be sent whole is read back like any other:
  // it fails, and its values go the careful way
  return sent || Collect() || WriteNow();
}

bool TValueWriter::Collect() {
  if (sent_.empty()) return true;
  PGconn* pg = PgConnection(db_.driver());
  bool ok = pg != nullptr;
  std::string state;  // of the first failure
  // every query's result, each followed by a null, then the pipeline's end
  int query = 0, nulls = 0;
  while (pg) {
    PGresult* r = PQgetResult(pg);
    if (!r) {
      if (PQstatus(pg) == CONNECTION_BAD || ++nulls > sentQueries_) break;
      ++query;
      continue;
    }
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      if (ok) {
        const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        state = code ? code : "";
      }
      ok = false;
    } else if (query == 3 && sourceType_ == 4 &&
               std::strtoull(PQcmdTuples(r), nullptr, 10) != static_cast<unsigned long long>(sentCount_)) {
      ok = false;  // a trigger dropped some: each value is told the careful way
    }
    PQclear(r);
  }
  if (pg) {
    // results still owed (a pipeline cut short) are read off first
    for (int spare = 0; PQpipelineStatus(pg) != PQ_PIPELINE_OFF && PQexitPipelineMode(pg) != 1 &&
                        PQstatus(pg) == CONNECTION_OK && spare < 64;
         ++spare) {
      ok = false;
      if (PGresult* r = PQgetResult(pg)) PQclear(r);
    }
    if (PQstatus(pg) != CONNECTION_OK || PQpipelineStatus(pg) != PQ_PIPELINE_OFF) {
      // the session ended under the pipeline (killed, the server stopped):
      // the run stops; the connection is made whole for whoever uses it
      // next (a new session, or a clear failure)
      ok = false;
      LostConnection(pg);
      if (PQpipelineStatus(pg) != PQ_PIPELINE_OFF) PQreset(pg);
    } else if (PQtransactionStatus(pg) != PQTRANS_IDLE) {
      ok = false;
      PQclear(PQexec(pg, "ROLLBACK"));
    }
  }
  if (ok) {
    written_ += static_cast<std::int64_t>(sent_.size());
    sent_.clear();
    return true;
  }
  // a key that is there already: from now on the insert-or-update
  if (sentInsert_ && state == "23505") keyMet_ = 2;
  rows_.insert(rows_.begin(), std::make_move_iterator(sent_.begin()), std::make_move_iterator(sent_.end()));
  sent_.clear();
  return false;
}

std::vector<std::vector<std::size_t>> TValueWriter::Rounds() const {
  std::vector<std::vector<std::size_t>> rounds(1);
  if (sourceType_ != 4) {
    // the procedure is called value by value in order: twins as they come
    rounds[0].resize(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) rounds[0][i] = i;
    return rounds;
  }
  // a statement may not change a row twice: round k holds the k-th value of
  // each key, so that twins go one after the other, as the file has them
  std::unordered_map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const TImportRow& r = rows_[i];
    std::string key = r.Station;
    key += '\0';
    key += r.Sensor;
    key += '\0';
    key += std::to_string(DateTimeToMilliseconds(StoredTime(r.Time)));
    const std::size_t round = seen[std::move(key)]++;
    if (round >= rounds.size()) rounds.resize(round + 1);
    rounds[round].push_back(i);
  }
  return rounds;
}

std::size_t TValueWriter::BatchArrays(const std::vector<std::size_t>& rows, std::array<std::string, 6>& a) const {
  for (std::string& x : a) x = "{";
  auto& [s, n, t, c, o, e] = a;
  for (std::size_t i : rows) {
    const TImportRow& r = rows_[i];
    AppendText(s, r.Station);
    AppendText(n, r.Sensor);
    AppendText(t, DateTimeText(StoredTime(r.Time)));
    AppendText(c, r.Source);
    AppendNumber(o, r.Value);
    AppendNumber(e, r.Value);
  }
  for (std::string& x : a) x += '}';
  return rows.size();
}

bool TValueWriter::WriteBatch(std::string& error) {
  const std::vector<std::vector<std::size_t>> rounds = Rounds();
  for (std::size_t round = 0; round < rounds.size(); ++round) {
    std::array<std::string, 6> a;
    const std::size_t count = BatchArrays(rounds[round], a);
    const auto& [s, n, t, c, o, e] = a;
    // the first round as the plain insert while no key was met; twins after
    // it update what the round before wrote
    QSqlQuery& q = sourceType_ == 4 && keyMet_ == 0 && round == 0 ? st_->insertBatch : st_->batch;
    q.bindValue(0, Q(s));
    q.bindValue(1, Q(n));
    q.bindValue(2, QString::fromLatin1(t));
    q.bindValue(3, Q(c));
    q.bindValue(4, QString::fromLatin1(o));
    q.bindValue(5, QString::fromLatin1(e));
    if (!q.exec()) {
      // a unique violation: from now on the insert-or-update
      if (&q == &st_->insertBatch && q.lastError().nativeErrorCode() == QLatin1String("23505")) keyMet_ = 1;
      error = Failure(q);
      return false;
    }
    // every row inserted or updated: a trigger may have dropped some
    const bool all = sourceType_ != 4 || q.numRowsAffected() == static_cast<int>(count);
    q.finish();
    if (!all) return false;
  }
  return true;
}

bool TValueWriter::WriteRow(const TImportRow& r, std::string& error) {
  const bool procedure = sourceType_ != 4;
  const DateTimeValue stored = StoredTime(r.Time);
  if (sqlite3_stmt* raw = st_->rawRow) {
    const std::string time = DateTimeText(stored);
    sqlite3_bind_text(raw, 1, r.Station.data(), static_cast<int>(r.Station.size()), SQLITE_STATIC);
    sqlite3_bind_text(raw, 2, r.Sensor.data(), static_cast<int>(r.Sensor.size()), SQLITE_STATIC);
    sqlite3_bind_text(raw, 3, time.data(), static_cast<int>(time.size()), SQLITE_STATIC);
    sqlite3_bind_text(raw, 4, r.Source.data(), static_cast<int>(r.Source.size()), SQLITE_STATIC);
    sqlite3_bind_double(raw, 5, r.Value);
    sqlite3_bind_double(raw, 6, r.Value);
    const int rc = sqlite3_step(raw);
    const bool one = rc == SQLITE_DONE && sqlite3_changes(st_->rawDb) == 1;
    if (rc != SQLITE_DONE) {
      error = sqlite3_errmsg(st_->rawDb);
      // the codes that end the transaction end the run, as through the driver
      if (SqliteFatal(rc)) stopReason_ = error;
    } else if (!one) {
      error = kNoRowChanged;
    }
    sqlite3_reset(raw);
    sqlite3_clear_bindings(raw);
    return one;
  }
  const QVariant time = DateTimeParam(db_, stored);
  QSqlQuery& q = st_->row;
  q.bindValue(0, Q(r.Station));
  q.bindValue(1, Q(r.Sensor));
  q.bindValue(2, time);
  q.bindValue(3, Q(r.Source));
  q.bindValue(4, r.Value);
  q.bindValue(5, r.Value);
  if (q.exec()) {
    // the procedures tell nothing; an insert or update must change one row
    const bool one = procedure || q.numRowsAffected() == 1;
    q.finish();
    if (!one) error = kNoRowChanged;
    return one;
  }
  error = Failure(q);
  if (procedure || dialect_ == TSqlDialect::SQLite || dialect_ == TSqlDialect::PostgreSQL || !stopReason_.empty())
    return false;
  // other drivers: the update, for a key that is there already (back to the
  // savepoint before the insert first); it must change one row, else the
  // insert failed for another reason than its key
  Run("ROLLBACK TO SAVEPOINT kvq_value");
  std::string updateError;
  return UpdateByTime(r, updateError) == 1;
}

std::set<std::pair<std::string, std::string>> TValueWriter::SensorsWithOtherLayouts() {
  std::map<std::pair<std::string, std::string>, std::pair<DateTimeValue, DateTimeValue>> spans;
  for (const TImportRow& r : rows_) {
    const DateTimeValue t = StoredTime(r.Time);
    const auto [it, added] = spans.try_emplace({r.Station, r.Sensor}, t, t);
    if (added) continue;
    it->second.first = std::min(it->second.first, t);
    it->second.second = std::max(it->second.second, t);
  }
  std::set<std::pair<std::string, std::string>> found;
  QSqlQuery& q = st_->otherLayouts;
  for (const auto& [sensor, span] : spans) {
    q.bindValue(QStringLiteral(":STATION_ID"), Q(sensor.first));
    q.bindValue(QStringLiteral(":SENSORNAME"), Q(sensor.second));
    BindTimeBounds(q, db_, span.first, span.second);
    // when the question fails, the slow way is the safe way
    if (!q.exec() || q.next() || QueryFailed(q)) found.insert(sensor);
    q.finish();
  }
  return found;
}

int TValueWriter::UpdateByTime(const TImportRow& r, std::string& error) {
  const DateTimeValue stored = StoredTime(r.Time);
  QSqlQuery& q = st_->byTime;
  q.bindValue(QStringLiteral(":SOURCE"), Q(r.Source));
  q.bindValue(QStringLiteral(":ED_VALUE"), r.Value);
  q.bindValue(QStringLiteral(":STATION_ID"), Q(r.Station));
  q.bindValue(QStringLiteral(":SENSORNAME"), Q(r.Sensor));
  q.bindValue(QStringLiteral(":TIME_TAG"), DateTimeParam(db_, stored));
  BindTimeBounds(q, db_, stored, stored);
  if (!q.exec()) {
    error = Failure(q);
    return -1;
  }
  const int changed = q.numRowsAffected();
  q.finish();
  return changed;
}

bool TValueWriter::WriteRowByTime(const TImportRow& r, std::string& error) {
  // a row at that time in any layout is the row (twins another program
  // made all take the value); none: the insert
  const int changed = UpdateByTime(r, error);
  return changed >= 1 || (changed == 0 && WriteRow(r, error));
}

void TValueWriter::WriteRows(std::vector<char>& state) {
  // SQLite undoes a failed statement alone; elsewhere a savepoint keeps
  // the transaction alive past a value the database refuses.
  const bool savepoints = dialect_ != TSqlDialect::SQLite;
  std::set<std::pair<std::string, std::string>> otherLayouts;
  if (dialect_ == TSqlDialect::SQLite) otherLayouts = SensorsWithOtherLayouts();
  for (std::size_t i = 0; i < rows_.size() && stopReason_.empty(); ++i) {
    if (savepoints && !Run("SAVEPOINT kvq_value")) break;
    std::string error;
    const bool byTime = !otherLayouts.empty() && otherLayouts.count({rows_[i].Station, rows_[i].Sensor}) > 0;
    if (byTime ? WriteRowByTime(rows_[i], error) : WriteRow(rows_[i], error)) {
      state[i] = 1;
      if (savepoints) Run("RELEASE SAVEPOINT kvq_value");
      continue;
    }
    if (!stopReason_.empty() || !giveWay_.empty()) break;
    if (savepoints) Run("ROLLBACK TO SAVEPOINT kvq_value");
    state[i] = 2;
    refusals_.emplace_back(i, error);
  }
}

void TValueWriter::LastUpdateArrays(std::string& s, std::string& t) const {
  s = "{";
  t = "{";
  for (int i = 0; i < lastUpdate_.Count(); ++i) {
    AppendText(s, lastUpdate_.Items(i).Station);
    AppendText(t, DateTimeText(lastUpdate_.Items(i).Time));
  }
  s += '}';
  t += '}';
}

std::string TValueWriter::LastUpdateFailure(const QSqlQuery& q) {
  // A station's LAST_UPDATE that cannot be written (no right to change
  // KV_SITES, its row held by another program past the lock wait, a
  // trigger that refuses it) stops nothing: only a lost connection does.
  const std::string before = stopReason_;
  const std::string text = Failure(q);
  if (!IsConnectionFailure(text) && db_.isOpen()) stopReason_ = before;
  return text;
}

void TValueWriter::WriteLastUpdates() {
  // stations whose LAST_UPDATE could not be written before are left alone
  // for the rest of the run: said once, not waited for again each batch
  for (int i = lastUpdate_.Count() - 1; i >= 0; --i)
    if (lastUpdateRefused_.count(lastUpdate_.Items(i).Station)) lastUpdate_.Delete(i);
  if (lastUpdate_.Count() == 0) return;
  const bool pg = dialect_ == TSqlDialect::PostgreSQL;
  if (pg) {
    std::string s, t;
    LastUpdateArrays(s, t);
    if (!Run("SAVEPOINT kvq_last_update")) return;
    QSqlQuery& q = st_->lastBatch;
    q.bindValue(0, Q(s));
    q.bindValue(1, QString::fromLatin1(t));
    if (q.exec()) {
      q.finish();
      Run("RELEASE SAVEPOINT kvq_last_update");
      return;
    }
    LastUpdateFailure(q);
    if (!stopReason_.empty()) return;
    Run("ROLLBACK TO SAVEPOINT kvq_last_update");
  }
  // One station at a time, from the last to the first; a station that
  // fails keeps its LAST_UPDATE, the others move on.
  const bool savepoints = dialect_ != TSqlDialect::SQLite;
  const bool procedure = sourceType_ != 4 && dialect_ != TSqlDialect::SQLite;
  for (int i = lastUpdate_.Count() - 1; i >= 0 && stopReason_.empty(); --i) {
    const TLastUpdateItem& item = lastUpdate_.Items(i);
    const QVariant time = DateTimeParam(db_, item.Time);
    if (savepoints && !Run("SAVEPOINT kvq_last_update")) return;
    QSqlQuery& q = st_->lastRow;
    q.bindValue(0, time);
    q.bindValue(1, Q(item.Station));
    if (!procedure) q.bindValue(2, time);
    const bool ok = q.exec();
    const std::string error = ok ? std::string() : LastUpdateFailure(q);
    q.finish();
    if (savepoints && stopReason_.empty()) Run(ok ? "RELEASE SAVEPOINT kvq_last_update" : "ROLLBACK TO SAVEPOINT kvq_last_update");
    if (!ok && stopReason_.empty()) {
      log_.LastUpdateFailed(item.Station, item.Time, error);
      ++lastUpdatesFailed_;
      lastUpdateRefused_.insert(item.Station);
      // the batches to come write their last updates apart from the
      // values' fast paths, which one failing update would undo whole
      lastUpdateTrouble_ = true;
    }
  }
}

}  // namespace kvq
