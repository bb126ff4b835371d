// The value writer of the import: values go into KV_DATA1 in transactions
// of one batch (kBatchSize values and the last updates of that batch
// together), so that a killed import leaves whole batches only.
//
// By source type:
//  - 4, a plain database: an insert that, on a key conflict only, updates
//    SOURCE, ED_VALUE and the flags and keeps ORIG_VALUE. PostgreSQL and
//    SQLite do it in one insert-or-update statement (ON CONFLICT on the key
//    columns, which a table partitioned by month on TIME_TAG takes too;
//    PostgreSQL first tries a batch as a plain insert, which costs its
//    server less, and keeps to the insert-or-update once a key was there);
//    other drivers insert and fall back to the update, which must change
//    one row. KV_SITES.LAST_UPDATE moves forward only.
//  - 5 HDB, 6 INSQL: the stored procedures KV_INSERT_OR_UPDATE_DATA_ONLY and
//    KV_UPDATE_LAST_UPDATE; SQLite has none, so there their bodies run as
//    statements (schema/postgresql.sql says what they do).
// A batch that fails is written again value by value, each under a
// savepoint, so that every value the database refuses gets its own line in
// the import log and the others are kept. Two values for one key within a
// batch end as one after the other would: the original value from the
// first, the edited value and source from the last. SQLite keeps times as
// text: a sensor that has rows in another layout of the same time (written
// by other software without milliseconds) has its values matched to them
// by time, not by text, so that no twin row is made.
//
// A batch is counted as written once its commit is on the disk: every
// commit of the import waits for it (SQLite with synchronous FULL for the
// run, given back at the end; PostgreSQL with synchronous_commit on for the
// import's transactions), so a crash after the import returned loses
// nothing of what it counted. On PostgreSQL the server stores while the
// file is read: new values of type 4 stream in with COPY as they are read,
// and other batches go as a pipeline of their statements whose results are
// read when the next batch is full.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TimeBase.h"
#include "import/LastUpdate.h"

struct pg_conn;  // libpq's connection

namespace kvq {

class TImportLog;
enum class TSqlDialect : std::uint8_t;

// One value waiting for its batch.
struct TImportRow {
  std::string Station;  // upper case
  std::string Sensor;   // upper case
  DateTimeValue Time = 0.0;  // as read: local time
  double Value = 0.0;
  std::string Source;   // the source code: "C", "T", "S", "R" or " "
};

class TValueWriter {
 public:
  static constexpr int kBatchSize = 10000;

  // A writer on the open connection `db` for a source of `sourceType`
  // (4, 5 or 6; any other type writes nothing). `log` receives the values
  // that fail and must outlive the writer. With `useGMT` the times are
  // stored in UTC, as the view data cache stores its writes.
  TValueWriter(const QSqlDatabase& db, int sourceType, bool useGMT, bool skipLastUpdate, TImportLog& log);
  ~TValueWriter();
  TValueWriter(const TValueWriter&) = delete;
  TValueWriter& operator=(const TValueWriter&) = delete;

  // Prepares the statements before anything is read: a database that
  // cannot take the values (no such table, a procedure missing) stops the
  // run here, with one log line. False then (StopReason() says why).
  bool Prepare();
  // Queues one value; a full batch is written at once. False when the run
  // cannot go on (the connection is gone: StopReason() says why).
  bool Add(TImportRow row);
  // Writes the values queued, in one transaction with their last updates.
  // False as for Add.
  bool Flush();

  // Values written and committed, values the database refused (each with
  // its log line), values still queued.
  std::int64_t Written() const { return written_; }
  std::int64_t Failed() const { return failed_; }
  // Stations whose LAST_UPDATE could not be written (each with its log
  // line); their values were written all the same.
  std::int64_t LastUpdatesFailed() const { return lastUpdatesFailed_; }
  int Pending() const { return static_cast<int>(rows_.size()); }
  // Why the run must stop ("Error 1411: Database error - ..."), or empty.
  const std::string& StopReason() const { return stopReason_; }

  // The time a value of local time `time` is stored at.
  DateTimeValue StoredTime(DateTimeValue time) const { return time + gmtOffset_; }

 private:
  struct TStatements;

  // PostgreSQL, type 4: whether a batch may stream in with COPY; starts the
  // copy (in its transaction), one more value into it, ends it and commits
  // (or writes the batch again the careful way). False as for Add.
  bool CopyFits() const;
  void StartCopy();
  void CopyRow(const TImportRow& row);
  bool EndCopy();
  // A full batch: on PostgreSQL sent as one pipeline and counted when the
  // next one goes or at Flush; elsewhere written at once. False as for Add.
  bool Send();
  // Reads the results of the batch sent; true when it was committed (and
  // counted), false when its values are queued again, ahead of the others.
  bool Collect();
  // Writes the values queued, in one transaction, waiting for the commit;
  // a batch that gave way to another writer (a deadlock) goes again, a few
  // times.
  bool WriteNow();
  // One try of it: true with giveWay_ set when it must go again (nothing
  // of it logged or counted).
  bool WriteOnce();
  static constexpr int kGiveWayTries = 6;
  // The batch in rounds of distinct keys (type 4; one round in order for
  // the procedures): round k holds the k-th value of each key.
  std::vector<std::vector<std::size_t>> Rounds() const;
  // The values `rows` (indexes into the batch) as PostgreSQL arrays
  // (station, sensor, time, source, original and edited value); their number.
  std::size_t BatchArrays(const std::vector<std::size_t>& rows, std::array<std::string, 6>& a) const;
  // The last updates as PostgreSQL arrays (station, time).
  void LastUpdateArrays(std::string& stations, std::string& times) const;
  // The fast path: the whole batch in one go. True when every value was
  // written; false when any was not (the transaction must be rolled back).
  bool WriteBatch(std::string& error);
  // Value by value, each under a savepoint; `ok` marks what was written.
  void WriteRows(std::vector<char>& ok);
  // One value with the single-value statements; false with `error`.
  bool WriteRow(const TImportRow& row, std::string& error);
  // SQLite: the sensors of the batch that have rows within its times whose
  // TIME_TAG has another text layout than the program's, which the key
  // would not match; their values go through WriteRowByTime.
  std::set<std::pair<std::string, std::string>> SensorsWithOtherLayouts();
  // Updates the row at the value's time in whatever layout, else writes
  // the value with WriteRow.
  bool WriteRowByTime(const TImportRow& row, std::string& error);
  // The update of the rows at the value's time (SOURCE, ED_VALUE and, for
  // type 4, the flags); the rows changed, or -1 with `error`.
  int UpdateByTime(const TImportRow& row, std::string& error);
  // KV_SITES.LAST_UPDATE of the stations in lastUpdate_; a station whose
  // update fails is logged, counted and left alone for the rest of the run.
  void WriteLastUpdates();
  // The failure of a last update, which stops the run only when the
  // connection is gone.
  std::string LastUpdateFailure(const QSqlQuery& q);
  // Runs a statement that takes no parameters; false with `error`.
  bool Run(const char* sql, std::string* error = nullptr);
  // The failure of `q` as the log writes it; marks the run stopped when the
  // connection is gone.
  std::string Failure(const QSqlQuery& q);
  std::string Failure(const QSqlError& error);
  // The session behind a libpq path is gone: the run's stop reason, said as
  // the driver says a lost connection.
  std::string LostConnection(::pg_conn* pg);
  // Logs every queued value as failed with `error`.
  void FailAll(const std::string& error);

  // Begins the transaction of a batch; false with the failure logged for
  // every value queued.
  bool Begin();

  QSqlDatabase db_;
  int sourceType_;
  TSqlDialect dialect_;
  bool skipLastUpdate_;
  double gmtOffset_ = 0.0;
  TImportLog& log_;
  std::unique_ptr<TStatements> st_;
  std::vector<TImportRow> rows_;
  // PostgreSQL: the batch sent and not yet read back, its values (after
  // twins were merged), its queries and whether it went as the plain insert
  std::vector<TImportRow> sent_;
  std::size_t sentCount_ = 0;
  int sentQueries_ = 0;
  bool sentInsert_ = false;
  // PostgreSQL: a batch streaming in with COPY, its data not yet sent, and
  // whether COPY refused a batch (or could not start)
  bool copying_ = false;
  std::string copyBuffer_;
  bool copyRefused_ = false;
  TLastUpdate lastUpdate_;
  std::int64_t written_ = 0;
  std::int64_t failed_ = 0;
  std::int64_t lastUpdatesFailed_ = 0;
  std::set<std::string> lastUpdateRefused_;  // stations whose last update failed
  bool lastUpdateTrouble_ = false;           // one did: batches go the careful way
  std::string stopReason_;
  // PostgreSQL: why the batch in hand gave way to another writer (a
  // deadlock), or empty
  std::string giveWay_;
  // the values of the batch in hand the database refused, with the reason
  std::vector<std::pair<std::size_t, std::string>> refusals_;
  // PostgreSQL, type 4: 0 while batches go in with the plain insert, 1 when
  // one of them met a key that is there already, 2 from then on (the
  // insert-or-update).
  int keyMet_ = 0;
  // SQLite in WAL mode: the synchronous setting found at the start, given
  // back at the end (empty: left as it was).
  QString oldSynchronous_;
  // SQLite with a journal of corrections: the run's batch, whose TEMP
  // triggers journal every row it inserts or updates (0: none)
  std::int64_t journalBatch_ = 0;
  // PostgreSQL: names the run's batch in the session, for the database's
  // import trigger.
  void StartPgJournal();
  // PostgreSQL: the notice processor found at the start (given back)
  void* oldNotice_ = nullptr;
  void* oldNoticeArg_ = nullptr;
};

}  // namespace kvq
