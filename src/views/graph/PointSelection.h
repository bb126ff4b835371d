// The graph's selected points, without a widget: sorted (series position,
// point index) pairs, so the marker callback that runs for every drawn point
// is a binary search. The rubber band toggles the points that lie in it.
#pragma once

#include <cstdint>
#include <vector>

namespace kvq {

class TGraphModel;

struct TSelectedPoint {
  std::int32_t Series = 0;  // 0-based chart position
  std::int32_t Point = 0;   // 0-based index in the series
  auto operator<=>(const TSelectedPoint&) const = default;
};

// A screen rectangle: left and top inclusive, right and bottom exclusive.
struct TScreenRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(double x, double y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

// Where a series' points land on the screen: x = KeyOffset + KeyScale * t
// (t a day count, KeyScale > 0) and y = ValueOffset + ValueScale * value,
// as the chart's linear axes map them; only what lands in Clip (the
// plotting area of the series' own band, its visible range) is drawn.
struct TScreenMap {
  double KeyOffset = 0, KeyScale = 1;
  double ValueOffset = 0, ValueScale = -1;
  TScreenRect Clip{-1e300, -1e300, 1e300, 1e300};
};

class TPointSelection {
 public:
  bool Empty() const { return points_.empty(); }
  std::size_t Count() const { return points_.size(); }
  const std::vector<TSelectedPoint>& Points() const { return points_; }
  bool Contains(int series, int point) const;
  void Clear() { points_.clear(); }
  // Replaces the selection (sorted and without duplicates afterwards).
  void Assign(std::vector<TSelectedPoint> points);

  // Every point of `model` whose screen position (through `maps`, one per
  // series in chart order) lies in `rect` and is drawn (inside its map's
  // Clip) is deselected when selected and selected when not. Reference
  // lines are not stored values: their points are never selected. A series
  // without a map is left alone.
  void Toggle(const TGraphModel& model, const std::vector<TScreenMap>& maps, const TScreenRect& rect);

  // Drops the selected points that are not drawn (outside their map's Clip:
  // zoomed or scrolled away); true when any went.
  bool KeepDrawn(const TGraphModel& model, const std::vector<TScreenMap>& maps);

 private:
  std::vector<TSelectedPoint> points_;
};

}  // namespace kvq
