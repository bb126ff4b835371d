// A change of every stored value of some sensors over a time range, as the
// command line asks for it (`kvq edit`): one transaction, each sensor one
// set-based statement, so that two such changes at once both land (two
// offsets add up) and a process killed part way changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/qglobal.h>

#include "foundation/TimeBase.h"

QT_FORWARD_DECLARE_CLASS(QSqlDatabase)

namespace kvq {

struct TRangeChange {
  enum class TKind { Set, Offset, Delete };
  TKind Kind = TKind::Set;
  double Number = 0.0;          // the new value, or the offset
  bool PostProcessed = false;   // KV_PPDATA1 of the data label Label
  std::string Label;
  DateTimeValue Start = 0;      // the range as stored
  DateTimeValue End = 0;
  int Boundary = 0;             // 0 both ends in, 1 the start only, 2 the end only
  std::vector<std::pair<std::string, std::string>> Sensors;  // station, sensor
};

struct TRangeOutcome {
  bool Written = false;
  int Count = 0;  // values changed or deleted
  // STATION.SENSOR the database knows nothing of (no sensor record, no
  // value): nothing was written.
  std::vector<std::string> Unknown;
  // Values an offset would push past the largest number: nothing was written.
  int NotFinite = 0;
  // Rows in the range whose stored time cannot be read as a time (a layout
  // other software wrote): which of them the range holds is unknown, so
  // nothing was written.
  int Unreadable = 0;
  // Values in the range an offset cannot add to: stored text that is no
  // number, or a number that is not finite. Nothing was written.
  int NotNumbers = 0;
  std::string Error;  // a database failure: nothing was written
  // The change's batch in the database's journal of corrections; 0 (not
  // Journalled) where the database keeps none.
  std::int64_t Batch = 0;
  bool Journalled = false;
};

// Sets, offsets or deletes the values (rows with a value) of the sensors in
// the range on `db`, in one transaction whose commit is a synchronous one.
// Times compare as times, whatever text layout they are stored in.
TRangeOutcome ChangeRange(const QSqlDatabase& db, const TRangeChange& change);

// Why a range change wrote nothing, one message a line (an unknown sensor
// each); empty when it was written.
std::vector<std::string> RangeFailureTexts(const TRangeChange& change, const TRangeOutcome& outcome);

}  // namespace kvq
