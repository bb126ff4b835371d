/*
 * Keeps the graph's selected points as a vector of (series, point) pairs that stays sorted and
 * free of duplicates, so a membership test is a binary search and toggling a band is a set merge.
 * Assign brings any input into that order. Toggle maps each sensor series' times and values to
 * pixels through its TScreenMap, gathers the points inside the band clipped to that series' area,
 * and flips them. KeepDrawn drops pairs that no longer index a point or whose pixel now falls
 * outside its clip. All three keep the sorted order that Contains and Toggle rely on.
 */
#include "views/graph/PointSelection.h"

#include <algorithm>
#include <iterator>

#include "views/graph/GraphModel.h"

namespace kvq {

// binary_search is valid only because every writer of points_ leaves it sorted by (Series, Point).
bool TPointSelection::Contains(int series, int point) const {
  return std::binary_search(points_.begin(), points_.end(), TSelectedPoint{series, point});
}

void TPointSelection::Assign(std::vector<TSelectedPoint> points) {
  // Sorting first lets unique remove every duplicate, not only neighbours: {(1,4),(0,2),(1,4)}
  // becomes {(0,2),(1,4)}.
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  points_ = std::move(points);
}

void TPointSelection::Toggle(const TGraphModel& model, const std::vector<TScreenMap>& maps, const TScreenRect& rect) {
  // The points in the band, series by series: a series' times ascend, so
  // the band's left and right edges bound a run found by binary search.
  std::vector<TSelectedPoint> hits;
  const auto& all = model.Series();
  for (std::size_t s = 0; s < all.size() && s < maps.size(); ++s) {
    const TGraphSeries& series = all[s];
    if (series.Role != TSeriesRole::Sensor) continue;
    const TScreenMap& m = maps[s];
    // The negated test also skips a NaN scale. partition_point needs x to grow with t, which holds
    // only for a positive scale.
    if (!(m.KeyScale > 0)) continue;
    // only what the series' own band shows
    const TScreenRect band{std::max(rect.Left, m.Clip.Left), std::max(rect.Top, m.Clip.Top),
                           std::min(rect.Right, m.Clip.Right), std::min(rect.Bottom, m.Clip.Bottom)};
    if (!(band.Left < band.Right && band.Top < band.Bottom)) continue;
    const auto x = [&](double t) { return m.KeyOffset + m.KeyScale * t; };
    // This finds the first time whose pixel x is at or right of the band's left edge; the loop
    // below stops at the right edge.
    const auto first = std::partition_point(series.Times.begin(), series.Times.end(),
                                            [&](double t) { return x(t) < band.Left; });
    for (auto it = first; it != series.Times.end() && x(*it) < band.Right; ++it) {
      const std::size_t i = static_cast<std::size_t>(it - series.Times.begin());
      // Values are not ordered, so the vertical test is made point by point within the run.
      const double y = m.ValueOffset + m.ValueScale * series.Values[i];
      if (y >= band.Top && y < band.Bottom)
        hits.push_back({static_cast<std::int32_t>(s), static_cast<std::int32_t>(i)});
    }
  }
  if (hits.empty()) return;
  // hits are in order: the toggle is a merge (the symmetric difference)
  std::vector<TSelectedPoint> merged;
  merged.reserve(points_.size() + hits.size());
  // hits is already sorted because s ascends and i ascends within a series. For example, selected
  // {(0,3),(0,5)} and hits {(0,5),(0,6)} give {(0,3),(0,6)}.
  std::set_symmetric_difference(points_.begin(), points_.end(), hits.begin(), hits.end(), std::back_inserter(merged));
  points_ = std::move(merged);
}

bool TPointSelection::KeepDrawn(const TGraphModel& model, const std::vector<TScreenMap>& maps) {
  const auto& all = model.Series();
  // remove_if keeps the order of the survivors, so the selection stays sorted without sorting
  // again.
  const auto gone = std::remove_if(points_.begin(), points_.end(), [&](const TSelectedPoint& p) {
    // Pairs left over from a model with fewer series or points are dropped before any index is
    // used.
    if (p.Series < 0 || static_cast<std::size_t>(p.Series) >= all.size() ||
        static_cast<std::size_t>(p.Series) >= maps.size())
      return true;
    const TGraphSeries& series = all[static_cast<std::size_t>(p.Series)];
    if (p.Point < 0 || static_cast<std::size_t>(p.Point) >= series.Times.size()) return true;
    const TScreenMap& m = maps[static_cast<std::size_t>(p.Series)];
    const auto i = static_cast<std::size_t>(p.Point);
    return !m.Clip.Contains(m.KeyOffset + m.KeyScale * series.Times[i], m.ValueOffset + m.ValueScale * series.Values[i]);
  });
  const bool any = gone != points_.end();
  points_.erase(gone, points_.end());
  return any;
}

}  // namespace kvq
