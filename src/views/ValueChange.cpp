#include "views/ValueChange.h"

#include <algorithm>

#include "data/DBCache.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "views/GraphModel.h"

namespace kvq {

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
                               const TValueChange& change, const TChangeTarget& target, TDBViewDataCache& cache,
                               const std::function<void()>& yield) {
  TChangeResult result;
  if (change.Action != TModifyAction::Set && change.Action != TModifyAction::Delete) return result;
  if (!ChangeAllowed(target, change.Action, &result.Refusal)) {
    if (!result.Refusal.empty()) result.Kept = selection;
    return result;
  }
  std::vector<TGraphSeries>& all = model.MutableSeries();
  const auto valid = [&](const TSelectedPoint& p) {
    return p.Series >= 0 && static_cast<std::size_t>(p.Series) < all.size() && p.Point >= 0 &&
           static_cast<std::size_t>(p.Point) < all[static_cast<std::size_t>(p.Series)].Times.size() &&
           all[static_cast<std::size_t>(p.Series)].Role == TSeriesRole::Sensor;
  };
  int count = 0;
  const auto step = [&] {
    if (yield && count % 128 == 0) yield();
    ++count;
  };
  if (change.Action == TModifyAction::Set) {
    for (const TSelectedPoint& p : selection) {
      if (!valid(p)) continue;
      TGraphSeries& s = all[static_cast<std::size_t>(p.Series)];
      const auto i = static_cast<std::size_t>(p.Point);
      const double value = change.Offset ? s.Values[i] + change.Number : change.Number;
      const bool ok = target.PostProcessed
                          ? cache.SetPostProcessedValue(s.Station, s.Sensor, target.UseGMT, value, s.Times[i], s.Label)
                          : cache.SetSensorValue(s.Station, s.Sensor, target.UseGMT, value, s.Times[i]);
      if (ok) {
        s.Values[i] = value;
        ++result.Changed;
      } else {
        ++result.Failed;
        result.Kept.push_back(p);
        result.Reason = cache.LastError();
      }
      step();
    }
    return result;
  }
  // deleted points leave their series at the end, in one pass per series
  std::vector<TSelectedPoint> gone;
  for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
    if (!valid(*it)) continue;
    const TGraphSeries& s = all[static_cast<std::size_t>(it->Series)];
    const auto i = static_cast<std::size_t>(it->Point);
    const bool ok = target.PostProcessed
                        ? cache.DeletePostProcessedValue(s.Station, s.Sensor, target.UseGMT, s.Times[i], s.Label)
                        : cache.DeleteSensorValue(s.Station, s.Sensor, target.UseGMT, s.Times[i]);
    if (!ok) {
      ++result.Failed;
      result.Reason = cache.LastError();
      // this point and the ones not reached stay selected, in order; the
      // deleted ones all had higher places, so their indices still hold
      result.Kept.assign(selection.begin(), it.base());
      break;
    }
    gone.push_back(*it);
    ++result.Changed;
    step();
  }
  std::sort(gone.begin(), gone.end());
  for (std::size_t from = 0; from < gone.size();) {
    std::size_t to = from;
    while (to < gone.size() && gone[to].Series == gone[from].Series) ++to;
    TGraphSeries& s = all[static_cast<std::size_t>(gone[from].Series)];
    std::vector<char> drop(s.Times.size(), 0);
    for (std::size_t k = from; k < to; ++k) drop[static_cast<std::size_t>(gone[k].Point)] = 1;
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

std::string ChangeFailureText(const TChangeResult& result, TModifyAction action) {
  if (result.Failed == 0) return {};
  std::string text = action == TModifyAction::Delete
                         ? FormatStr("The values could not all be deleted: %i deleted, then a delete failed; "
                                     "the points not deleted stay selected.",
                                     result.Changed)
                         : FormatStr("%i of the selected values could not be changed; they stay selected.",
                                     result.Failed);
  // a failed delete's reason the cache has shown already
  if (!result.Reason.empty() && action != TModifyAction::Delete) text += "\r\n" + result.Reason;
  return text;
}

}  // namespace kvq
