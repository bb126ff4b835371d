#include "views/PointSelection.h"

#include <algorithm>
#include <iterator>

#include "views/GraphModel.h"

namespace kvq {

bool TPointSelection::Contains(int series, int point) const {
  return std::binary_search(points_.begin(), points_.end(), TSelectedPoint{series, point});
}

void TPointSelection::Assign(std::vector<TSelectedPoint> points) {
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
    if (!(m.KeyScale > 0)) continue;
    const auto x = [&](double t) { return m.KeyOffset + m.KeyScale * t; };
    const auto first = std::partition_point(series.Times.begin(), series.Times.end(),
                                            [&](double t) { return x(t) < rect.Left; });
    for (auto it = first; it != series.Times.end() && x(*it) < rect.Right; ++it) {
      const std::size_t i = static_cast<std::size_t>(it - series.Times.begin());
      const double y = m.ValueOffset + m.ValueScale * series.Values[i];
      if (y >= rect.Top && y < rect.Bottom)
        hits.push_back({static_cast<std::int32_t>(s), static_cast<std::int32_t>(i)});
    }
  }
  if (hits.empty()) return;
  // hits are in order: the toggle is a merge (the symmetric difference)
  std::vector<TSelectedPoint> merged;
  merged.reserve(points_.size() + hits.size());
  std::set_symmetric_difference(points_.begin(), points_.end(), hits.begin(), hits.end(), std::back_inserter(merged));
  points_ = std::move(merged);
}

}  // namespace kvq
