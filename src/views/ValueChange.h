// Setting, offsetting and deleting the stored values of selected graph
// points, without a widget: the graph's Modify command and `kvq edit` run
// the same loop. Every write goes through the view data cache (database and
// cache together), at the point's own series identity and exact time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "views/PointSelection.h"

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
  int Failed = 0;   // writes that failed
  // The source takes no changes ("Updates for HDB are not supported."):
  // nothing was written and the selection stays as it was.
  std::string Refusal;
  std::string Reason;  // why the last write failed
  // What stays selected: the points whose write failed and, when a delete
  // stopped at a failure, the ones it did not reach.
  std::vector<TSelectedPoint> Kept;
};

// The source takes changes of this data kind: a database; HDB never; INSQL
// only post-processed values set. Else the refusal's message (empty for a
// source that is not a database at all).
bool ChangeAllowed(const TChangeTarget& target, TModifyAction action, std::string* refusal);

// Runs a set (ascending) or delete (descending, so removals shift no index
// still to come) over `selection` and updates `model`: a written value
// replaces the point's value, a deleted point leaves its series. A set goes
// on past a failed write; a delete stops at the first failure. Reference
// lines are never written. `yield` runs after the first point and then every
// 128 points (the view lets the window repaint there).
TChangeResult ApplyValueChange(TGraphModel& model, const std::vector<TSelectedPoint>& selection,
                               const TValueChange& change, const TChangeTarget& target, TDBViewDataCache& cache,
                               const std::function<void()>& yield = {});

// The message after a loop with failures ("" when none failed), with the
// reason of a failed set (the cache shows a failed delete's itself).
std::string ChangeFailureText(const TChangeResult& result, TModifyAction action);

}  // namespace kvq
