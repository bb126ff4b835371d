/*
 * Checks whether a retrieval's source accepts edits, turns a selection of graph points into one
 * batch of value writes through the view data cache, and mirrors a written batch in the graph
 * model. It also undoes or redoes the user's newest journalled correction. ApplyValueChange calls
 * ChangeAllowed first and touches the model's series only after the cache reports the batch
 * written. TakeBackCorrection connects, checks for a journal, picks the batch, and reverts over
 * later changes only after the user agrees.
 */
#include "views/ValueChange.h"

#include <algorithm>

#include <QSqlDatabase>

#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/DataSource.h"
#include "data/EditJournal.h"
#include "data/ValueBatch.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "views/graph/GraphModel.h"

namespace kvq {

// The refusal is assigned on every call, so it comes back empty when allowed and also for an
// unknown source type, which is refused silently.
bool ChangeAllowed(const TChangeTarget& target, TModifyAction action, std::string* refusal) {
  std::string text;
  bool allowed = false;
  switch (target.SourceType) {
    case kSourceDatabase: allowed = true; break;
    case kSourceHDB: text = "Updates for HDB are not supported."; break;
    case kSourceINSQL:
      allowed = target.PostProcessed && action == TModifyAction::Set;
      if (!allowed) text = "Updates for INSQL are not supported.";
      break;
    default: break;
  }
  if (refusal) *refusal = text;
  return allowed;
}

TChangeResult ApplyValueChange(TGraphModel& model, const std::vector<TSelectedPoint>& selection,
                               const TValueChange& change, const TChangeTarget& target, TDBViewDataCache& cache) {
  TChangeResult result;
  // None and Clear return an all-zero result with no refusal and nothing kept.
  if (change.Action != TModifyAction::Set && change.Action != TModifyAction::Delete) return result;
  if (!ChangeAllowed(target, change.Action, &result.Refusal)) {
    if (!result.Refusal.empty()) result.Kept = selection;
    return result;
  }
  std::vector<TGraphSeries>& all = model.MutableSeries();
  // Stale indices and reference-line points are dropped here without being counted anywhere in the
  // result.
  const auto valid = [&](const TSelectedPoint& p) {
    return p.Series >= 0 && static_cast<std::size_t>(p.Series) < all.size() && p.Point >= 0 &&
           static_cast<std::size_t>(p.Point) < all[static_cast<std::size_t>(p.Series)].Times.size() &&
           all[static_cast<std::size_t>(p.Series)].Role == TSeriesRole::Sensor;
  };
  std::vector<TSelectedPoint> points;
  std::vector<TValueWrite> writes;
  for (const TSelectedPoint& p : selection) {
    if (!valid(p)) continue;
    const TGraphSeries& s = all[static_cast<std::size_t>(p.Series)];
    const auto i = static_cast<std::size_t>(p.Point);
    TValueWrite w;
    w.Station = s.Station;
    w.Sensor = s.Sensor;
    w.Label = s.Label;
    w.Time = s.Times[i];
    w.Delete = change.Action == TModifyAction::Delete;
    // With Offset the shown value is moved: shown 4.5 and Number -0.5 write 4.0; without it Number
    // itself is written.
    w.Value = change.Offset ? s.Values[i] + change.Number : change.Number;
    w.Relative = change.Offset;
    w.Step = change.Number;
    w.Seen = s.Values[i];
    writes.push_back(std::move(w));
    // points stays parallel to writes, so index k pairs a model point with its written value.
    points.push_back(p);
  }
  const TBatchOutcome outcome = cache.WriteValues(writes, target.PostProcessed, target.UseGMT);
  if (!outcome.Written) {
    // Every built write counts as failed, and Kept is the whole original selection, filtered
    // points included.
    result.Failed = static_cast<int>(writes.size());
    result.Differ = outcome.Differ;
    result.Reason = BatchFailureText(outcome);
    result.Kept = selection;
    return result;
  }
  result.Changed = outcome.Count;
  if (change.Action == TModifyAction::Set) {
    // Set replaces values in place; times and indices stay, so the selection still points at the
    // same points.
    for (std::size_t k = 0; k < points.size(); ++k)
      all[static_cast<std::size_t>(points[k].Series)].Values[static_cast<std::size_t>(points[k].Point)] = writes[k].Value;
    return result;
  }
  // deleted points leave their series, in one pass per series
  std::sort(points.begin(), points.end());
  for (std::size_t from = 0; from < points.size();) {
    std::size_t to = from;
    while (to < points.size() && points[to].Series == points[from].Series) ++to;
    TGraphSeries& s = all[static_cast<std::size_t>(points[from].Series)];
    std::vector<char> drop(s.Times.size(), 0);
    for (std::size_t k = from; k < to; ++k) drop[static_cast<std::size_t>(points[k].Point)] = 1;
    // Kept points move down in order: t0..t4 with points 1 and 3 dropped leave t0, t2, t4 and w =
    // 3.
    std::size_t w = 0;
    for (std::size_t r = 0; r < s.Times.size(); ++r)
      if (!drop[r]) {
        s.Times[w] = s.Times[r];
        s.Values[w] = s.Values[r];
        ++w;
      }
    s.Times.resize(w);
    s.Values.resize(w);
    from = to;
  }
  return result;
}

std::string ChangeFailureText(const TChangeResult& result) { return result.Reason; }

bool TakeBackCorrection(const TChangeTarget& target, bool redo) {
  std::string refusal;
  // Undo is checked as a Delete, so an INSQL source is refused here even for post-processed data.
  if (!ChangeAllowed(target, TModifyAction::Delete, &refusal)) {
    if (!refusal.empty()) ShowError(refusal);
    return false;
  }
  TDBConnection& connection = DBConnection();
  std::string error;
  if (!connection.Connect(&error)) {
    ShowError(error);
    return false;
  }
  const QSqlDatabase db = connection.Database();
  try {
    if (!HasJournal(db)) {
      ShowInfo(kNotJournalled);
      return false;
    }
    // Zero means there is no batch to take back in this direction for this user.
    const std::int64_t batch = TakeBackTarget(db, connection.UserName, redo);
    if (batch == 0) {
      ShowInfo(redo ? "There is nothing to redo." : "There is nothing to undo.");
      return false;
    }
    TRevertOutcome outcome = RevertBatch(db, batch, false, connection.UserName);
    // Asked only when the first try wrote nothing without error because of later changes; Later 1
    // reads "1 value of this correction was changed again after it."
    if (!outcome.Written && outcome.Error.empty() && outcome.Later > 0) {
      const std::string question =
          std::to_string(outcome.Later) + (outcome.Later == 1 ? " value" : " values") +
          " of this correction " + (outcome.Later == 1 ? "was" : "were") +
          " changed again after it. Take it back anyway, over the later changes?";
      if (!Ask(question)) return false;
      // The second call reverts over the later changes and its outcome replaces the first.
      outcome = RevertBatch(db, batch, true, connection.UserName);
    }
    if (!outcome.Error.empty()) {
      ShowError(outcome.Error);
      return false;
    }
    return outcome.Written;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

}  // namespace kvq
