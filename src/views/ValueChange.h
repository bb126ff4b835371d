// Setting, offsetting and deleting the stored values of selected graph
// points, without a widget: the graph's Modify command and `kvq edit` run
// the same loop. Every write goes through the view data cache (database and
// cache together), at the point's own series identity and exact time.
#pragma once

#include <string>
#include <vector>

#include "views/graph/PointSelection.h"

namespace kvq {

class TDBViewDataCache;
class TGraphModel;

enum class TModifyAction { None, Set, Delete, Clear };

// What the modify dialog returns.
struct TValueChange {
  TModifyAction Action = TModifyAction::None;
  double Number = 0.0;  // the new value, or the offset
  bool Offset = false;  // "Use Value as Offset"
};

// Where the data came from: the source type and data kind of the retrieval,
// which is where they are written back.
struct TChangeTarget {
  int SourceType = 0;
  bool PostProcessed = false;
  bool UseGMT = false;
};

struct TChangeResult {
  int Changed = 0;  // values written or deleted
  int Failed = 0;   // values not written (all of the batch, when any failed)
  // Values another program changed, deleted or added since they were read:
  // the batch was refused whole; retrieving again shows them.
  int Differ = 0;
  // The source takes no changes ("Updates for HDB are not supported."):
  // nothing was written and the selection stays as it was.
  std::string Refusal;
  std::string Reason;  // why nothing was written (the message to show)
  // What stays selected: every point, when nothing was written.
  std::vector<TSelectedPoint> Kept;
};

// The source takes changes of this data kind: a database; HDB never; INSQL
// only post-processed values set. Else the refusal's message (empty for a
// source that is not a database at all).
bool ChangeAllowed(const TChangeTarget& target, TModifyAction action, std::string* refusal);

// Runs a set (a new value, or the value shown plus an offset) or a delete of
// every point of `selection` as one batch through the cache
// (TDBViewDataCache::WriteValues): each only where the stored row still
// holds the value shown, all of them or none. When written, `model` follows:
// a written value replaces the point's value, a deleted point leaves its
// series. Reference lines are never written.
TChangeResult ApplyValueChange(TGraphModel& model, const std::vector<TSelectedPoint>& selection,
                               const TValueChange& change, const TChangeTarget& target, TDBViewDataCache& cache);

// The message after a batch that wrote nothing ("" when it was written).
std::string ChangeFailureText(const TChangeResult& result);

// Undo (Ctrl+Z) and Redo (Ctrl+Y) of the graph and the database list: takes
// back the user's newest correction in force (Redo: his newest undo) from
// the database's journal of corrections, asking first when rows of it were
// changed again since (Ask); says why when nothing is taken back (a source
// that takes no changes, a database without a journal, nothing to undo, a
// failure). True when the database changed: the views read it again.
bool TakeBackCorrection(const TChangeTarget& target, bool redo);

}  // namespace kvq
