// The journal of the program's corrections (KV_EDIT_BATCHES and
// KV_EDIT_JOURNAL): every batch of changes to KV_DATA1 or KV_PPDATA1 the
// program writes is recorded in the batch's own transaction, one journal row
// per changed data row with the whole old row and the new value. A batch can
// then be taken back exactly (itself a journalled batch, so that taking back
// the take-back redoes it), and a series rebuilt as it stood at a past time.
// A database without the two tables keeps working, unjournalled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QtCore/qglobal.h>

#include "foundation/TimeBase.h"

QT_FORWARD_DECLARE_CLASS(QSqlDatabase)

namespace kvq {

// The batch the journal rows of one transaction belong to.
struct TJournalBatch {
  std::int64_t Id = 0;   // 0: not journalled (no journal in this database)
  std::string Action;    // set, offset, delete, cell, import, undo, redo
  std::int64_t Reverts = 0;  // the batch an undo or a redo takes back
  std::string User;      // the data source's user name, else the login name
  std::string Host;
  std::string Utc;       // "yyyy-MM-dd HH:mm:ss.zzz", UTC
};

// The columns of a data table the journal keeps (the old row's columns that
// the table has; a table made by other software may lack some).
struct TJournalTable {
  const char* Name;      // KV_DATA1 or KV_PPDATA1
  const char* Value;     // ED_VALUE or PP_VALUE
  bool Labelled;         // DATA_LABEL is part of the key
  std::vector<std::string> Present;  // the table's columns, upper case
};

// The name the journal keeps for `user` (a data source's user name): the
// login name when it is empty.
std::string JournalUserName(const std::string& user);

// The journal's UTC text ("yyyy-MM-dd HH:mm:ss.zzz") of a local wall-clock
// time of this computer.
std::string JournalUtcOf(DateTimeValue local);

// Whether the journal can keep `table`'s rows: its key and value columns
// were found.
bool JournalKeepsValues(const TJournalTable& table);

// Whether `db` holds the journal's two tables.
bool HasJournal(const QSqlDatabase& db);

// The columns of `table` on `db` (upper case); empty when it cannot say.
std::vector<std::string> TableColumns(const QSqlDatabase& db, const char* table);

// Inside the caller's open transaction: records a new batch of `action`
// (taking back `reverts` when not 0) and fills `batch`; false with `error`
// on a failure. The user is `user` when not empty, else the login name.
bool BeginJournalBatch(const QSqlDatabase& db, const std::string& action, std::int64_t reverts,
                       const std::string& user, TJournalBatch& batch, std::string& error);

// Inside the caller's open transaction: reads the columns of `table` (its
// Name, Value and Labelled given) into it and records a new batch of
// `action` (BeginJournalBatch). False with `error` when the journal could not
// keep the table's rows (its key or value columns not found: it would take
// back to nothing) or the batch could not be made.
bool BeginTableJournal(const QSqlDatabase& db, const std::string& action, const std::string& user,
                       TJournalTable& table, TJournalBatch& batch, std::string& error);

// The statement that records the rows the change statement `change`
// ("UPDATE T SET ... WHERE ..." or "DELETE FROM T WHERE ...", its times read
// as times already) is about to change: JournalChanging over its condition.
std::string JournalBefore(const TJournalBatch& batch, const TJournalTable& table, const std::string& change,
                          const std::string& newValue, bool deletes, bool lockRows);

// The statement that records, before they change, the rows of `table`
// (named "d") that `from` and `where` select: `from` is the FROM list (it
// names the table as d), `newValue` the SQL expression of each row's new
// value ("NULL" for a delete, with `deletes`). `lockRows` (PostgreSQL) locks
// the rows until the transaction ends, so that the row recorded is the row
// changed.
std::string JournalChanging(const TJournalBatch& batch, const TJournalTable& table, const std::string& from,
                            const std::string& where, const std::string& newValue, bool deletes, bool lockRows);

// The statement that records a row the batch made: the key's values and the
// new value as SQL expressions (parameters of the caller's statement, or
// columns of `from` when it is given: one journal row a row of it).
std::string JournalMade(const TJournalBatch& batch, const TJournalTable& table, const std::string& station,
                        const std::string& sensor, const std::string& label, const std::string& time,
                        const std::string& value, const std::string& from = {});

// An SQL text literal of `text` (quotes doubled).
std::string SqlLiteral(const std::string& text);

// SQLite: the statements that journal, on this connection only, every row
// the program inserts into or updates in `table` from now on as rows of
// `batch` (TEMP triggers: other programs' writes are not journalled, and
// they go with the connection), and those that end it.
std::vector<std::string> SqliteJournalTriggers(const TJournalBatch& batch, const TJournalTable& table);
std::vector<std::string> SqliteJournalTriggersEnd();

// One batch of the journal.
struct TJournalBatchInfo {
  std::int64_t Id = 0;
  std::string Action;
  std::int64_t Reverts = 0;
  std::string User, Host, Utc;
  bool InForce = true;  // not taken back by a batch in force
};

// The batches of `user` (every user when empty), newest first, with
// whether each is in force. Raises EDatabaseError.
std::vector<TJournalBatchInfo> JournalBatches(const QSqlDatabase& db, const std::string& user);

// The batch Undo takes back (the newest one in force that is not itself an
// undo), and the one Redo takes back (the newest undo in force, when no
// batch in force came after it); 0 when there is none.
std::int64_t UndoTarget(const std::vector<TJournalBatchInfo>& batches);
std::int64_t RedoTarget(const std::vector<TJournalBatchInfo>& batches);

// The batch Undo (or, with `redo`, Redo) takes back for the data source's
// user `user` (JournalUserName); 0 when there is none. Raises EDatabaseError.
std::int64_t TakeBackTarget(const QSqlDatabase& db, const std::string& user, bool redo);

struct TRevertOutcome {
  bool Written = false;
  std::int64_t Batch = 0;   // the batch that took it back
  int Rows = 0;             // data rows restored
  int Later = 0;            // rows changed again after the batch (nothing written unless forced)
  std::string Error;
};

// Takes back batch `batch` in one transaction: every row it changed gets
// its old row back exactly (a deleted row with all its columns, a made row
// goes), itself a journalled batch ("undo", or "redo" when `batch` was an
// undo). When rows were changed again after the batch, nothing is written
// and `Later` says how many, unless `overwrite`. The user is as for
// BeginJournalBatch.
TRevertOutcome RevertBatch(const QSqlDatabase& db, std::int64_t batch, bool overwrite, const std::string& user);

// One journal row, as history shows it.
struct TJournalEntry {
  std::int64_t Entry = 0, Batch = 0;
  std::string Action, Table, Station, Sensor, Label, Time;  // Time as stored
  bool OldExists = false, NewExists = false;
  bool OldValueNull = true, NewValueNull = true;
  double OldValue = 0, NewValue = 0;
  // a value stored as text that is no number (other software's), as stored
  std::string OldValueText, NewValueText;
  std::string User, Host, Utc;
};

// The journal rows of STATION.SENSOR whose times lie in [from, to] (local
// date-times), oldest first. Raises EDatabaseError.
std::vector<TJournalEntry> JournalHistory(const QSqlDatabase& db, const std::string& station,
                                          const std::string& sensor, DateTimeValue from, DateTimeValue to);

// The value each time of `times`/`values` (a series read now, ascending)
// had at UTC time `asOf`, from the journal rows of the series changed after
// it (`later`, oldest first): rows made since go, rows deleted since come
// back, changed values get their old ones. Times compare to the
// millisecond. An old value stored as text that is no number raises
// EDatabaseError, as reading it from the table does.
void RebuildAsOf(std::vector<DateTimeValue>& times, std::vector<double>& values,
                 const std::vector<TJournalEntry>& later);

// The journal rows of STATION.SENSOR in [from, to] written after UTC
// time `asOfUtc` ("yyyy-MM-dd HH:mm:ss.zzz"), oldest first.
std::vector<TJournalEntry> JournalSince(const QSqlDatabase& db, const std::string& station, const std::string& sensor,
                                        DateTimeValue from, DateTimeValue to, const std::string& asOfUtc);

}  // namespace kvq
