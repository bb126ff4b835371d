// A batch of value changes the user made on values he saw (the graph's
// Modify, the database list's Save and its batch changes), written in one
// transaction: all of it or nothing. Each change applies only to a row that
// still holds the value the user saw; when another program changed, deleted
// or created a row meanwhile, the whole batch is refused and nothing is
// written. A row is created only where the user saw none and asked for a
// value there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QtCore/qglobal.h>

#include "foundation/TimeBase.h"

QT_FORWARD_DECLARE_CLASS(QSqlDatabase)

namespace kvq {

// One change of a batch.
struct TValueWrite {
  std::string Station;
  std::string Sensor;
  std::string Label;        // data label (post-processed values only)
  DateTimeValue Time = 0;   // the time as stored (whole milliseconds)
  bool Delete = false;      // delete the value, else write Value
  double Value = 0.0;       // the new value
  bool Saw = true;          // the user saw a value at Time ...
  double Seen = 0.0;        // ... this one; without, he saw none there
  // Value is Seen + Step (an offset): a batch of one offset over whole runs
  // of a sensor's values is written as one statement a run.
  bool Relative = false;
  double Step = 0.0;
};

struct TBatchOutcome {
  bool Written = false;  // the whole batch landed (an empty batch too)
  int Count = 0;         // values written or deleted
  // Changes whose row no longer was as the user saw it: changed, deleted,
  // or (where he saw none) created meanwhile. Nothing was written then.
  int Differ = 0;
  // New values that are not finite numbers. Nothing was written then.
  int NotFinite = 0;
  std::string Error;  // why nothing was written (a database failure); empty otherwise
  // The batch's number in the database's journal of corrections; 0 (not
  // Journalled) where the database has no journal.
  std::int64_t Batch = 0;
  bool Journalled = false;
};

// What a view says once when a database keeps no journal of corrections.
inline constexpr char kNotJournalled[] =
    "Corrections to this database are not journalled and cannot be taken back: it has no journal tables "
    "(kvq db init adds them).";

// Writes `writes` to KV_DATA1 (ED_VALUE), or KV_PPDATA1 (PP_VALUE) when
// `postProcessed` (where a row is never created), on `db` in one
// transaction whose commit is a synchronous one. A set changes the rows at
// its time that hold the value seen (or, where none was seen, the row there
// without a value, else a new row with SOURCE " " and ORIG_VALUE =
// ED_VALUE = Value); a delete removes them. Times match as times, whatever
// text layout other software stored them in. On PostgreSQL a transaction
// already open on the connection is refused, not joined.
// Where the database keeps a journal of corrections, the batch is recorded
// in it in the same transaction, named `action` (set, offset, delete, cell;
// empty: set, offset or delete as the writes are).
TBatchOutcome WriteValueBatch(const QSqlDatabase& db, const std::vector<TValueWrite>& writes, bool postProcessed,
                              const std::string& action = {});

// The messages for an outcome that wrote nothing ("" when it was written).
std::string BatchFailureText(const TBatchOutcome& outcome);

}  // namespace kvq
