/*
 * Applies one set, offset or delete to a time range of ED_VALUE in KV_DATA1, or PP_VALUE in
 * KV_PPDATA1 for post-processed data, across several sensors in a single transaction.
 * TRangeTransaction::Run opens the transaction, checks that every sensor exists, that the stored
 * times and values can be read and that an offset cannot overflow, and starts an edit journal
 * batch where the database keeps one. Then for each sensor it journals the rows and changes them,
 * committing only when every step succeeded. Each failure rolls back and leaves its reason in the
 * TRangeOutcome, which RangeFailureTexts turns into messages.
 */
#include "data/RangeChange.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cfloat>
#include <cmath>

#include "data/DBConnect.h"
#include "data/EditJournal.h"
#include "data/SqlDateTime.h"
#include "data/SqlDialect.h"
#include "data/ValueBatch.h"
#include "data/SqlFailure.h"
#include "foundation/TimeBase.h"

namespace kvq {

namespace {

// The range by time boundary code: 0 "Start >= and <= End", 1 "Start >= and
// < End", 2 "Start > and <= End".
const char* const kRanges[3] = {
    "(:STARTTIME <= TIME_TAG) AND (TIME_TAG <=:ENDTIME)",
    "(:STARTTIME <= TIME_TAG) AND (TIME_TAG <:ENDTIME)",
    "(:STARTTIME < TIME_TAG) AND (TIME_TAG <=:ENDTIME)",
};

// Holds the database, the change and the outcome by reference for a single Run; ChangeRange keeps
// all three alive for that call.
class TRangeTransaction {
 public:
  TRangeTransaction(const QSqlDatabase& db, const TRangeChange& change, TRangeOutcome& outcome)
      : db_(db), change_(change), outcome_(outcome) {
    // A boundary code outside 0..2 falls back to 0, both ends included; Prepare clamps it the same
    // way.
    const int boundary = change.Boundary >= 0 && change.Boundary <= 2 ? change.Boundary : 0;
    table_ = change.PostProcessed ? "KV_PPDATA1" : "KV_DATA1";
    value_ = change.PostProcessed ? "PP_VALUE" : "ED_VALUE";
    // Rows whose value is null lie outside the change: no statement here touches them and none
    // counts them.
    where_ = std::string("WHERE (STATION_ID=:STATION_ID) AND (SENSORNAME=:SENSORNAME) AND ") +
             (change.PostProcessed ? "(DATA_LABEL=:DATA_LABEL) AND " : "") + kRanges[boundary] + " AND " + value_ +
             " IS NOT NULL";
  }

  bool Run() {
    if (!Begin()) return false;
    // The checks run after Begin, inside the transaction, so the rows they see are the rows the
    // statements then change.
    if (!FindSensors() || !CheckStored() || !CheckFinite() || !StartJournal()) return Rollback();
    const bool remove = change_.Kind == TRangeChange::TKind::Delete;
    for (const auto& [station, sensor] : change_.Sensors) {
      // `value` is the new value as the journal records it: the number for a set, the old value
      // plus the number for an offset (the row read as d), NULL for a delete.
      std::string sql, value = ":NUMBER";
      switch (change_.Kind) {
        case TRangeChange::TKind::Set: sql = "UPDATE " + table_ + " SET " + value_ + " = :NUMBER "; break;
        case TRangeChange::TKind::Offset:
          sql = "UPDATE " + table_ + " SET " + value_ + " = " + value_ + " + :NUMBER ";
          value = "d." + value_ + " + :NUMBER";
          break;
        case TRangeChange::TKind::Delete: sql = "DELETE FROM " + table_ + " "; value = "NULL"; break;
      }
      // Times are rewritten once here, so each Prepare below is told not to rewrite them again.
      const QString changeSql = TimesAsTimes(db_, (sql + where_).c_str());
      int journalled = -1;
      if (journal_.Id > 0) {
        // the rows as they are, before the change, with the values they get
        QSqlQuery j(db_);
        if (!Prepare(j, JournalBefore(journal_, journalTable_, changeSql.toStdString(), value, remove,
                                      DialectOf(db_) == TSqlDialect::PostgreSQL),
                     station, sensor, false))
          return Rollback();
        if (!remove) j.bindValue(QStringLiteral(":NUMBER"), change_.Number);
        if (!Exec(j)) return Rollback();
        // The rows the journal took, to compare with the rows the change itself hits.
        journalled = j.numRowsAffected();
      }
      QSqlQuery q(db_);
      if (!Prepare(q, changeSql.toStdString(), station, sensor, false)) return Rollback();
      if (!remove) q.bindValue(QStringLiteral(":NUMBER"), change_.Number);
      if (!Exec(q)) return Rollback();
      // A mismatch means the journal would not describe what was changed, so nothing is kept.
      if (journalled >= 0 && journalled != q.numRowsAffected()) {
        outcome_.Error = "The rows changed while they were written.";
        return Rollback();
      }
      outcome_.Count += q.numRowsAffected();
    }
    // a change of no value leaves no batch for an undo to take back
    if (journal_.Id > 0 && outcome_.Count == 0 &&
        !Statement(("DELETE FROM KV_EDIT_BATCHES WHERE BATCH_ID = " + std::to_string(journal_.Id)).c_str()))
      return Rollback();
    if (!Commit()) return false;
    outcome_.Journalled = journal_.Id > 0;
    // Batch stays 0 when no row changed, since that empty batch was deleted above.
    outcome_.Batch = outcome_.Count > 0 ? journal_.Id : 0;
    return true;
  }

 private:
  bool Statement(const char* sql) {
    QSqlQuery q(db_);
    if (q.exec(QString::fromLatin1(sql))) return true;
    outcome_.Error = QueryFailureText(q);
    return false;
  }

  bool Begin() {
    switch (DialectOf(db_)) {
      case TSqlDialect::SQLite:
        // a count the user is told was written is on the disk; the write
        // lock first, so that what is checked is what is changed
        return Statement("PRAGMA synchronous = FULL") && Statement("BEGIN IMMEDIATE");
      case TSqlDialect::PostgreSQL:
        // SET LOCAL only lasts for the open transaction, so it must follow BEGIN.
        return Statement("BEGIN") && Statement("SET LOCAL synchronous_commit = on");
      default: {
        // A copy, since transaction() is not const; copies of a QSqlDatabase share one connection.
        QSqlDatabase db = db_;
        if (db.transaction()) return true;
        outcome_.Error = DatabaseFailureText(db.driver(), db.lastError());
        return false;
      }
    }
  }

  bool Commit() {
    const bool ok = DialectOf(db_) == TSqlDialect::SQLite || DialectOf(db_) == TSqlDialect::PostgreSQL
                        ? Statement("COMMIT")
                        : QSqlDatabase(db_).commit();
    if (!ok) {
      // A text a failing COMMIT statement left is kept; the driver's error only fills an empty
      // one.
      if (outcome_.Error.empty()) outcome_.Error = DatabaseFailureText(db_.driver(), db_.lastError());
      return Rollback();
    }
    outcome_.Written = true;
    return true;
  }

  bool Rollback() {
    if (DialectOf(db_) == TSqlDialect::SQLite || DialectOf(db_) == TSqlDialect::PostgreSQL) {
      QSqlQuery q(db_);
      // The ROLLBACK's own result is ignored: the reason already in Error is the one reported.
      q.exec(QStringLiteral("ROLLBACK"));
    } else {
      QSqlDatabase(db_).rollback();
    }
    // A failed change never reports rows, even when some sensors were changed before the failure.
    outcome_.Count = 0;
    return false;
  }

  // Where the database keeps a journal: the batch, in the transaction.
  bool StartJournal() {
    const TSqlDialect dialect = DialectOf(db_);
    // Elsewhere no batch is started, and Run journals only when the batch got an Id above 0.
    if ((dialect != TSqlDialect::SQLite && dialect != TSqlDialect::PostgreSQL) || !HasJournal(db_)) return true;
    const char* action = change_.Kind == TRangeChange::TKind::Delete   ? "delete"
                         : change_.Kind == TRangeChange::TKind::Offset ? "offset"
                                                                       : "set";
    journalTable_ = TJournalTable{table_.c_str(), value_.c_str(), change_.PostProcessed, {}};
    return BeginTableJournal(db_, action, DBConnection().UserName, journalTable_, journal_, outcome_.Error);
  }

  // Prepares `sql` (its times read as times first, unless `rewrite` is
  // false: it already is) and binds the range's values.
  bool Prepare(QSqlQuery& q, const std::string& sql, const std::string& station, const std::string& sensor,
               bool rewrite = true) {
    q.setForwardOnly(true);
    if (!q.prepare(rewrite ? TimesAsTimes(db_, sql.c_str()) : QString::fromStdString(sql))) {
      outcome_.Error = QueryFailureText(q);
      return false;
    }
    q.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(station));
    q.bindValue(QStringLiteral(":SENSORNAME"), QString::fromStdString(sensor));
    if (change_.PostProcessed) q.bindValue(QStringLiteral(":DATA_LABEL"), QString::fromStdString(change_.Label));
    q.bindValue(QStringLiteral(":STARTTIME"), DateTimeParam(db_, change_.Start));
    q.bindValue(QStringLiteral(":ENDTIME"), DateTimeParam(db_, change_.End));
    if (DialectOf(db_) == TSqlDialect::PostgreSQL) {
      // A time stored with microseconds counts as the millisecond the views
      // show it at (the nearest): the bounds move by half a millisecond.
      const auto at = [](DateTimeValue t, std::int64_t deltaMs, const char* micro) {
        return QVariant(QString::fromLatin1(DateTimeText(MillisecondsToDateTime(DateTimeToMilliseconds(t) + deltaMs)) + micro));
      };
      const int boundary = change_.Boundary >= 0 && change_.Boundary <= 2 ? change_.Boundary : 0;
      // shown >= S: stored >= S - 0.5 ms; shown > S: stored > S + 0.499 ms
      q.bindValue(QStringLiteral(":STARTTIME"), boundary == 2 ? at(change_.Start, 0, "499") : at(change_.Start, -1, "5"));
      // shown <= E: stored <= E + 0.499 ms; shown < E: stored < E - 0.5 ms
      q.bindValue(QStringLiteral(":ENDTIME"), boundary == 1 ? at(change_.End, -1, "5") : at(change_.End, 0, "499"));
    }
    BindTimeBounds(q, db_, change_.Start, change_.End);
    return true;
  }

  bool Exec(QSqlQuery& q) {
    if (q.exec()) return true;
    outcome_.Error = QueryFailureText(q);
    return false;
  }

  // Every sensor is one the database knows: a sensor record, or values.
  bool FindSensors() {
    const std::string known =
        change_.PostProcessed
            ? "SELECT 1 FROM KV_PPLIST WHERE STATION_ID = :STATION_ID AND SENSORNAME = :SENSORNAME AND DATA_LABEL = "
              ":DATA_LABEL UNION ALL SELECT 1 FROM KV_PPDATA1 WHERE STATION_ID = :STATION_ID AND SENSORNAME = "
              ":SENSORNAME AND DATA_LABEL = :DATA_LABEL"
            : "SELECT 1 FROM KV_SITESENSORS WHERE STE_STATION_ID = :STATION_ID AND SENSORNAME = :SENSORNAME UNION "
              "ALL SELECT 1 FROM KV_DATA1 WHERE STATION_ID = :STATION_ID AND SENSORNAME = :SENSORNAME";
    for (const auto& [station, sensor] : change_.Sensors) {
      QSqlQuery q(db_);
      q.setForwardOnly(true);
      // LIMIT 1: one row from either table is enough to know the sensor.
      if (!q.prepare(QString::fromStdString(known + " LIMIT 1"))) {
        outcome_.Error = QueryFailureText(q);
        return false;
      }
      q.bindValue(QStringLiteral(":STATION_ID"), QString::fromStdString(station));
      q.bindValue(QStringLiteral(":SENSORNAME"), QString::fromStdString(sensor));
      if (change_.PostProcessed) q.bindValue(QStringLiteral(":DATA_LABEL"), QString::fromStdString(change_.Label));
      if (!Exec(q)) return false;
      const bool found = q.next();
      // An error while fetching must not be taken for a missing sensor.
      if (QueryFailed(q)) {
        outcome_.Error = QueryFailureText(q);
        return false;
      }
      // Every unknown sensor is collected before failing, so each one can be reported.
      if (!found) outcome_.Unknown.push_back(station + "." + sensor);
    }
    return outcome_.Unknown.empty();
  }

  // The rows of the range are known: every stored time reads as a time (in
  // SQLite, which stores text), and for an offset every value is a finite
  // number. Anything else would be changed or deleted without being seen,
  // or turned into a number nobody wrote.
  bool CheckStored() {
    const TSqlDialect dialect = DialectOf(db_);
    if (dialect != TSqlDialect::SQLite && dialect != TSqlDialect::PostgreSQL) return true;
    // In SQLite a value stored as text or blob, or an infinite real (abs over DBL_MAX), is no
    // number; in PostgreSQL NaN and the two infinities are.
    const std::string notNumber =
        dialect == TSqlDialect::SQLite
            ? "typeof(" + value_ + ") NOT IN ('integer', 'real') OR abs(" + value_ + ") > 1.7976931348623157e308"
            : value_ + " IN ('NaN'::float8, 'Infinity'::float8, '-Infinity'::float8)";
    // A PostgreSQL time column already holds times, so no row counts as unreadable there.
    const std::string unreadable =
        dialect == TSqlDialect::SQLite ? "julianday(TIME_TAG) IS NULL" : "FALSE";
    // COALESCE because SUM over no rows is null: an empty range counts 0 in both columns.
    const std::string sql = "SELECT COALESCE(SUM(CASE WHEN " + unreadable + " THEN 1 ELSE 0 END), 0), " +
                            "COALESCE(SUM(CASE WHEN " + notNumber + " THEN 1 ELSE 0 END), 0) FROM " + table_ + " " +
                            where_;
    for (const auto& [station, sensor] : change_.Sensors) {
      QSqlQuery q(db_);
      if (!Prepare(q, sql, station, sensor) || !Exec(q)) return false;
      if (q.next()) {
        outcome_.Unreadable += q.value(0).toInt();
        // Values that are not numbers only stop an offset; a set or delete replaces them anyway.
        if (change_.Kind == TRangeChange::TKind::Offset) outcome_.NotNumbers += q.value(1).toInt();
      }
      if (QueryFailed(q)) {
        outcome_.Error = QueryFailureText(q);
        return false;
      }
    }
    return outcome_.Unreadable == 0 && outcome_.NotNumbers == 0;
  }

  // An offset leaves every value a finite number; a set's number is one.
  bool CheckFinite() {
    if (change_.Kind == TRangeChange::TKind::Delete) return true;
    if (!std::isfinite(change_.Number)) {
      // A NaN or infinite number counts as one failure, before any row is read.
      outcome_.NotFinite = 1;
      return false;
    }
    // A set writes the number just checked and a zero offset changes nothing, so neither can leave
    // a value infinite.
    if (change_.Kind == TRangeChange::TKind::Set || change_.Number == 0.0) return true;
    // the values past which adding the offset leaves the numbers
    const double limit = change_.Number > 0 ? DBL_MAX - change_.Number : -DBL_MAX - change_.Number;
    const std::string test = change_.Number > 0 ? " AND " + value_ + " > :LIMIT" : " AND " + value_ + " < :LIMIT";
    for (const auto& [station, sensor] : change_.Sensors) {
      QSqlQuery q(db_);
      if (!Prepare(q, "SELECT COUNT(*) FROM " + table_ + " " + where_ + test, station, sensor)) return false;
      q.bindValue(QStringLiteral(":LIMIT"), limit);
      if (!Exec(q)) return false;
      if (q.next()) outcome_.NotFinite += q.value(0).toInt();
      if (QueryFailed(q)) {
        outcome_.Error = QueryFailureText(q);
        return false;
      }
    }
    return outcome_.NotFinite == 0;
  }

  const QSqlDatabase& db_;
  const TRangeChange& change_;
  TRangeOutcome& outcome_;
  std::string table_, value_, where_;
  TJournalBatch journal_;
  TJournalTable journalTable_{};
};

}  // namespace

TRangeOutcome ChangeRange(const QSqlDatabase& db, const TRangeChange& change) {
  TRangeOutcome outcome;
  // Run's result is dropped: Written, Count and the failure fields of the outcome tell the caller
  // what happened.
  TRangeTransaction(db, change, outcome).Run();
  return outcome;
}

std::vector<std::string> RangeFailureTexts(const TRangeChange& change, const TRangeOutcome& outcome) {
  std::vector<std::string> texts;
  const std::string label = change.PostProcessed ? " with the data label " + change.Label : std::string();
  for (const std::string& sensor : outcome.Unknown)
    texts.push_back("Error 629: The database has no sensor " + sensor + label + "; nothing was changed.");
  // Unknown sensors are reported alone; the later checks are not reported with them.
  if (!texts.empty()) return texts;
  if (outcome.Unreadable > 0)
    return {"Error 630: " + std::to_string(outcome.Unreadable) + " of the stored times in the range cannot be read as times; nothing "
            "was changed."};
  if (outcome.NotNumbers > 0)
    return {"Error 631: " + std::to_string(outcome.NotNumbers) + " of the stored values in the range are not numbers an offset can "
            "change; nothing was changed."};
  // Failures are reported in the order Run checks them, and a written change has none.
  if (outcome.Written) return {};
  // the batch writer's words for the rest
  TBatchOutcome batch;
  // A non-finite number and any other error take the batch writer's messages.
  batch.NotFinite = outcome.NotFinite;
  batch.Error = outcome.Error;
  return {BatchFailureText(batch)};
}

}  // namespace kvq
